/*
 * Tests Base64Class. Encoding breaks its output into lines of 76 characters with CR LF and no
 * break at the end. Decoding skips characters outside the alphabet and needs no padding. Random
 * blobs of 0 to 300 bytes must come back unchanged, and strings are encoded as UTF-8.
 */
#include "common/Base64.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace kestrin;

class Base64Test : public QObject {
    Q_OBJECT

private slots:
    void encodesInLinesOf76_data();
    void encodesInLinesOf76();
    void decodesSkippingWhatIsNotBase64_data();
    void decodesSkippingWhatIsNotBase64();
    void blobsRoundTrip();
    void textsTravelAsUtf8();
};

void Base64Test::encodesInLinesOf76_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // 57 bytes are 19 groups of three, which encode to 76 characters: exactly one full line.
    const QByteArray full(57, 'x');
    const QString line = QString::fromLatin1(full.toBase64());
    QCOMPARE(line.size(), 76);
    QTest::newRow("nothing") << QByteArray() << QString();
    QTest::newRow("abc") << QByteArray("abc") << QStringLiteral("YWJj");
    QTest::newRow("one byte pads twice") << QByteArray("a") << QStringLiteral("YQ==");
    QTest::newRow("57 bytes, one line") << full << line;
    // The 58th byte starts a second line. Being a lone byte, it is padded as "eQ==".
    QTest::newRow("58 bytes, a second line") << full + 'y' << line + QStringLiteral("\r\neQ==");
    // 114 bytes fill two lines exactly, with a break between them and none after.
    QTest::newRow("114 bytes, no break at the end") << full + full << line + QStringLiteral("\r\n") + line;
}

void Base64Test::encodesInLinesOf76()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(Base64Class::EncodeByteArray(bytes), expected);
}

void Base64Test::decodesSkippingWhatIsNotBase64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    // These 59 bytes make one full line and a short second one, so the text has one break.
    const QByteArray bytes = QByteArray(57, 'x') + "yz";
    const QString wrapped = Base64Class::EncodeByteArray(bytes);
    QString unwrapped = wrapped;
    unwrapped.remove(QStringLiteral("\r\n"));
    QTest::newRow("YWJj") << QStringLiteral("YWJj") << QByteArray("abc");
    // Three characters carry 18 bits, which is two whole bytes. The last two bits are dropped.
    QTest::newRow("YWJ without padding") << QStringLiteral("YWJ") << QByteArray("ab");
    // The trailing "Y" carries only 6 bits, less than a byte, so it adds nothing.
    QTest::newRow("lone character left over") << QStringLiteral("YWJjY") << QByteArray("abc");
    QTest::newRow("CR LF lines") << wrapped << bytes;
    QTest::newRow("one line") << unwrapped << bytes;
    QTest::newRow("LF lines") << QString(wrapped).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << bytes;
    QTest::newRow("stray blank and CR") << QStringLiteral("YW Jj\r") << QByteArray("abc");
    // Blanks, line ends and padding alone decode to no bytes.
    QTest::newRow("nothing of the alphabet") << QStringLiteral(" \r\n==") << QByteArray();
}

void Base64Test::decodesSkippingWhatIsNotBase64()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(Base64Class::DecodeToByteArray(text), expected);
}

void Base64Test::blobsRoundTrip()
{
    // The fixed seed gives the same blobs on every run.
    QRandomGenerator random(4711);
    for (int size = 0; size <= 300; ++size) {
        QByteArray blob(size, Qt::Uninitialized);
        for (char& b : blob)
            b = char(random.bounded(256));
        const QString text = Base64Class::EncodeByteArray(blob);
        // Every size checks that there is no break at the end and no line over 76 characters.
        QVERIFY(!text.endsWith(QLatin1String("\r\n")));
        for (const QString& line : text.split(QStringLiteral("\r\n")))
            QVERIFY(line.size() <= 76);
        QCOMPARE(Base64Class::DecodeToByteArray(text), blob);
    }
}

void Base64Test::textsTravelAsUtf8()
{
    const QString name = QStringLiteral("Müller & Söhne");
    const QString text = Base64Class::EncodeString(name);
    QCOMPARE(Base64Class::DecodeToByteArray(text), name.toUtf8());
    QCOMPARE(Base64Class::DecodeToString(text), name);
}

QTEST_GUILESS_MAIN(Base64Test)
#include "tst_base64.moc"
