/*
 * Translates native phrases through a language database held in one LocVesk object.
 * OpenLanguageDatabase loads either the text form (through LanguageTextForm) or a SQLite table
 * into two parallel lists, sorts them by native phrase and switches to memory mode. Lookups then
 * binary-search those lists, and in debug mode the table form falls back to a case-insensitive
 * scan of the table, which can add unknown phrases through ExportOneString. getTranslation, GetS
 * and TranslateString fill "%s" placeholders and can convert line breaks as a last step.
 * installTranslation hooks one object into component().translate, and that object's destructor
 * removes the hook.
 */
#include "LocVesk.h"

#include "Component.h"
#include "Error.h"
#include "LanguageStartup.h"
#include "LanguageTextForm.h"
#include "MessageBox.h"
#include "TextHelpers.h"

#include "sql/CheckedTable.h"
#include "sql/ColumnSizes.h"
#include "sql/SqlErrors.h"

#include <QFileInfo>
#include <QLocale>
#include <QScopedValueRollback>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace kestrin {

namespace {

// The process-wide installed object lives in a function-local static, which is set up on first
// use.
LocVesk*& installed()
{
    static LocVesk* object = nullptr;
    return object;
}

// Each call returns a new number across all objects, so no two opens or closes share a stamp.
quint64 nextStateStamp()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

// Windows locale identifiers of the languages the program offers.
qint32 localeIdentifier(const QLocale& locale)
{
    struct Known {
        QLocale::Language language;
        QLocale::Territory territory;
        qint32 id;
    };
    static const Known known[] = {
        {QLocale::English, QLocale::UnitedStates, 0x0409}, {QLocale::English, QLocale::UnitedKingdom, 0x0809},
        {QLocale::German, QLocale::Germany, 0x0407},       {QLocale::German, QLocale::Austria, 0x0C07},
        {QLocale::German, QLocale::Switzerland, 0x0807},   {QLocale::Dutch, QLocale::Netherlands, 0x0413},
        {QLocale::French, QLocale::France, 0x040C},        {QLocale::NorwegianBokmal, QLocale::Norway, 0x0414},
        {QLocale::Swedish, QLocale::Sweden, 0x041D},       {QLocale::Spanish, QLocale::Spain, 0x0C0A},
    };
    // Any language and territory pair not in the table gives 0.
    for (const Known& entry : known) {
        if (entry.language == locale.language() && entry.territory == locale.territory())
            return entry.id;
    }
    return 0;
}

// Turns the line-break conversion off while a scope runs.
class LineBreaksOff {
public:
    explicit LineBreaksOff(bool& flag)
        : m_flag(flag)
    {
        m_flag = false;
    }
    ~LineBreaksOff() { m_flag = true; }
    LineBreaksOff(const LineBreaksOff&) = delete;
    LineBreaksOff& operator=(const LineBreaksOff&) = delete;

private:
    bool& m_flag;
};

} // namespace

LocVesk::LocVesk()
    // Connection names are shared by the whole process, plug-ins included; the address of a
    // live object is unique in it.
    : m_connectionName(QStringLiteral("kestrin-locvesk-%1").arg(quintptr(this), 0, 16))
    , m_stateStamp(nextStateStamp())
{
    // Caption and ToolTipText are the default property list.
    setProperties(QStringLiteral("Caption,ToolTipText"));
}

LocVesk::~LocVesk()
{
    CloseLanguageDatabase();
    if (installed() == this) {
        installed() = nullptr;
        component().translate = nullptr;
    }
}

void LocVesk::setPadChar(const QString& pad)
{
    // An empty pad gives "W", and a longer one keeps only its first character, so
    // paddedForWidthTest has one character to repeat.
    m_padChar = pad.isEmpty() ? QStringLiteral("W") : pad.left(1);
}

void LocVesk::setProperties(const QString& names)
{
    m_properties = names;
    m_propertyNames.clear();
    QString rest = names;
    for (;;) {
        // Parsing stops at the first empty name, so "Caption,,ToolTipText" yields only "Caption".
        const QString name = GetToken(rest, QStringLiteral(",")).trimmed();
        if (name.isEmpty())
            break;
        m_propertyNames.append(name);
    }
}

