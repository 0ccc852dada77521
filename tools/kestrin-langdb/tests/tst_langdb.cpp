/*
 * Tests kestrin-langdb by running its binary on the shipped text form and on small hand-written
 * files. It checks that the installed database opens for each menu language, and it scans the
 * program's own sources for translated phrases and for text that is shown or logged. The scanning
 * helpers form a small hand-made lexer: literalsAt reads adjacent string literals, scanSource
 * finds translation calls and the constants they are given, literalsPassedAsTheyStand walks the
 * parentheses of one call, and forEachProgramSource walks the source tree.
 */
#include "common/LanguageTextForm.h"
#include "common/LocVesk.h"
#include "common/testsupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <optional>

using namespace kestrin;

namespace {

// Goes two levels up from KESTRIN_TEST_DATA to reach data/langdata.txt.
QString shippedText()
{
    return qEnvironmentVariable("KESTRIN_TEST_DATA") + QStringLiteral("/../../data/langdata.txt");
}

// A file that cannot be opened reads as an empty array.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the tool; its exit code, with stderr shown on failure and kept in errors when given.
int langdb(const QStringList& arguments, QString* errors = nullptr)
{
    // Returns -1 when the tool has not finished within 30 seconds.
    QProcess tool;
    tool.start(testing::TestEnvironment::binary("kestrin-langdb"), arguments);
    if (!tool.waitForFinished(30000))
        return -1;
    const QByteArray stderrText = tool.readAllStandardError();
    if (tool.exitCode() != 0)
        qInfo("%s", stderrText.constData());
    if (errors)
        *errors = QString::fromUtf8(stderrText);
    return tool.exitCode();
}

// A phrase handed to the translation call as a literal, and where.
struct TranslatedLiteral {
    QString phrase;
    QString place; // "folder/file.cpp:line"
};

// Returns the first non-space index at or after at, or text.size() when only blanks remain.
qsizetype skipBlanks(const QString& text, qsizetype at)
{
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    return at;
}

// Gets the character after a backslash: only n, r and t become control characters, and any other
// mark comes back unchanged.
QChar escaped(QChar mark)
{
    switch (mark.unicode()) {
    case 'n':
        return u'\n';
    case 'r':
        return u'\r';
    case 't':
        return u'\t';
    default:
        return mark; // \\, \", \'
    }
}

// The string literals standing at at, joined as the compiler joins adjacent ones; at moves
// past them.
std::optional<QString> literalsAt(const QString& text, qsizetype& at)
{
    // Stays empty until a literal is found, so nullopt means no literal stands at at, while ""
    // gives an empty string.
    std::optional<QString> joined;
    for (;;) {
        qsizetype i = skipBlanks(text, at);
        // Only a u prefix is stepped over, and the quote must follow it directly.
        if (text.mid(i, 2) == QLatin1String("u\""))
            ++i;
        if (i >= text.size() || text.at(i) != u'"')
            return joined;
        QString literal;
        // A backslash consumes the next character through escaped, so \" does not end the literal;
        // "a\"b" "c" joins to a"bc.
        for (++i; i < text.size() && text.at(i) != u'"'; ++i)
            literal += text.at(i) == u'\\' && i + 1 < text.size() ? escaped(text.at(++i)) : text.at(i);
        joined = joined.value_or(QString()) + literal;
        at = i + 1;
    }
}

// The phrases the program hands to the translation: literals given to the call itself, and the
// literals of named constants the call is given (translated(NoServerText),
// translated(QLatin1String(DontShowAgainText))), wherever the constant is defined.
struct TranslatedSources {
    QList<TranslatedLiteral> literals;
    QMultiHash<QString, TranslatedLiteral> constants; // by name: one per file that defines it
    // Names seen as an argument of a translation call; only constants with one of these names
    // count as translated.
    QSet<QString> translatedNames;

