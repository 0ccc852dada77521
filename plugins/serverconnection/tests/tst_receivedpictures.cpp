/*
 * Checks how ReceivedPictures keeps saved call pictures under a byte bound: once a new picture
 * would pass the bound, the oldest files are deleted first. A picture larger than the whole bound
 * is refused and removes nothing, and a call that carries no picture reports None. Each test
 * message is an "incomingcall" wire message built with eight leading parts, and the picture fields
 * are appended after them.
 */
#include "plugins/serverconnection/ReceivedPictures.h"

#include "common/wire/WireMessage.h"
#include "common/wire/WirePicture.h"

#include <QFile>
#include <QtTest>

using namespace kestrin;
using namespace kestrin::serverconnection;

namespace {

// "incomingcall" with a picture of size bytes.
wire::WireMessage callWithPicture(qsizetype size)
{
    // Eight parts stand before the picture fields. save is told where to find the picture through
    // IncomingPictureExtensionField.
    QList<QByteArray> parts{"incomingcall", "1", "0301234", "5551", "", "", "0", ""};
    for (const QString& field : wire::pictureFields(QStringLiteral("png"), QByteArray(size, 'p')))
        parts += field.toUtf8();
    return wire::WireMessage(parts);
}

} // namespace

class ReceivedPicturesTest : public QObject {
    Q_OBJECT
private slots:
    void oldestGoFirstOnceTheBoundIsReached();
};

void ReceivedPicturesTest::oldestGoFirstOnceTheBoundIsReached()
{
    // The bound is 100 bytes and each picture is 40 bytes. The third save would make 120 bytes, so
    // the first file is deleted and 80 bytes stay, as keptBytes confirms below.
    ReceivedPictures pictures(100);
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        const ReceivedPictures::Result saved = pictures.save(callWithPicture(40), wire::IncomingPictureExtensionField);
        QCOMPARE(saved.outcome, ReceivedPictures::Outcome::Saved);
        paths << saved.path;
    }
    QVERIFY(!QFile::exists(paths[0]));
    QVERIFY(QFile::exists(paths[1]));
    QVERIFY(QFile::exists(paths[2]));
    QCOMPARE(pictures.keptBytes(), qint64(80));

    // One larger than the bound is not saved and removes nothing.
    QCOMPARE(pictures.save(callWithPicture(101), wire::IncomingPictureExtensionField).outcome,
             ReceivedPictures::Outcome::Unusable);
    QVERIFY(QFile::exists(paths[1]));
    // A call without a picture.
    QCOMPARE(pictures.save(wire::WireMessage(QList<QByteArray>{"incomingcall", "1"}), wire::IncomingPictureExtensionField).outcome,
             ReceivedPictures::Outcome::None);
}

QTEST_GUILESS_MAIN(ReceivedPicturesTest)
#include "tst_receivedpictures.moc"