qint32 LocVesk::LocaleID() const
{
    return localeIdentifier(QLocale::system());
}

QString LocVesk::sNativeText(qint32 index) const
{
    // Indices count from 1; anything outside 1 to size throws error 9.
    if (index < 1 || index > m_native.size())
        throw Error(9, QStringLiteral("Subscript out of range"));
    return m_native.at(index - 1);
}

QString LocVesk::sForeignText(qint32 index) const
{
    if (index < 1 || index > m_foreign.size())
        throw Error(9, QStringLiteral("Subscript out of range"));
    return m_foreign.at(index - 1);
}

// --- opening and closing -----------------------------------------------------------------

bool LocVesk::OpenLanguageDatabase(const QString& sDatabase, bool bReadOnly, int eDbType)
{
    // Closing first means a failed open leaves the object closed rather than holding the old
    // database. Any type other than TextForm opens the table form.
    CloseLanguageDatabase();
    m_kind = eDbType == TextForm ? TextForm : TableForm;
    bool opened = false;
    try {
        opened = m_kind == TextForm ? openTextForm(sDatabase) : openTableForm(sDatabase, bReadOnly);
    } catch (const Error& e) {
        // Errors thrown as Error are recorded here; the open functions that return false set
        // m_error themselves.
        m_error = e.info().description;
    }
    if (!opened) {
        // Closing again drops any connection that a failed table open may have added.
        CloseLanguageDatabase();
        return false;
    }
    // The text form is always read-only.
    m_readOnly = m_kind == TextForm || bReadOnly;
    m_languageDB = sDatabase;
    m_open = true;
    m_stateStamp = nextStateStamp();
    return true;
}

void LocVesk::CloseLanguageDatabase()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        // Passing false to database() fetches the connection without opening it, and the
        // connection is closed before it is removed.
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    m_native.clear();
    m_foreign.clear();
    m_languageDB.clear();
    m_open = false;
    m_readOnly = false;
    m_memoryMode = false;
    m_stateStamp = nextStateStamp();
}

bool LocVesk::openTableForm(const QString& path, bool readOnly)
{
    const QFileInfo file(path);
    if (!file.isFile()) {
        m_error = QStringLiteral("Could not find file '%1'.").arg(path);
        return false;
    }
    // In debug mode the file stays writable, so that phrases met can be added; a file the user
    // cannot write opens read-only all the same.
    const bool writable = (!readOnly || component().debugMode) && file.isWritable();
    {
        // The local handle goes out of scope right after opening, which leaves the connection
        // reachable only by its name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(path);
        if (!writable)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            m_error = db.lastError().text();
            return false;
        }
    }
    checkIsSqliteDatabase(database());
    const CheckedTable table = languageTable();
    // A failed load ends the open only when it is read-only. A writable open goes on with the
    // empty lists that loadTable leaves.
    if (!loadTable() && readOnly)
        return false;
    if (!SortMemoryLanguageDB())
        return false;
    m_memoryMode = true;
    m_maxPhraseLength = 0;
    try {
        // A column that is not found gives 0, and ExportOneString treats 0 as no limit.
        m_maxPhraseLength = textColumnSizes(table).value(sNativeColumnName.toLower());
    } catch (const Error&) {
        // sizes the database does not tell: nothing to limit
    }
    return true;
}

bool LocVesk::loadTable()
{
    m_native.clear();
    m_foreign.clear();
    try {
        QSqlQuery query = selectPhrases();
        while (query.next()) {
            // Rows whose skip mark is true are left out. Both lists grow together, so index i
            // pairs one native phrase with its translation.
            if (TextToBoolean(query.value(2)))
                continue;
            m_native.append(query.value(0).toString());
            m_foreign.append(query.value(1).toString());
        }
        return true;
    } catch (const Error& e) {
        m_native.clear();
        m_foreign.clear();
        m_error = e.info().description;
        return false;
    }
}

bool LocVesk::openTextForm(const QString& path)
{
    LanguageTextForm file(path);
    QStringList native;
    QStringList foreign;
    // The native column name is passed as the language, which selects the native section. An empty
    // sForeignColumnName receives the first language's name.
    if (!file.readSection(sNativeColumnName, sNativeColumnName, native)
        || !file.readSection(sForeignColumnName, sNativeColumnName, foreign)) {
        m_error = file.errorDescription();
        return false;
    }
    m_native = native;
    m_foreign = foreign;
    // Files kept in git get edited by hand, so their order cannot be trusted.
    m_memoryMode = SortMemoryLanguageDB();
    return m_memoryMode;
}

