/*
 * Each test builds a fresh TestEnvironment, writes values through SaveUserSetting or directly into
 * the registry hive, and reads them back with GetUserSetting, userText or GetMachineSetting. This
 * pins how stored text and DWORDs are converted according to the type of the default passed in.
 * Further tests pin TextToBoolean, isSwitchOn and the scramble used for secret values, both on its
 * own and through a save and read with the scramble flag set. Each *_data method feeds the test of
 * the same name, which QTest runs once per row.
 */
#include "common/Settings.h"
#include "common/TextHelpers.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QtTest>

using namespace kestrin;
using kestrin::registry::Root;

// Every slot that touches settings creates its own TestEnvironment before its first read or write,
// because several tests expect a key to start out missing.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void readsStoredValuesByTheirDefault_data();
    void readsStoredValuesByTheirDefault();
    void writesTrimmedTextOnly();
    void emptySectionIsTheProgramKey();
    void otherValueTypesReadAsMissing();
    void binaryValueReadsWhole();
    void textToBoolean_data();
    void textToBoolean();
    void scrambleKnownAnswer();
    void scrambledValuesRoundTrip_data();
    void scrambledValuesRoundTrip();
    void scrambledBlankAtTheEndSurvives();
    void missingScrambledValueReadsEmpty();
    void switches_data();
    void switches();
};

void SettingsTest::readsStoredValuesByTheirDefault_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: missing; int: a DWORD
    QTest::addColumn<QVariant>("defaultValue");
    // expected carries both the value and its type, and the test checks both.
    QTest::addColumn<QVariant>("expected");

    // Under a text default, stored text comes back exactly as stored, so the leading zeros
    // survive.
    QTest::newRow("leading zeros stay text") << QVariant("0049") << QVariant("") << QVariant("0049");
    QTest::newRow("missing under true") << QVariant() << QVariant(true) << QVariant(true);
    QTest::newRow("missing under text") << QVariant() << QVariant("x") << QVariant("x");
    QTest::newRow("missing keeps default type") << QVariant() << QVariant(5) << QVariant(5);
    // Under a boolean default, stored text follows the same rules as the TextToBoolean rows below:
    // empty, 0, False and Falsch read false.
    QTest::newRow("empty under true") << QVariant("") << QVariant(true) << QVariant(false);
    QTest::newRow("0 under true") << QVariant("0") << QVariant(true) << QVariant(false);
    QTest::newRow("False under true") << QVariant("False") << QVariant(true) << QVariant(false);
    QTest::newRow("Falsch under true") << QVariant("Falsch") << QVariant(true) << QVariant(false);
    // Any nonzero number, including -1, reads true.
    QTest::newRow("1 under false") << QVariant("1") << QVariant(false) << QVariant(true);
    QTest::newRow("-1 under false") << QVariant("-1") << QVariant(false) << QVariant(true);
    // A DWORD under a text default comes back as an int rather than text; under a bool default it
    // is converted by its value.
    QTest::newRow("dword 1 under text") << QVariant(qint32(1)) << QVariant("") << QVariant(qint32(1));
    QTest::newRow("dword 1 under bool") << QVariant(qint32(1)) << QVariant(false) << QVariant(true);
    QTest::newRow("dword 0 under bool") << QVariant(qint32(0)) << QVariant(true) << QVariant(false);
}

void SettingsTest::readsStoredValuesByTheirDefault()
{
    QFETCH(QVariant, stored);
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariant, expected);
    testing::TestEnvironment env;

    // Ints go in as a DWORD through the registry API because SaveUserSetting writes only text; an
    // invalid QVariant writes nothing, which tests the default path.
    if (stored.typeId() == QMetaType::Int)
        registry::RegSetValue(Root::CurrentUser, sectionKeyPath("Options"), "Value", stored, registry::RegDword);
    else if (stored.isValid())
        SaveUserSetting("Options", "Value", stored.toString());

    const QVariant value = GetUserSetting("Options", "Value", defaultValue);
    // The type is compared on its own, so a value with the right content but the wrong type still
    // fails.
    QCOMPARE(value.typeId(), expected.typeId());
    QCOMPARE(value, expected);
}

