/*
 * Checks that Qt's built-in texts are translated from the program's language database once
 * installQtTextTranslation is in place. The answers follow whichever language a LocVesk opens or
 * closes, as installTranslation connects them. initTestCase writes a small text-form database with
 * German and Norwegian columns once; each test opens it for the language it needs. Further tests
 * check the box captions that callers set, which contexts are translated, lookups from worker
 * threads, texts with line breaks, and that the shipped table-form database holds a phrase for
 * every Qt text the translator knows.
 */
#include "common/LanguageTextForm.h"
#include "common/LocVesk.h"
#include "common/gui/QtTextTranslator.h"
#include "common/gui/WidgetMessageBoxes.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace kestrin;

namespace {

QStringList boxButtons()
{
    // The box is never shown; its buttons take their captions from the active translation when
    // they are made, and the list is sorted because button order depends on the platform.
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    QStringList captions;
    for (QAbstractButton* button : box.findChild<QDialogButtonBox*>()->buttons())
        captions << button->text();
    captions.sort();
    return captions;
}

QString qtText(const char* context, const char* english)
{
    return QCoreApplication::translate(context, english);
}

} // namespace

// Qt's own texts follow the program's localization: its language database, opened and switched
// as the language menu does.
class QtTextTranslatorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void followsEveryOpeningAndClosing();
    void captionsTheCallerSetsStillWin();
    void leavesTheProgramsOwnTextsAlone();
    void answersOtherThreadsFromTheLanguageOpen();
    void findsTextsHoldingLineBreaks();
    void everyQtTextIsAPhraseOfTheShippedDatabase();

private:
    // The folder lives as long as the test object, so the database written in initTestCase stays
    // for every test.
    QTemporaryDir m_dir;
    QString m_languages;
};

void QtTextTranslatorTest::initTestCase()
{
    m_languages = m_dir.filePath("langdata.txt");
    QString error;
    // Inside the text form, "{\n}" marks a line break, and an empty cell means the phrase is
    // untranslated in that language.
    QVERIFY2(writeLanguageTextForm(m_languages, {"German", "Norwegian"},
                                   {{"&Yes", {"&Ja", "&Ja"}},
                                    {"&No", {"&Nein", "&Nei"}},
                                    {"Folder", {"Ordner", "Mappe"}},
                                    {"%1 already exists.{\\n}Do you want to replace it?",
                                     {"%1 ist bereits vorhanden.{\\n}Möchten Sie die Datei ersetzen?", ""}},
                                    {"Look in:", {"Suchen in:", "Se i:"}}},
                                   &error),
             qPrintable(error));
    installQtTextTranslation();
    installQtTextTranslation(); // a second call adds nothing
}

void QtTextTranslatorTest::followsEveryOpeningAndClosing()
{
    LocVesk loc;
    installTranslation(loc);
    QCOMPARE(boxButtons(), QStringList({"&No", "&Yes"}));
    const auto open = [&](const QString& column) {
        loc.sForeignColumnName = column;
        return loc.OpenLanguageDatabase(m_languages, true, LocVesk::TextForm);
    };
    QVERIFY(open("German"));
    QCOMPARE(boxButtons(), QStringList({"&Ja", "&Nein"}));
    QVERIFY(open("Norwegian"));
    QCOMPARE(boxButtons(), QStringList({"&Ja", "&Nei"}));
    // The Native column gives back Qt's English.
    QVERIFY(open("Native"));
    QCOMPARE(boxButtons(), QStringList({"&No", "&Yes"}));
    QVERIFY(open("German"));
    // Closing the database after German also returns to English.
    loc.CloseLanguageDatabase();
    QCOMPARE(boxButtons(), QStringList({"&No", "&Yes"}));
    // The width test pads Qt's texts as it pads the program's.
    loc.bTestStrWidth = true;
    // "Look in:" comes back padded with six W characters.
    QCOMPARE(qtText("QFileDialog", "Look in:"), QString("Look in:WWWWWW"));
}