bool LocVesk::SortMemoryLanguageDB()
{
    // An index order is sorted instead of the lists themselves, so each translation moves with its
    // native phrase. The sort is not stable, so among equal native phrases the one lower_bound
    // finds is not fixed. A missing translation becomes "".
    std::vector<qsizetype> order(m_native.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) { return m_native.at(a) < m_native.at(b); });
    QStringList native;
    QStringList foreign;
    native.reserve(m_native.size());
    foreign.reserve(m_foreign.size());
    for (const qsizetype i : order) {
        native.append(m_native.at(i));
        foreign.append(m_foreign.value(i));
    }
    m_native = native;
    m_foreign = foreign;
    return true;
}

// --- SQL -----------------------------------------------------------------------------------

QSqlDatabase LocVesk::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

QSqlQuery LocVesk::run(const QString& sql, const QVariantList& values) const
{
    QSqlQuery query(database());
    // Values are bound by position in list order. A failure throws an Error whose code is the
    // native error code as a number, or 0 when that code is not numeric.
    if (!query.prepare(sql))
        throw Error(query.lastError().nativeErrorCode().toInt(), query.lastError().text());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw Error(query.lastError().nativeErrorCode().toInt(), query.lastError().text());
    return query;
}

// Table and column names come from settings: only names the file itself lists are used.
CheckedTable LocVesk::languageTable() const
{
    return CheckedTable(database(), sLanguageTableName);
}

// Native phrase, translation and skip mark of every row, in table order.
QSqlQuery LocVesk::selectPhrases() const
{
    const CheckedTable table = languageTable();
    // A literal 0 stands in for a missing skip column, so query.value(2) exists in every row.
    QString skip = QStringLiteral("0");
    try {
        skip = table.quotedColumn(QStringLiteral("bSkip"));
    } catch (const Error&) {
        // a table without the column skips no row
    }
    return run(QStringLiteral("SELECT %1, %2, %3 FROM %4")
                   .arg(table.quotedColumn(sNativeColumnName), table.quotedColumn(sForeignColumnName), skip, table.quotedName()));
}

// --- lookups -------------------------------------------------------------------------------

QString LocVesk::getTranslation(const QString& sNative, const QStringList& vParm)
{
    QString result = bTestStrWidth ? paddedForWidthTest(sNative) : lookUp(sNative);
    // An empty translation falls back to the native phrase unless zero-length translations are
    // allowed.
    if (result.isEmpty() && !bAllowZeroLengthTranslation)
        result = sNative;
    if (!vParm.isEmpty())
        SubstituteParameters(result, int(vParm.size()), vParm);
    return m_lineBreaks ? ConvertCrLf(result) : result;
}

QString LocVesk::GetS(qint32 eStrID, const QStringList& vParm)
{
    // getTranslation is called without parameters, so the placeholders are filled here, after
    // translation.
    QString text = getTranslation(NumberedStringText(eStrID, int(vParm.size()), sUnknownStrID));
    SubstituteParameters(text, int(vParm.size()), vParm);
    return m_lineBreaks ? ConvertCrLf(text) : text;
}

QString LocVesk::TranslateString(QString& text, int count, const QStringList& vParm)
{
    QString result = getTranslation(text);
    SubstituteParameters(result, count, vParm);
    // text receives the converted form, while the return value keeps the unconverted one.
    text = m_lineBreaks ? ConvertCrLf(result) : result;
    return result;
}

QString LocVesk::lookUp(const QString& text)
{
    // A table lookup's error texts are translated too: they must not start another one.
    if (text.isEmpty() || !bEnabled || !m_open || !m_readOnly || m_inTableLookup)
        return text;
    if (m_memoryMode) {
        // The binary search depends on m_native being sorted with this same operator<, which
        // SortMemoryLanguageDB provides. The match is exact and case-sensitive; outside debug mode
        // a miss returns the phrase itself.
        const auto found = std::lower_bound(m_native.cbegin(), m_native.cend(), text);
        if (found != m_native.cend() && *found == text)
            return m_foreign.at(found - m_native.cbegin());
        if (!component().debugMode)
            return text;
    }
    // The text form has no table to fall back on.
    return m_kind == TableForm ? lookUpInTable(text) : text;
}