void SettingsTest::writesTrimmedTextOnly()
{
    testing::TestEnvironment env;
    // Spaces at both ends are stripped, but the tabs in the next value are kept.
    SaveUserSetting("Options", "Padded", "  x  ");
    SaveUserSetting("Options", "Tabbed", "\tx\t");
    // An empty section writes straight under the program key of the machine root.
    SaveMachineSetting("", "Number", "42");
    QCOMPARE(userText("Options", "Padded"), QString("x"));
    QCOMPARE(userText("Options", "Tabbed"), QString("\tx\t"));
    // Numbers are written as text, never as a DWORD.
    QCOMPARE(GetMachineSetting("", "Number", QString()).typeId(), QMetaType::QString);
}

void SettingsTest::emptySectionIsTheProgramKey()
{
    testing::TestEnvironment env;
    SaveUserSetting("", "LanguageColumn", "German");
    QCOMPARE(registry::RegGetValue(Root::CurrentUser, "Software\\Dulcamo\\Kestrin", "LanguageColumn"),
             QVariant("German"));
    // The empty section must create no named subkey: the enumeration yields exactly one entry, an
    // empty name.
    QCOMPARE(registry::RegEnumKeys(Root::CurrentUser, "Software\\Dulcamo\\Kestrin"), QStringList{""});
}

void SettingsTest::otherValueTypesReadAsMissing()
{
    testing::TestEnvironment env;
    auto& hive = registry::hive(Root::CurrentUser);
    // Expanding-string and multi-string values are written straight into the hive; userText treats
    // both as missing and returns the default, so %HOME% is never expanded.
    hive.setValue(sectionKeyPath("Options"), {"Expand", registry::RegExpandSz, "%HOME%"});
    hive.setValue(sectionKeyPath("Options"), {"Multi", registry::RegMultiSz, QByteArray("a\0b\0", 4)});
    QCOMPARE(userText("Options", "Expand", "default"), QString("default"));
    QCOMPARE(userText("Options", "Multi", "default"), QString("default"));
}

void SettingsTest::binaryValueReadsWhole()
{
    testing::TestEnvironment env;
    // All three bytes of a binary value are read, each as a Latin-1 character, and nothing is cut
    // off at the zero byte.
    registry::hive(Root::CurrentUser)
        .setValue(sectionKeyPath("Options"), {"Blob", registry::RegBinary, QByteArray("a\0\xff", 3)});
    QCOMPARE(userText("Options", "Blob"), QString::fromLatin1(QByteArray("a\0\xff", 3)));
}

void SettingsTest::textToBoolean_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("expected");
    // Text is compared to the false words regardless of case; numeric text such as 00 reads by its
    // value, and any other text, such as abc, reads true.
    QTest::newRow("empty") << QVariant("") << false;
    QTest::newRow("0") << QVariant("0") << false;
    QTest::newRow("00") << QVariant("00") << false;
    QTest::newRow("False") << QVariant("False") << false;
    QTest::newRow("false") << QVariant("false") << false;
    QTest::newRow("FALSCH") << QVariant("FALSCH") << false;
    QTest::newRow("bool false") << QVariant(false) << false;
    QTest::newRow("number 0") << QVariant(0) << false;
    QTest::newRow("1") << QVariant("1") << true;
    QTest::newRow("-1") << QVariant("-1") << true;
    QTest::newRow("2") << QVariant("2") << true;
    QTest::newRow("True") << QVariant("True") << true;
    QTest::newRow("word") << QVariant("abc") << true;
    QTest::newRow("number 7") << QVariant(7) << true;
    QTest::newRow("bool true") << QVariant(true) << true;
}

void SettingsTest::textToBoolean()
{
    QFETCH(QVariant, value);
    QFETCH(bool, expected);
    QCOMPARE(TextToBoolean(value), expected);
}

