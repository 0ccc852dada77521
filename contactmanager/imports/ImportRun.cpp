#include "ImportRun.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/Settings.h"
#include "common/sql/CheckedTable.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/Savepoint.h"
#include "platform/database/SqlValues.h"

#include <QHash>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>

#include <map>
#include <optional>
#include <set>

namespace kestrin::contacts {

namespace {

const QString ImportSection = QStringLiteral("Import");

// Keys in a fixed order, the same on every driver: numbers by value, texts code unit by code unit.
struct KeyLess {
    bool operator()(const QVariant& a, const QVariant& b) const
    {
        if (isNumberType(a.metaType()) && isNumberType(b.metaType()))
            return a.toDouble() < b.toDouble();
        return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive) < 0;
    }
};

using Texts = std::array<QString, ContactFieldCount>;

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// The value that two entries of equal meaning share under the mode (the chat client's key as
// it stands, names ignoring case); nothing for a blank value, which never matches.
std::optional<QString> hashedValue(CompareMode mode, const Texts& texts, const QString& key)
{
    switch (mode) {
    case CompareMode::FirstAndLastName:
        if (isBlank(texts[FirstNameField]) && isBlank(texts[LastNameField]))
            return std::nullopt;
        return texts[FirstNameField].toCaseFolded() + QChar(0x1F) + texts[LastNameField].toCaseFolded();
    case CompareMode::LastName:
        if (isBlank(texts[LastNameField]))
            return std::nullopt;
        return texts[LastNameField].toCaseFolded();
    case CompareMode::Key:
        if (isBlank(key))
            return std::nullopt;
        return key;
    case CompareMode::Number:
        break;
    }
    return std::nullopt;
}

// The name of a row that holds a first name alone, as one-word names were once stored
// ("Mom" as the first name); nothing for any other row.
std::optional<QString> loneFirstName(const Texts& texts)
{
    if (isBlank(texts[FirstNameField]) || !isBlank(texts[LastNameField]))
        return std::nullopt;
    return texts[FirstNameField].toCaseFolded();
}

// The one-word name of an entry that holds a last name alone, as cards now give it.
std::optional<QString> loneLastName(const Texts& texts)
{
    if (!isBlank(texts[FirstNameField]) || isBlank(texts[LastNameField]))
        return std::nullopt;
    return texts[LastNameField].toCaseFolded();
}

QString compareColumn(const ContactTableMapping& mapping, CompareMode mode)
{
    switch (mode) {
    case CompareMode::FirstAndLastName:
        return mapping.FirstName.isEmpty() ? QString() : mapping.LastName;
    case CompareMode::LastName:
        return mapping.LastName;
    case CompareMode::Number:
        return mapping.Number[0];
    case CompareMode::Key:
        break;
    }
    return mapping.PrimKey;
}

using KeySet = std::set<QVariant, KeyLess>;

// The three-character pieces of a number, so a number is looked for only among the rows that
// hold its rarest piece.
QSet<QString> trigramsOf(const QString& foldedNumber)
{
    QSet<QString> trigrams;
    for (qsizetype i = 0; i + 3 <= foldedNumber.size(); ++i)
        trigrams.insert(foldedNumber.mid(i, 3));
    return trigrams;
}

} // namespace

ImportOptions ImportOptions::read()
{
    ImportOptions options;
    options.UniqueKey = userNumber(ImportSection, QStringLiteral("UniqueKey"), 0);
    options.Update = userNumber(ImportSection, QStringLiteral("Update"), 1) == 1;
    options.DelAl = userNumber(ImportSection, QStringLiteral("DelAl"), 0) == 1;
    return options;
}

void ImportOptions::write(bool withCompare) const
{
    if (withCompare)
        SaveUserSetting(ImportSection, QStringLiteral("UniqueKey"), QString::number(UniqueKey));
    SaveUserSetting(ImportSection, QStringLiteral("Update"), Update ? QStringLiteral("1") : QStringLiteral("0"));
    SaveUserSetting(ImportSection, QStringLiteral("DelAl"), DelAl ? QStringLiteral("1") : QStringLiteral("0"));
}

// The compare values of every row, by key: the keys of each hashed value, for the name modes
// the keys of the rows that hold a first name alone, and for the number mode the keys of each
// piece of Number1.
struct ImportRun::Index {
    std::map<QVariant, Texts, KeyLess> rows;
    QHash<QString, KeySet> keysByValue;
    QHash<QString, KeySet> keysByLoneFirstName;
    QHash<QString, KeySet> keysByTrigram;
    CompareMode mode;