    // Each translated name adds one entry per file that defines it; a name with no definition adds
    // nothing.
    QList<TranslatedLiteral> phrases() const
    {
        QList<TranslatedLiteral> all = literals;
        for (const QString& name : translatedNames)
            all.append(constants.values(name));
        return all;
    }
};

// Counts the newlines before at; an offset on the third line gives "place:3".
QString lineOf(const QString& text, qsizetype at, const QString& place)
{
    return place + u':' + QString::number(text.left(at).count(u'\n') + 1);
}

// An unreadable file reads as empty and so yields no matches.
QString sourceText(const QString& file)
{
    QFile source(file);
    return source.open(QIODevice::ReadOnly) ? QString::fromUtf8(source.readAll()) : QString();
}

// call matches translated( or getTranslation( with an optional wrapper opening; named is anchored
// by \G at the call's end and takes a capitalised identifier followed by , or ); definition finds
// Name = followed by an optionally wrapped literal. A literal counts only when , or ) follows it,
// after the wrapper's own ), so translated("a" + x) is not taken.
void scanSource(const QString& file, const QString& place, TranslatedSources& sources)
{
    static const QRegularExpression call(QStringLiteral(
        "\\b(?:translated|getTranslation)\\s*\\(\\s*(?:(QStringLiteral|QLatin1String|QLatin1StringView|QString)\\s*\\()?"));
    static const QRegularExpression named(QStringLiteral("\\G\\s*([A-Z]\\w*)\\s*[,)]"));
    static const QRegularExpression definition(
        QStringLiteral("\\b([A-Z]\\w*)\\s*=\\s*(?:(?:QStringLiteral|QLatin1String)\\s*\\()?(?=\\s*u?\")"));
    const QString text = sourceText(file);
    for (const QRegularExpressionMatch& match : call.globalMatch(text)) {
        qsizetype at = match.capturedEnd();
        if (const QRegularExpressionMatch name = named.match(text, at); name.hasMatch())
            sources.translatedNames.insert(name.captured(1));
        const std::optional<QString> phrase = literalsAt(text, at);
        if (!phrase)
            continue;
        at = skipBlanks(text, at);
        // With a wrapper, the literal must be followed by the wrapper's closing parenthesis before
        // , or ) is looked for.
        if (match.hasCaptured(1)) {
            if (at >= text.size() || text.at(at) != u')')
                continue;
            at = skipBlanks(text, at + 1);
        }
        if (at < text.size() && (text.at(at) == u',' || text.at(at) == u')'))
            sources.literals.append({*phrase, lineOf(text, match.capturedStart(), place)});
    }
    // Definitions are collected anywhere in the file; phrases() later keeps only the names seen in
    // a call.
    for (const QRegularExpressionMatch& match : definition.globalMatch(text)) {
        qsizetype at = match.capturedEnd();
        if (const std::optional<QString> phrase = literalsAt(text, at))
            sources.constants.insert(match.captured(1), {*phrase, lineOf(text, match.capturedStart(), place)});
    }
}

// Calls scan with each of the program's sources below folder (its path and its place, relative
// to root): tests, build trees and hidden folders left out.
void forEachProgramSource(const QDir& root, const QString& folder,
                          const std::function<void(const QString& file, const QString& place)>& scan)
{
    const QDir dir(root.filePath(folder));
    // A folder holding CMakeCache.txt is a build tree, whatever its name.
    if (dir.exists(QStringLiteral("CMakeCache.txt")))
        return;
    // Sorting by name gives a fixed scan order, so warnings and faults come out in the same order
    // on each run.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        const QString relative = root.relativeFilePath(entry.filePath());
        const QString name = entry.fileName();
        if (entry.isDir()) {
            // Folders whose names start with "." or "build", and the tests and testsupport
            // folders, are not entered.
            if (!name.startsWith(u'.') && !name.startsWith(QLatin1String("build")) && name != QLatin1String("tests")
                && name != QLatin1String("testsupport"))
                forEachProgramSource(root, relative, scan);
        } else if (name.endsWith(QLatin1String(".cpp")) || name.endsWith(QLatin1String(".h"))) {
            // The place is relative to root and is what fault messages print.
            scan(entry.filePath(), relative);
        }
    }
}