// The table itself, matching without regard to case. In debug mode a phrase it lacks is added,
// unless it is already the translation of another.
QString LocVesk::lookUpInTable(const QString& text)
{
    // The previous value of m_inTableLookup is restored on every exit path, including the return
    // from inside the loop.
    const QScopedValueRollback busy(m_inTableLookup, true);
    try {
        QSqlQuery query = selectPhrases();
        bool isTranslation = false;
        while (query.next()) {
            if (query.value(0).toString().compare(text, Qt::CaseInsensitive) == 0)
                return TextToBoolean(query.value(2)) ? text : query.value(1).toString();
            // isTranslation records that the text matches some translation, so it is not exported
            // as a new phrase.
            isTranslation = isTranslation || query.value(1).toString().compare(text, Qt::CaseInsensitive) == 0;
        }
        if (component().debugMode && !isTranslation)
            ExportOneString(text);
    } catch (const Error& e) {
        m_error = e.info().description;
    }
    return text;
}

QString LocVesk::paddedForWidthTest(const QString& text) const
{
    const qsizetype length = text.size();
    float factor = 1.0f;
    QString table = sStrWidthFactors;
    // sStrWidthFactors holds "maximum:percent" entries separated by commas; the first entry whose
    // maximum is at least the length sets the factor. Example: with "10:100,50:40" and a length of
    // 20, the factor is 1.4, giving 28 characters, that is 8 pad characters. An empty entry ends
    // the scan, and no match keeps the factor at 1.
    for (;;) {
        QString entry = GetToken(table, QStringLiteral(","));
        if (entry.isEmpty())
            break;
        const double maximum = std::nearbyint(leadingNumber(GetToken(entry, QStringLiteral(":"))));
        const double percent = std::nearbyint(leadingNumber(GetToken(entry, QStringLiteral(":"))));
        if (maximum >= double(length)) {
            factor = float(1.0 + percent / 100.0);
            break;
        }
    }
    // The factor is single precision, the product is not: 1.1f x 55 lies above 60.5 and gives 61.
    const double newLength = std::nearbyint(double(factor) * double(length));
    // The test also rejects NaN, and a factor of 1 or less returns the text unchanged.
    if (!(newLength > double(length) && newLength < double(std::numeric_limits<int>::max())))
        return text;
    const qsizetype fillers = qsizetype(newLength) - length;
    return text + QString(fillers, m_padChar.at(0));
}

// --- export --------------------------------------------------------------------------------

void LocVesk::ExportOneString(const QString& sNative)
{
    if (sNative.isEmpty())
        return;
    // Overlong phrases are reported and skipped even when no database is open, because this check
    // comes before the open check.
    if (m_maxPhraseLength > 0 && sNative.size() > m_maxPhraseLength) {
        MsgBox(QStringLiteral("A phrase of ") + QString::number(sNative.size()) + QStringLiteral(" characters was encountered")
                   + QStringLiteral(" which is longer than the maximum of ") + QString::number(m_maxPhraseLength)
                   + QStringLiteral(" characters that can be stored in this Localization Vesk Lite language")
                   + QStringLiteral(" database.  A Localization Vesk Pro language database can handle phrases")
                   + QStringLiteral(" of unlimited length.") + QStringLiteral("\r\r")
                   + QStringLiteral("The following phrase was not exported into the language database:")
                   + QStringLiteral("\r\r") + sNative,
               vbOKOnly, component().title);
        return;
    }
    if (!m_open)
        return;
    if (m_kind == TextForm) {
        m_error = QStringLiteral("Text can only be exported to an Access Language Database");
        throw Error(ErrTextFormExport, m_error);
    }
    try {
        const CheckedTable table = languageTable();
        const QString native = table.quotedColumn(sNativeColumnName);
        const QString used = table.quotedColumn(QStringLiteral("bIsUsed"));
        // An existing row is marked as used, and only when no row matches is the phrase inserted.
        // The phrase is bound as a value; the names come from CheckedTable. Errors are recorded
        // and rethrown.
        QSqlQuery mark = run(QStringLiteral("UPDATE %1 SET %2 = 1 WHERE %3 = ?").arg(table.quotedName(), used, native), {sNative});
        if (mark.numRowsAffected() == 0)
            run(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, 1)").arg(table.quotedName(), native, used), {sNative});
    } catch (const Error& e) {
        m_error = e.info().description;
        throw;
    }
}

