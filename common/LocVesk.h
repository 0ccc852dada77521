#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlDatabase;
class QSqlQuery;

namespace kestrin {

class CheckedTable;

// Translates the texts a component shows, from a language database in the table form (an
// SQLite file) or the text form. At opening, the phrases of the chosen language are read into
// a table sorted by the native phrase; every lookup is a bisection of that table.
//
// Each component (program or plug-in) has its own object; each object has its own database
// connection. Windows are translated and exported by the functions of common/gui/TranslateForm.h.
class LocVesk {
public:
    enum DatabaseKind { TableForm = 0, TextForm = 1 };
    static constexpr int TextDbVersion = 2;
    // Raised by ExportOneString while the text form is open.
    static constexpr qint32 ErrTextFormExport = qint32(0x80040000);

    LocVesk();
    ~LocVesk();
    LocVesk(const LocVesk&) = delete;
    LocVesk& operator=(const LocVesk&) = delete;

    // --- settings ------------------------------------------------------------------------
    bool bAllowZeroLengthTranslation = false; // an empty translation comes back empty
    int eSetRightToLeft = 2;                  // 0 left to right, 1 right to left, 2 leave
    bool bEnabled = true;
    bool bTestStrWidth = false;               // pad texts instead of translating them
    QString sStrWidthFactors = QStringLiteral("4:100,10:80,20:60,30:40,50:20,9999:10");
    QString sNativeColumnName = QStringLiteral("Native");
    QString sForeignColumnName = QStringLiteral("Foreign");
    QString sLanguageTableName = QStringLiteral("LocVesk");
    QString sDBPassword; // has no meaning for SQLite files
    QString sUnknownStrID = QStringLiteral("GetS: Unknown String ID ");

    QString sPadChar() const { return m_padChar; }
    void setPadChar(const QString& pad); // keeps the first character; empty restores "W"
    QString sProperties() const { return m_properties; }
    void setProperties(const QString& names); // rebuilds propertyNames()
    QString sTagExclude() const { return m_tagExclude; }
    void setTagExclude(const QString& mark) { m_tagExclude = mark; }

    // --- state ---------------------------------------------------------------------------
    bool bDbIsOpen() const { return m_open; }
    qint32 lNumTextPhrases() const { return qint32(m_native.size()); }
    QString sErrDescription() const { return m_error; }
    QString sLanguageDB() const { return m_languageDB; }
    qint32 LocaleID() const; // the system locale's identifier where known, else 0
    // Phrase number index (1 to lNumTextPhrases) of the in-memory table; raises Error 9 outside.
    QString sNativeText(qint32 index) const;
    QString sForeignText(qint32 index) const;

    DatabaseKind databaseKind() const { return m_kind; }
    // Changes with every opening and closing, unique in the process: tells a copy of the phrases
    // that it is out of date.
    quint64 stateStamp() const { return m_stateStamp; }
    // True while TranslateForm has work: the width test is on, or a database is open for reading.
    bool translatesWindows() const { return bTestStrWidth || (m_open && m_readOnly); }
    // The property names of sProperties, blanks cut, in order.
    const QStringList& propertyNames() const { return m_propertyNames; }
    // The defined size of the native column, 0 for no limit.
    int maximumPhraseLength() const { return m_maxPhraseLength; }

    // --- operations ----------------------------------------------------------------------
    // Closes what is open, then opens the database and loads its phrases. On failure the object
    // stays closed and sErrDescription says why.
    bool OpenLanguageDatabase(const QString& sDatabase, bool bReadOnly, int eDbType);
    void CloseLanguageDatabase();

    // The translation of sNative with its "%s" placeholders filled and its line-break marks
    // converted. Never fails: the native text comes back instead.
    QString getTranslation(const QString& sNative, const QStringList& vParm = {});
    // The translated text of a numbered string, placeholders filled.
    QString GetS(qint32 eStrID, const QStringList& vParm = {});
    // Translates text, fills its first count placeholders, and stores the result with its marks
    // converted in text; returns it with the marks unconverted.
    QString TranslateString(QString& text, int count, const QStringList& vParm);
    // Sorts the in-memory table by the native phrase (ordinal UTF-16 order).
    bool SortMemoryLanguageDB();

    // Adds a phrase to the open table-form database, or marks it used. Raises Error on a
    // database failure and while the text form is open.
    void ExportOneString(const QString& sNative);
    // Clears every used mark (unless keepUsedMarks) and exports the numbered strings.
    void ExportStrings(bool keepUsedMarks = false);

private:
    QString lookUp(const QString& text);
    QString lookUpInTable(const QString& text);
    QString paddedForWidthTest(const QString& text) const;
    bool openTableForm(const QString& path, bool readOnly);
    bool openTextForm(const QString& path);
    bool loadTable();
    QSqlDatabase database() const;
    QSqlQuery run(const QString& sql, const QVariantList& values = {}) const;
    CheckedTable languageTable() const;
    QSqlQuery selectPhrases() const;

    QString m_padChar = QStringLiteral("W");
    QString m_properties;
    QStringList m_propertyNames;
    QString m_tagExclude = QStringLiteral("!");

    QString m_connectionName;
    DatabaseKind m_kind = TableForm;
    bool m_open = false;
    bool m_readOnly = false;
    bool m_memoryMode = false;
    bool m_lineBreaks = true;
    bool m_inTableLookup = false;
    int m_maxPhraseLength = 255;
    QString m_languageDB;
    QString m_error;
    QStringList m_native;
    QStringList m_foreign;
    quint64 m_stateStamp = 0;
};

// Fills the placeholders of sRtn with the first lNumArgs values, left to right; an inserted
// value is never searched again. Surplus values are dropped, surplus "%s" stay. sRtn receives
// the result as well.
QString SubstituteParameters(QString& sRtn, int lNumArgs, const QStringList& vParm);

// Cuts the next token off sLine: leading blanks go, a token in single or double quotes ends at
// its closing quote (a separator right after it goes too), any other token at the separator.
QString GetToken(QString& sLine, const QString& sSep);

// The folder part of a path up to and including its last separator; empty when it has none.
QString GetFilePathOnly(const QString& sFile);

// Makes loc the component's translation: translated() and every box then go through it.
// Undone when loc is destroyed.
void installTranslation(LocVesk& loc);
// The object installed for this component, or nullptr.
LocVesk* installedLocVesk();

} // namespace kestrin
