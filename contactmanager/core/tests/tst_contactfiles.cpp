/*
 * Checks two helpers. CreateGUID must give a braced, upper-case hexadecimal GUID that differs
 * between calls. GetFileSizeText must give a size as bare bytes and as formatted text with a unit,
 * for files created at exact sizes.
 */
#include "contactmanager/core/ContactFiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin::contacts;

class ContactFilesTest : public QObject {
    Q_OBJECT

private slots:
    void guidForm()
    {
        const QString first = CreateGUID();
        QVERIFY(QRegularExpression("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$").match(first).hasMatch());
        QVERIFY(CreateGUID() != first);
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("size"); // -1: no file
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("formatted");
        QTest::newRow("missing") << qint64(-1) << "0" << "0 Byte";
        QTest::newRow("empty") << qint64(0) << "0" << "0 Byte";
        QTest::newRow("512") << qint64(512) << "512" << "512 Byte";
        QTest::newRow("1023") << qint64(1023) << "1023" << "1023 Byte";
        // 2048 / 1024 = 2, so the unit switches to kB at or above 1024 bytes.
        QTest::newRow("2048") << qint64(2048) << "2048" << "2 kB";
        QTest::newRow("half kB rounds to even") << qint64(2560) << "2560" << "2 kB";
        // 1048575 is one byte below 1 MiB, so it stays in kB: 1048575 / 1024 ≈ 1023.999 rounds to
        // 1024 kB rather than becoming 1 MB.
        QTest::newRow("just below a MB") << qint64(1048575) << "1048575" << "1024 kB";
        // 1572864 / 1048576 = 1.5, and the expected text uses a decimal comma.
        QTest::newRow("1.5 MB") << qint64(1572864) << "1572864" << "1,5 MB";
        QTest::newRow("1 MB") << qint64(1048576) << "1048576" << "1 MB";
        // 5 GiB exceeds 32 bits and MB is the largest unit: 5 × 1024 = 5120 MB.
        QTest::newRow("beyond 4 GiB") << qint64(5) * 1024 * 1024 * 1024 << "5368709120" << "5120 MB";
    }
    void sizeText()
    {
        QFETCH(qint64, size);
        QFETCH(QString, plain);
        QFETCH(QString, formatted);
        QTemporaryDir dir;
        const QString path = dir.filePath("file.bin");
        // For -1 no file is made, and a missing path reports the same texts as an empty file.
        if (size >= 0) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size)); // sparse: no disk used
        }
        QCOMPARE(GetFileSizeText(path, false), plain);
        QCOMPARE(GetFileSizeText(path, true), formatted);
    }
};

QTEST_GUILESS_MAIN(ContactFilesTest)
#include "tst_contactfiles.moc"