    bool comparesNames() const { return mode == CompareMode::FirstAndLastName || mode == CompareMode::LastName; }

    void add(const QVariant& key, const Texts& texts)
    {
        if (key.isNull())
            return;
        rows[key] = texts;
        if (mode == CompareMode::Number) {
            for (const QString& trigram : trigramsOf(texts[Number1Field].toCaseFolded()))
                keysByTrigram[trigram].insert(key);
        } else if (const auto value = hashedValue(mode, texts, key.toString())) {
            keysByValue[*value].insert(key);
        }
        if (const auto name = loneFirstName(texts); name && comparesNames())
            keysByLoneFirstName[*name].insert(key);
    }
    void remove(const QVariant& key)
    {
        const auto row = rows.find(key);
        if (row == rows.end())
            return;
        if (mode == CompareMode::Number) {
            for (const QString& trigram : trigramsOf(row->second[Number1Field].toCaseFolded()))
                eraseKey(keysByTrigram, trigram, key);
        } else if (const auto value = hashedValue(mode, row->second, key.toString())) {
            eraseKey(keysByValue, *value, key);
        }
        if (const auto name = loneFirstName(row->second); name && comparesNames())
            eraseKey(keysByLoneFirstName, *name, key);
        rows.erase(row);
    }
    static void eraseKey(QHash<QString, KeySet>& keysOf, const QString& value, const QVariant& key)
    {
        const auto keys = keysOf.find(value);
        if (keys == keysOf.end())
            return;
        keys->erase(key);
        if (keys->empty())
            keysOf.erase(keys);
    }
    // The number the number mode looks for.
    static QString comparedNumber(const ImportEntry& entry)
    {
        return entry.compareNumber.value_or(entry.row.texts[Number1Field]);
    }
    // The smallest key of a matching row; null when none matches. An entry named by a last name
    // alone also finds a row that an earlier import gave that name as its first name alone.
    QVariant match(const ImportEntry& entry) const
    {
        if (mode == CompareMode::Number)
            return matchNumber(comparedNumber(entry));
        if (const QVariant key = smallestKey(keysByValue, hashedValue(mode, entry.row.texts, entry.key)); !key.isNull())
            return key;
        return comparesNames() ? smallestKey(keysByLoneFirstName, loneLastName(entry.row.texts)) : QVariant();
    }
    static QVariant smallestKey(const QHash<QString, KeySet>& keysOf, const std::optional<QString>& value)
    {
        if (!value)
            return {};
        const auto keys = keysOf.constFind(*value);
        return keys == keysOf.cend() ? QVariant() : *keys->begin();
    }
    QVariant matchNumber(const QString& number) const
    {
        if (isBlank(number))
            return {};
        const QString needle = number.toCaseFolded();
        const auto holds = [&](const QVariant& key) {
            return rows.at(key)[Number1Field].toCaseFolded().contains(needle);
        };
        if (needle.size() < 3) {
            for (const auto& row : rows) {
                if (holds(row.first))
                    return row.first;
            }
            return {};
        }
        const KeySet* rarest = nullptr;
        for (const QString& trigram : trigramsOf(needle)) {
            const auto keys = keysByTrigram.constFind(trigram);
            if (keys == keysByTrigram.cend())
                return {};
            if (!rarest || keys->size() < rarest->size())
                rarest = &*keys;
        }
        for (const QVariant& key : *rarest) {
            if (holds(key))
                return key;
        }
        return {};
    }
};

ImportRun::ImportRun(QSqlDatabase db, const ImportOptions& options, CompareMode mode)
    : m_db(std::move(db))
    , m_table(m_db)
    , m_options(options)
    , m_mode(mode)
    , m_index(std::make_unique<Index>())
{
    m_index->mode = mode;
}

ImportRun::~ImportRun()
{
    if (m_inTransaction)
        m_db.rollback();
}

void ImportRun::begin()
{
    const ContactTableMapping mapping = ContactTableMapping::read();
    const CheckedTable table(m_db, mapping.DBTable);
    const QString column = compareColumn(mapping, m_mode);
    if (column.isEmpty())
        throw Error(-1, translated(QStringLiteral(
                            "The column the import compares by is not set in the contact table mapping.")));
    table.quotedColumn(column);

    m_longWrite.emplace(m_db);
    if (m_db.driver()->hasFeature(QSqlDriver::Transactions)) {
        if (!m_db.transaction())
            throwSqlError(m_db.lastError());
        m_inTransaction = true;
    }
    if (m_options.DelAl) {
        // Not prepared: a statement that fails leaves nothing to free inside the failed transaction.
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("DELETE FROM ") + table.quotedName()))
            throwSqlError(query.lastError());
        return;
    }
    for (const ContactRow& row : m_table.readAll())
        m_index->add(row.key, row.texts);
}