// The literals with letters handed to the call whose "(" stands at open, outside any call but
// the string wrappers: those reach the screen or the log as they stand. A literal given to
// translated(), to arg() or to a settings read is not.
QList<TranslatedLiteral> literalsPassedAsTheyStand(const QString& text, qsizetype open, const QString& place)
{
    static const QStringList wrappers{QStringLiteral("QStringLiteral"), QStringLiteral("QLatin1String"),
                                      QStringLiteral("QLatin1StringView"), QStringLiteral("QString")};
    QList<TranslatedLiteral> found;
    // One entry per open parenthesis, the first being the call's own; a literal is reported only
    // when every entry is true. The loop ends when the call's closing parenthesis removes the last
    // entry.
    QList<bool> passesThrough{true}; // per parenthesis open: whether a literal inside it is passed as it stands
    qsizetype at = open + 1;
    while (at < text.size() && !passesThrough.isEmpty()) {
        const QChar c = text.at(at);
        if (c == u'"') {
            const qsizetype start = at;
            const std::optional<QString> literal = literalsAt(text, at);
            const bool asItStands = std::all_of(passesThrough.cbegin(), passesThrough.cend(), [](bool b) { return b; });
            // Literals without letters, such as ", " or "\r\n", are not reported.
            if (asItStands && literal && std::any_of(literal->cbegin(), literal->cend(), [](QChar l) { return l.isLetter(); }))
                found.append({*literal, lineOf(text, start, place)});
            // literalsAt has already moved at past the literal.
            continue;
        }
        if (c == u'\'') {
            // Steps over a character literal: after a backslash the closing quote is searched from
            // at + 3, so '\'' is passed whole, otherwise from at + 2, so '(' is passed whole;
            // indexOf's -1 plus 1 gives 0.
            at = text.indexOf(u'\'', at + (text.mid(at + 1, 1) == QLatin1String("\\") ? 3 : 2)) + 1;
            if (at == 0)
                break;
            continue;
        }
        // Skipping to the newline keeps quotes and parentheses in // comments from counting.
        if (text.mid(at, 2) == QLatin1String("//")) {
            at = text.indexOf(u'\n', at);
            if (at < 0)
                break;
            continue;
        }
        // The name is taken by walking back over blanks and then identifier characters: "arg ("
        // gives arg, which blocks, while "x + (" gives an empty name, a plain grouping that lets
        // literals through.
        if (c == u'(') {
            qsizetype end = at;
            while (end > 0 && text.at(end - 1).isSpace())
                --end;
            qsizetype begin = end;
            while (begin > 0 && (text.at(begin - 1).isLetterOrNumber() || text.at(begin - 1) == u'_'))
                --begin;
            const QString name = text.mid(begin, end - begin);
            passesThrough.append(name.isEmpty() || wrappers.contains(name));
        } else if (c == u')') {
            passesThrough.removeLast();
        }
        ++at;
    }
    return found;
}

void scanSources(const QDir& root, TranslatedSources& sources)
{
    forEachProgramSource(root, QString(),
                         [&](const QString& file, const QString& place) { scanSource(file, place, sources); });
}

} // namespace

class LangDbTest : public QObject {
    Q_OBJECT

private slots:
    void shippedTextIsWrittenAsTheToolWritesIt();
    void shippedDatabaseOpensEveryMenuLanguage_data();
    void shippedDatabaseOpensEveryMenuLanguage();
    void duplicatePhraseKeepsTheOldDatabase();
    void buildRefusesWhatExportCannotWrite_data();
    void buildRefusesWhatExportCannotWrite();
    void everyTranslatedPhraseIsInTheShippedText();
    void everyShownOrLoggedTextIsTranslated();
    void everyTranslationKeepsPlaceholdersAndMarks_data();
    void everyTranslationKeepsPlaceholdersAndMarks();

private:
    // Temporary folder shared by all test functions; it is removed with the test object.
    QTemporaryDir m_dir;
};

// Build then export must reproduce the shipped text byte for byte.
void LangDbTest::shippedTextIsWrittenAsTheToolWritesIt()
{
    const QString db = m_dir.filePath("roundtrip.db");
    const QString text = m_dir.filePath("roundtrip.txt");
    QCOMPARE(langdb({"build", shippedText(), db}), 0);
    QCOMPARE(langdb({"export", db, text}), 0);
    // When this fails, data/langdata.txt was edited by hand: rewrite it with the tool.
    QCOMPARE(contents(text), contents(shippedText()));
}

void LangDbTest::shippedDatabaseOpensEveryMenuLanguage_data()
{
    QTest::addColumn<QString>("column");
    for (const char* column : {"Native", "Dutch", "French", "German", "Norwegian", "Swedish", "Spanish"})
        QTest::newRow(column) << QString(column);
}

// Opens the installed langdata.db through LocVesk with each column: Native must return the phrase
// unchanged, and every other language must change it.
void LangDbTest::shippedDatabaseOpensEveryMenuLanguage()
{
    QFETCH(QString, column);
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    loc.sForeignColumnName = column;
    const QString db = qEnvironmentVariable("KESTRIN_BIN_DIR") + "/../share/kestrin/langdata.db";
    QVERIFY2(loc.OpenLanguageDatabase(db, true, LocVesk::TableForm), qPrintable(loc.sErrDescription()));
    QVERIFY(loc.lNumTextPhrases() > 0);
    const QString phrase = QStringLiteral("Don't show this message again");
    if (column == QLatin1String("Native"))
        QCOMPARE(loc.getTranslation(phrase), phrase);
    else
        QVERIFY(loc.getTranslation(phrase) != phrase);
}

