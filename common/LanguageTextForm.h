#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin {

// The text form of the language database: a UTF-8 file with a header section
// "[Localization Vesk]" and one section per language, the native one opened by "[NATIVE]".
// Each section holds exactly NumberOfStrings lines "L<i>=<phrase>"; phrase i of a language
// translates phrase i of the native section. "Language<k>_Offset" gives the byte distance from
// the "[NATIVE]" line to the section line of language k; a wrong offset only costs a scan.
// The file is read once, at the first section read.
class LanguageTextForm {
public:
    static constexpr auto NotValid = "Not a valid Text Language Database";
    static constexpr auto LanguageNotFound = "Language not found in Language Database";

    explicit LanguageTextForm(const QString& path);

    // Reads the phrases of one language. The native column's name selects the native section;
    // an empty language selects the first language and receives its name. False on failure,
    // with errorDescription() saying why; a count in the header that is larger than the file
    // can hold fails naming its line.
    bool readSection(QString& language, const QString& nativeColumnName, QStringList& phrases);
    QString errorDescription() const { return m_error; }

    // With strict phrases on, a phrase holding a carriage return or bytes that are not UTF-8,
    // or an empty native phrase, fails readSection naming its line: the language database could
    // not carry it out again. Off, such a phrase is read as it comes (the CR kept, bad bytes as
    // U+FFFD).
    void setStrictPhrases(bool strict) { m_strictPhrases = strict; }

    // The languages the header names; empty when it is missing or not valid.
    QStringList languageNames() const { return m_languages; }

private:
    struct HeaderEntry {
        QString value;
        int line = 0; // counted from 1
        QString text; // the line as written, trimmed
    };

    void read();
    void readHeader();
    void indexSections();
    QString headerValue(const QString& key) const;
    // The count of a header key; 0 (with m_headerError set) when it exceeds the file's lines.
    int headerCount(const QString& key);
    qsizetype findSection(const QString& name, qint64 offset) const;
    // Why the phrase of the line at lineStart (of the native section or not) cannot be taken
    // strictly; "" when it can.
    QString strictPhraseError(qsizetype lineStart, QByteArrayView phrase, bool native) const;

    QString m_path;
    bool m_read = false;
    QByteArray m_content;
    QHash<QString, HeaderEntry> m_header; // by upper-cased key; the first one counts
    int m_numberOfStrings = 0;
    QStringList m_languages;
    QHash<QString, int> m_languageIndex; // upper-cased name to its number, counted from 1
    qsizetype m_nativeStart = -1; // the first "[NATIVE]" line, where offsets count from
    QHash<QByteArray, qsizetype> m_sectionStarts; // upper-cased section line to the line after it
    QString m_headerError;
    QString m_error;
    bool m_strictPhrases = false;
};

// One phrase and its translations, one per language of the file.
struct LanguageRow {
    QString native;
    QStringList translations;
};

// Writes rows as the text form: sorted by the native phrase, offsets computed, lines ended by
// CR LF. Phrases must not hold line breaks (they are written as "{\r}" and "{\n}"). False with
// error set on failure.
bool writeLanguageTextForm(const QString& path, const QStringList& languages, QList<LanguageRow> rows,
                           QString* error = nullptr);

} // namespace kestrin