void SettingsTest::scrambleKnownAnswer()
{
    // Pins the addend: every deliverable reads the others' scrambled values.
    QCOMPARE(ScrambleSettingValue("abc"), QString("kmo"));
    // Unscrambling undoes a shift that grows with position: a to k is ten, b to m eleven, c to o
    // twelve.
    QCOMPARE(UnscrambleSettingValue("kmo"), QString("abc"));
}

void SettingsTest::scrambledValuesRoundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QString everyCode;
    // i % 255 + 1 runs through codes 1 to 255 and then wraps (i = 254 gives 255, i = 255 gives 1
    // again), so code 0 never appears.
    for (int i = 0; i < 300; ++i)
        everyCode.append(QChar(char16_t(i % 255 + 1)));
    QTest::newRow("codes 1-255 at positions 1-300") << everyCode;
    // The row includes characters beyond Latin-1, among them the emoji stored as a surrogate pair.
    QTest::newRow("non-ASCII") << QString("Pässwörd €漢字 😀");
    QTest::newRow("blanks inside") << QString("a b  c");
}

void SettingsTest::scrambledValuesRoundTrip()
{
    QFETCH(QString, plain);
    testing::TestEnvironment env;
    // Each row is checked three ways: a pure round trip, a scrambled save and read, and that the
    // raw stored text holds no NUL character.
    QCOMPARE(UnscrambleSettingValue(ScrambleSettingValue(plain)), plain);
    SaveUserSetting("Options\\Server", "Pass", plain, true);
    QCOMPARE(GetUserSetting("Options\\Server", "Pass", "", true).toString(), plain);
    const QString stored = registry::RegGetValue(Root::CurrentUser, sectionKeyPath("Options\\Server"), "Pass").toString();
    QVERIFY(!stored.contains(QChar(0)));
}

void SettingsTest::scrambledBlankAtTheEndSurvives()
{
    testing::TestEnvironment env;
    QString plain;
    // Searches lengths 1 to 300 for a run of a's ending in one letter whose scrambled form ends in
    // a blank; the outer loop stops once a match is found.
    for (int length = 1; length <= 300 && plain.isEmpty(); ++length) {
        for (char16_t c = 'a'; c <= 'z'; ++c) {
            const QString candidate = QString(length - 1, 'a') + QChar(c);
            if (ScrambleSettingValue(candidate).endsWith(' ')) {
                plain = candidate;
                break;
            }
        }
    }
    // The test fails if no such text exists, so it cannot pass without exercising the case.
    QVERIFY(!plain.isEmpty());
    // The trailing blank must survive the save, even though SaveUserSetting trims spaces from
    // unscrambled text.
    SaveUserSetting("Options\\Server", "Pass", plain, true);
    QCOMPARE(GetUserSetting("Options\\Server", "Pass", "", true).toString(), plain);
}

void SettingsTest::missingScrambledValueReadsEmpty()
{
    testing::TestEnvironment env;
    // With nothing stored, a scrambled read returns a valid empty string, not an invalid QVariant.
    const QVariant value = GetUserSetting("Options\\Server", "Pass", "", true);
    QVERIFY(value.isValid());
    QCOMPARE(value.toString(), QString());
}

void SettingsTest::switches_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("on");
    QTest::newRow("text 1") << QVariant("1") << true;
    // Blanks around the text are ignored, and only the value 1 counts as on: 2 and other text are
    // off.
    QTest::newRow("text 1 padded") << QVariant(" 1 ") << true;
    QTest::newRow("dword 1") << QVariant(qint32(1)) << true;
    QTest::newRow("text 0") << QVariant("0") << false;
    QTest::newRow("text 2") << QVariant("2") << false;
    QTest::newRow("word") << QVariant("abc") << false;
    // An int 0, as used for a missing setting's default, reads off.
    QTest::newRow("missing default") << QVariant(0) << false;
}

void SettingsTest::switches()
{
    QFETCH(QVariant, value);
    QFETCH(bool, on);
    QCOMPARE(isSwitchOn(value), on);
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