ImportRun::Outcome ImportRun::write(const ImportEntry& entry)
{
    std::optional<Savepoint> savepoint;
    try {
        const QVariant matched = m_index->match(entry);
        // Without either box a match stays as it is; a new entry is still added.
        if (!matched.isNull() && !m_options.Update && !m_options.DelAl)
            return Outcome::LeftAlone;
        savepoint.emplace(m_db, QStringLiteral("kestrin_import_entry"), m_inTransaction);
        writeRow(entry, matched);
        savepoint->release();
        ++m_imported;
        return matched.isNull() ? Outcome::Added : Outcome::Updated;
    } catch (const std::exception&) {
        const ErrorInfo caught = caughtError();
        if (savepoint)
            savepoint->undo();
        reject(entry.caption, entry.origin, caught.description);
        return Outcome::Failed;
    }
}

QVariant ImportRun::writeRow(const ImportEntry& entry, const QVariant& matchedKey)
{
    if (!matchedKey.isNull()) {
        const Texts& stored = m_index->rows.at(matchedKey);
        ContactFields written = entry.written;
        // The number was found inside a longer one: the digits it lacks stay.
        if (m_mode == CompareMode::Number && stored[Number1Field].size() > Index::comparedNumber(entry).size())
            written.reset(Number1Field);
        Texts texts = stored;
        for (int field = 0; field < ContactFieldCount; ++field) {
            if (written.test(field))
                texts[field] = entry.row.texts[field];
        }
        m_table.update(matchedKey, entry.row, entry.picture, written);
        m_index->remove(matchedKey);
        m_index->add(matchedKey, texts);
        return matchedKey;
    }
    const QVariant key = m_table.insert(entry.row, entry.picture,
                                        m_mode == CompareMode::Key ? std::make_optional<QVariant>(entry.key) : std::nullopt,
                                        entry.written);
    m_index->add(key, entry.row.texts);
    return key;
}

void ImportRun::reject(const QString& caption, const QString& origin, const QString& reason)
{
    ++m_errorCount;
    if (m_rejected.size() >= MaxListedRejections)
        return;
    m_rejected.append({caption, origin, reason});
    QStringList parts{caption, origin, reason};
    parts.removeAll(QString()); // an entry not named yet: no second blank
    LogToProtocolFile(translated(QStringLiteral("Error occured importing: %s"), {parts.join(u' ')}));
}

void ImportRun::rejectUnlisted(int count)
{
    m_errorCount += std::max(count, 0);
}

void ImportRun::commit()
{
    logUnlistedRejections();
    endTransaction(true);
}

void ImportRun::rollback()
{
    logUnlistedRejections();
    endTransaction(false);
}

QString ImportRun::unlistedRejectionsText() const
{
    const int unlisted = m_errorCount - int(m_rejected.size());
    return unlisted > 0 ? translated(QStringLiteral("… and %s more"), {QString::number(unlisted)}) : QString();
}

void ImportRun::logUnlistedRejections() const
{
    if (const QString more = unlistedRejectionsText(); !more.isEmpty())
        LogToProtocolFile(more);
}

void ImportRun::endTransaction(bool keep)
{
    std::optional<QSqlError> failure;
    if (m_inTransaction) {
        m_inTransaction = false;
        if (!(keep ? m_db.commit() : m_db.rollback())) {
            failure = m_db.lastError();
            // A commit that failed leaves the transaction to undo.
            if (keep)
                m_db.rollback();
        }
    }
    m_longWrite.reset();
    if (failure)
        throwSqlError(*failure);
}

QString ImportRun::resultText() const
{
    if (m_errorCount == 0)
        return translated(QStringLiteral("%s contacts imported"), {QString::number(m_imported)});
    return translated(QStringLiteral("%s contacts imported. %s Errors occured."),
                      {QString::number(m_imported), QString::number(m_errorCount)});
}

QString ImportRun::details() const
{
    QStringList lines;
    for (const RejectedEntry& entry : m_rejected) {
        QString where = entry.caption.trimmed().isEmpty() ? entry.origin : entry.caption;
        if (where != entry.origin && !entry.origin.isEmpty())
            where += QStringLiteral(" (") + entry.origin + u')';
        lines.append(where + QStringLiteral(": ") + flattenLineBreaks(entry.reason.trimmed()));
    }
    if (const QString more = unlistedRejectionsText(); !more.isEmpty())
        lines.append(more);
    return lines.join(u'\n');
}

} // namespace kestrin::contacts