// A failing build must exit 1 and leave the earlier database's bytes unchanged, which the rename
// from the partial file provides.
void LangDbTest::duplicatePhraseKeepsTheOldDatabase()
{
    const QString db = m_dir.filePath("kept.db");
    QCOMPARE(langdb({"build", shippedText(), db}), 0);
    const QByteArray before = contents(db);

    const QString broken = m_dir.filePath("broken.txt");
    QVERIFY(writeLanguageTextForm(broken, {"German"}, {{"Same", {"eins"}}, {"Same", {"zwei"}}}));
    QCOMPARE(langdb({"build", broken, db}), 1);
    QCOMPARE(contents(db), before);
}

void LangDbTest::buildRefusesWhatExportCannotWrite_data()
{
    QTest::addColumn<QByteArray>("native2");
    QTest::addColumn<QByteArray>("german1");
    QTest::addColumn<QString>("error");
    QTest::newRow("lone CR in a native phrase")
        << QByteArray("Be\rta") << QByteArray("Alfa")
        << "line 8: the phrase holds a carriage return; write it as {\\r}: \"Be\\rta\"";
    QTest::newRow("CR before the line end in a translation")
        << QByteArray("Beta") << QByteArray("Alfa\r")
        << "German: line 10: the phrase holds a carriage return; write it as {\\r}: \"Alfa\\r\"";
    QTest::newRow("Latin-1 byte in a translation")
        << QByteArray("Beta") << QByteArray("M\xfcnchen") << "German: line 10: the phrase is not valid UTF-8";
    QTest::newRow("empty native phrase")
        << QByteArray() << QByteArray("Alfa") << "unwritable.txt: line 8: the native phrase is empty";
}

// The CRLF file is written by hand so it can hold bytes writeLanguageTextForm would never produce;
// since reading fails, no database file may appear.
void LangDbTest::buildRefusesWhatExportCannotWrite()
{
    QFETCH(QByteArray, native2);
    QFETCH(QByteArray, german1);
    QFETCH(QString, error);
    const QString text = m_dir.filePath("unwritable.txt");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Localization Vesk]\r\nNumberOfLanguages=1\r\nNumberOfStrings=2\r\nLanguage1=German\r\n\r\n"
               "[NATIVE]\r\nL1=Alpha\r\nL2="
               + native2 + "\r\n[German]\r\nL1=" + german1 + "\r\nL2=Beta\r\n");
    file.close();
    const QString db = m_dir.filePath("unwritable.db");
    QString errors;
    QCOMPARE(langdb({"build", text, db}, &errors), 1);
    QVERIFY2(errors.contains(error), qPrintable(errors));
    QVERIFY(!QFile::exists(db));
}