void LocVesk::ExportStrings(bool keepUsedMarks)
{
    if (!m_open)
        throw Error(91, QStringLiteral("No language database is open"));
    if (m_kind == TextForm)
        throw Error(ErrTextFormExport, QStringLiteral("Text can only be exported to an Access Language Database"));
    if (!keepUsedMarks) {
        // All used marks are cleared unless the caller keeps them.
        const CheckedTable table = languageTable();
        run(QStringLiteral("UPDATE %1 SET %2 = 0").arg(table.quotedName(), table.quotedColumn(QStringLiteral("bIsUsed"))));
    }
    // Line-break conversion is off during GetS, so the exported phrase stays as it was stored.
    const LineBreaksOff marksKept(m_lineBreaks);
    const QString text = GetS(1);
    if (!text.startsWith(sUnknownStrID))
        ExportOneString(text);
}

// --- free functions ------------------------------------------------------------------------

QString SubstituteParameters(QString& sRtn, int lNumArgs, const QStringList& vParm)
{
    static const QString placeholder = QStringLiteral("%s");
    // The count is clamped to between 0 and the number of values, so a negative count substitutes
    // nothing. Values are not rescanned, and extra placeholders stay as they are; "%s of %s" with
    // "3" and "5" gives "3 of 5".
    const qsizetype count = std::clamp<qsizetype>(lNumArgs, 0, vParm.size());
    QString result;
    qsizetype from = 0;
    for (qsizetype k = 0; k < count; ++k) {
        const qsizetype at = sRtn.indexOf(placeholder, from);
        if (at < 0)
            break;
        result += QStringView(sRtn).mid(from, at - from);
        result += vParm.at(k);
        from = at + placeholder.size();
    }
    result += QStringView(sRtn).mid(from);
    sRtn = result;
    return result;
}

QString GetToken(QString& sLine, const QString& sSep)
{
    qsizetype blanks = 0;
    while (blanks < sLine.size() && sLine.at(blanks) == u' ')
        ++blanks;
    sLine.remove(0, blanks);
    QString token;
    // A quoted token runs up to the matching quote, and a separator right after it is consumed; an
    // unclosed quote takes the rest of the line. Example: "'a,b',c" with "," gives "a,b" and
    // leaves "c".
    if (sLine.startsWith(u'"') || sLine.startsWith(u'\'')) {
        const QChar quote = sLine.at(0);
        const qsizetype close = sLine.indexOf(quote, 1);
        if (close < 0) {
            token = sLine.mid(1);
            sLine.clear();
            return token;
        }
        token = sLine.mid(1, close - 1);
        sLine.remove(0, close + 1);
        if (!sSep.isEmpty() && sLine.startsWith(sSep))
            sLine.remove(0, sSep.size());
        return token;
    }
    // An empty separator takes the whole line as the token.
    const qsizetype at = sSep.isEmpty() ? -1 : sLine.indexOf(sSep);
    if (at < 0) {
        token = sLine;
        sLine.clear();
    } else {
        token = sLine.left(at);
        sLine.remove(0, at + sSep.size());
    }
    return token;
}

QString GetFilePathOnly(const QString& sFile)
{
    // Both kinds of slash count, and the trailing one is kept: "C:\x\a.db" gives "C:\x\". A name
    // with no slash gives "".
    const qsizetype at = std::max(sFile.lastIndexOf(u'/'), sFile.lastIndexOf(u'\\'));
    return at < 0 ? QString() : sFile.left(at + 1);
}

void installTranslation(LocVesk& loc)
{
    installed() = &loc;
    // The lambda holds loc by reference; loc's destructor removes the hook when loc is the
    // installed object.
    component().translate = [&loc](const QString& text, const QStringList& values) { return loc.getTranslation(text, values); };
}

LocVesk* installedLocVesk()
{
    return installed();
}

} // namespace kestrin