void QtTextTranslatorTest::captionsTheCallerSetsStillWin()
{
    LocVesk loc;
    installTranslation(loc);
    loc.sForeignColumnName = "German";
    QVERIFY(loc.OpenLanguageDatabase(m_languages, true, LocVesk::TextForm));
    MessageBoxRequest request;
    request.text = "Quit?";
    request.style = vbYesNo;
    // An empty caption leaves the button to the translation: Yes shows the caller's text, No the
    // German one.
    request.captions = {"Stop it", QString(), QString()};
    QStringList captions;
    QTimer::singleShot(0, qApp, [&captions] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        for (QAbstractButton* button : box->buttons())
            captions << button->text();
        box->button(QMessageBox::No)->click();
    });
    QCOMPARE(WidgetMessageBoxes().show(request).button, int(vbNo));
    captions.sort();
    QCOMPARE(captions, QStringList({"&Nein", "Stop it"}));
}

void QtTextTranslatorTest::leavesTheProgramsOwnTextsAlone()
{
    LocVesk loc;
    installTranslation(loc);
    loc.sForeignColumnName = "German";
    QVERIFY(loc.OpenLanguageDatabase(m_languages, true, LocVesk::TextForm));
    // A form's own texts pass through the localization when it is translated, not through Qt.
    QCOMPARE(qtText("frmMain", "&Yes"), QString("&Yes"));
    QCOMPARE(qtText("QFileDialog", "&Yes"), QString("&Yes"));
    // The same English text is translated only in a context the translator answers for.
    QCOMPARE(qtText("QPlatformTheme", "&Yes"), QString("&Ja"));
}

void QtTextTranslatorTest::answersOtherThreadsFromTheLanguageOpen()
{
    LocVesk loc;
    installTranslation(loc);
    loc.sForeignColumnName = "German";
    QVERIFY(loc.OpenLanguageDatabase(m_languages, true, LocVesk::TextForm));
    QCOMPARE(qtText("QAbstractFileIconProvider", "Folder"), QString("Ordner"));
    // A file dialog names file kinds on a worker thread.
    QString fromWorker;
    std::unique_ptr<QThread> worker(
        QThread::create([&fromWorker] { fromWorker = qtText("QAbstractFileIconProvider", "Folder"); }));
    worker->start();
    QVERIFY(worker->wait(60000));
    QCOMPARE(fromWorker, QString("Ordner"));
}

void QtTextTranslatorTest::findsTextsHoldingLineBreaks()
{
    LocVesk loc;
    installTranslation(loc);
    loc.sForeignColumnName = "German";
    QVERIFY(loc.OpenLanguageDatabase(m_languages, true, LocVesk::TextForm));
    // Qt's "\n" is matched against the database's "{\n}" marker and comes back as a real line
    // break.
    QCOMPARE(qtText("QFileDialog", "%1 already exists.\nDo you want to replace it?"),
             QString("%1 ist bereits vorhanden.\nMöchten Sie die Datei ersetzen?"));
    // Untranslated in Norwegian: Qt's English.
    loc.sForeignColumnName = "Norwegian";
    QVERIFY(loc.OpenLanguageDatabase(m_languages, true, LocVesk::TextForm));
    QCOMPARE(qtText("QFileDialog", "%1 already exists.\nDo you want to replace it?"),
             QString("%1 already exists.\nDo you want to replace it?"));
}

// The whole-file test of the language data then makes sure each is translated in every language.
void QtTextTranslatorTest::everyQtTextIsAPhraseOfTheShippedDatabase()
{
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    loc.sForeignColumnName = "Native";
    const QString shipped = qEnvironmentVariable("KESTRIN_BIN_DIR") + "/../share/kestrin/langdata.db";
    QVERIFY2(loc.OpenLanguageDatabase(shipped, true, LocVesk::TableForm), qPrintable(loc.sErrDescription()));
    QSet<QString> phrases;
    // Phrase numbers run from 1 to lNumTextPhrases inclusive.
    for (qint32 i = 1; i <= loc.lNumTextPhrases(); ++i)
        phrases.insert(loc.sNativeText(i));
    QStringList missing;
    for (const QString& english : QtTextTranslator::englishTexts()) {
        // Each English text is looked up by its phrase form; those not found are joined with " | "
        // in the failure message.
        if (!phrases.contains(QtTextTranslator::phraseOf(english)))
            missing << english;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(" | ")));
}

QTEST_MAIN(QtTextTranslatorTest)
#include "tst_qttexttranslator.moc"