// A phrase missing from the text form can be translated into no language.
void LangDbTest::everyTranslatedPhraseIsInTheShippedText()
{
    const QDir sources(QStringLiteral(KESTRIN_SOURCE_DIR));
    LanguageTextForm form(sources.filePath(QStringLiteral("data/langdata.txt")));
    QString native = QStringLiteral("Native");
    QStringList shipped;
    QVERIFY2(form.readSection(native, native, shipped), qPrintable(form.errorDescription()));

    TranslatedSources scanned;
    scanSources(sources, scanned);
    const QList<TranslatedLiteral> translated = scanned.phrases();
    // Guards against the scanner finding nothing and the test passing with nothing checked.
    QVERIFY(translated.size() > 20);
    QStringList missing;
    for (const TranslatedLiteral& literal : std::as_const(translated)) {
        // The text form writes line breaks as marks.
        QString phrase = literal.phrase;
        // Source phrases are compared after turning CR and LF into the marks the text form uses.
        phrase.replace(u'\r', QStringLiteral("{\\r}")).replace(u'\n', QStringLiteral("{\\n}"));
        if (!shipped.contains(phrase)) {
            missing.append(phrase);
            qWarning("%s: not in data/langdata.txt: %s", qPrintable(literal.place), qPrintable(phrase));
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 phrases missing, see the warnings").arg(missing.size())));
}

// What the program logs or shows in a box goes through the translation, but the lines kept as
// they are in every language.
void LangDbTest::everyShownOrLoggedTextIsTranslated()
{
    static const QRegularExpression shownOrLogged(
        QStringLiteral("\\b(?:LogStr|DoLogStr|LogToProtocolFile|appendProtocolLine|MsgBox|MsgBoxTimeout|MsgBoxEx|"
                       "RaiseError|evtLog|hostLog|log|m_log)\\s*\\("));
    static const QSet<QString> keptAsTheyAre{
        // The debug lines of the start, the plug-ins and the telephony events.
        "Program started: ", "Command: ", "Version: ", "Installed Version: ", "Debug-Mode: ", "ON", "OFF", "RaiseError: ",
        "Saved call not found: ", "LoadConnectionPluginList", "LoadNotificationPluginList", "NotificationAction: ",
        "OnCalledID ", "stop listen to TAPI Device: %1 (ID: %2)", "Error in CallHistory.RefreshGrid(): ",
        "Found Outlook contact (buffered): id: ", " number: ", "Error while looking up outlook contact: ", " in ",
        " (id: ", "API StartCall: NumberToDial: ", ".Connect()", " connected after wait: ", "True", "False",
        "Sending: ", "GET %1: %2", "[%1] Row %2 held before is the same call of Kestrin Server: removed",
        "Calls takes no column ServerCall: ", "[%1] Old call of Kestrin Server names another call of this row: %2",
        // Boxes with no language open, or of the language tools themselves.
        "Unable to init default language", "Unable to init language", "A phrase of ", " characters was encountered",
        " which is longer than the maximum of ", " characters that can be stored in this Localization Vesk Lite language",
        " database.  A Localization Vesk Pro language database can handle phrases", " of unlimited length.",
        "The following phrase was not exported into the language database:", "Export to ",
        // Boxes written in one language for all: the opener's German, a plug-in's help, the maker's name.
        "Fehler beim Öffnen von \r\n%1:\r\n\r\n%2", "Sorry, no help available...", "Dulcamo Software",
        // The procedure an error report names.
        "Main"};
    const QDir sources(QStringLiteral(KESTRIN_SOURCE_DIR));
    QStringList faults;
    forEachProgramSource(sources, QString(), [&](const QString& file, const QString& place) {
        const QString text = sourceText(file);
        for (const QRegularExpressionMatch& call : shownOrLogged.globalMatch(text)) {
            // capturedEnd() - 1 is the "(" that shownOrLogged ends with.
            for (const TranslatedLiteral& literal : literalsPassedAsTheyStand(text, call.capturedEnd() - 1, place)) {
                if (!keptAsTheyAre.contains(literal.phrase))
                    faults << QStringLiteral("%1: shown or logged untranslated: \"%2\"").arg(literal.place, literal.phrase);
            }
        }
    });
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void LangDbTest::everyTranslationKeepsPlaceholdersAndMarks_data()
{
    QTest::addColumn<QString>("language");
    for (const char* language : {"Dutch", "French", "German", "Norwegian", "Swedish", "Spanish"})
        QTest::newRow(language) << QString(language);
}

// The values and line breaks a phrase is given must all land in its translation, and a menu
// entry or button keeps its access key.
void LangDbTest::everyTranslationKeepsPlaceholdersAndMarks()
{
    QFETCH(QString, language);
    // Captions of columns the user never sees: they stay as they are in every language.
    static const QStringList technicalIdentifiers{QStringLiteral("Field2")};
    // An & not directly followed by another &.
    static const QRegularExpression accessKey(QStringLiteral("&(?!&)"));
    LanguageTextForm form(shippedText());
    QString native = QStringLiteral("Native");
    QStringList natives;
    QStringList translations;
    QVERIFY2(form.readSection(native, native, natives), qPrintable(form.errorDescription()));
    QVERIFY2(form.readSection(language, native, translations), qPrintable(form.errorDescription()));
    // Equal counts let index i pair each phrase with its translation.
    QCOMPARE(translations.size(), natives.size());

    QStringList faults;
    for (qsizetype i = 0; i < natives.size(); ++i) {
        const QString& phrase = natives[i];
        const QString& translation = translations[i];
        const auto fault = [&](const char* why) {
            faults << QStringLiteral("L%1 %2: %3: \"%4\"").arg(i + 1).arg(language, why, translation);
        };
        if (translation.isEmpty()) {
            if (!technicalIdentifiers.contains(phrase))
                fault("not translated");
            continue;
        }
        // "%1" stands in Qt's own texts.
        for (const QString& mark :
             {QStringLiteral("%s"), QStringLiteral("%1"), QStringLiteral("{\\r}"), QStringLiteral("{\\n}")}) {
            // Only these four marks are counted; a phrase "%1 of %2" whose translation has no %1
            // is a fault.
            if (translation.count(mark) != phrase.count(mark))
                fault(qPrintable(mark + QStringLiteral(" count differs from \"") + phrase + u'"'));
        }
        if (phrase.count(accessKey) != translation.count(accessKey))
            fault("access key lost or added");
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(LangDbTest)
#include "tst_langdb.moc"
