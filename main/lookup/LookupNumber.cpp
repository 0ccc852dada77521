/*
 * Names a telephone number from the chosen contact source, then, when that names nobody and
 * reverse lookup is switched on, from the host's reverse-lookup plug-ins. For the database source,
 * the shared number index answers first. Otherwise, a query with one LIKE per mapped number column
 * collects candidate rows, and chooseContactMatch picks the winner. reportContact and
 * takeReverseAnswer write into the one LookupResult. The contacts connection is closed after the
 * contact-source step unless that step threw. The three entry points differ only in whether the
 * reverse lookup is asked, and whether at once or later.
 */
#include "LookupNumber.h"

#include "ContactTableMapping.h"
#include "ContactNumberIndex.h"
#include "CurrentContactMapping.h"
#include "NumberMatching.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/OwnedFile.h"
#include "common/TextHelpers.h"
#include "common/sql/CheckedTable.h"
#include "platform/database/DatabaseConnection.h"

#include <QSqlQuery>
#include <QVariant>

namespace kestrin {

namespace {

// AskReverse: the contact source named nobody, so the reverse lookup may be tried. Done: the
// branch ended, either with a hit or with a failure already raised.
enum class BranchEnd { AskReverse, Done };

// The fields of a candidate row besides its numbers.
struct ContactFields {
    QVariant key;
    QString firstName;
    QString lastName;
    QString extra;
    QVariant picture; // selected with the candidates only when there is no key column
};

// The filter query over the mapped columns, each column checked against the schema. The
// pattern is bound once for every number column.
struct CandidateQuery {
    QString sql;
    int patternBindings = 0;
    // Every *At field is a position in the SELECT list. -1 marks a field the mapping leaves empty,
    // so no column is selected for it and textAt gives "".
    int keyAt = -1;
    int firstNameAt = -1;
    int lastNameAt = -1;
    int extraAt = -1;
    int pictureAt = -1;
    // Filled entry by entry by buildCandidateQuery, with -1 for each unmapped number column.
    std::array<int, ContactTableMapping::NumberCount> numberAt;
};

CandidateQuery buildCandidateQuery(const CheckedTable& table, const ContactTableMapping& mapping)
{
    CandidateQuery query;
    QStringList select;
    QStringList conditions;
    // Mapped columns take consecutive SELECT positions in call order. With PrimKey and LastName
    // mapped but FirstName empty, keyAt is 0, firstNameAt is -1 and lastNameAt is 1.
    const auto add = [&](const QString& column, int& at) {
        at = -1;
        if (column.isEmpty())
            return;
        at = int(select.size());
        select.append(table.quotedColumn(column));
    };
    add(mapping.PrimKey, query.keyAt);
    add(mapping.FirstName, query.firstNameAt);
    add(mapping.LastName, query.lastNameAt);
    add(mapping.ExtraField, query.extraAt);
    // The picture travels with the candidates only when no key column exists to fetch it by later.
    // With a key, pictureByKey reads just the winner's picture, so the pictures of losing rows are
    // never loaded.
    add(mapping.PrimKey.isEmpty() ? mapping.Picture : QString(), query.pictureAt);
    for (int i = 0; i < ContactTableMapping::NumberCount; ++i) {
        add(mapping.Number[i], query.numberAt[i]);
        // select.last() is the number column just added, so each mapped number column gets its own
        // LIKE condition.
        if (query.numberAt[i] >= 0)
            conditions.append(select.last() + QStringLiteral(" LIKE ?"));
    }
    // With no number column mapped, the WHERE clause would be empty, so the mapping is refused
    // instead.
    if (conditions.isEmpty())
        throw Error(-1, translated(QStringLiteral("No number column of the contacts table is mapped.")));
    // Each condition has one placeholder. With Number1 and Number3 mapped, the query ends "WHERE
    // n1 LIKE ? OR n3 LIKE ?", and the caller binds the pattern twice.
    query.patternBindings = int(conditions.size());
    query.sql = QStringLiteral("SELECT ") + select.join(u',') + QStringLiteral(" FROM ") + table.quotedName()
        + QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" OR "));
    return query;
}

QString textAt(const QSqlQuery& query, int at)
{
    // A NULL value also reads as "", because a null QVariant converts to an empty string.
    return at < 0 ? QString() : query.value(at).toString();
}

// A key column given: the key; else the key made of the names.
QString keyText(const ContactFields& fields, bool hasKeyColumn)
{
    if (hasKeyColumn)
        return fields.key.toString();
    // Without a key column, the names joined by commas act as the key, and chooseContactMatch
    // breaks ties on that text. For example, "Ann", "Lee" and no extra give "Ann,Lee,".
    return fields.firstName + u',' + fields.lastName + u',' + fields.extra;
}

// The winner's picture, read by its key. Failures give no picture.
QVariant pictureByKey(const QSqlDatabase& db, const CheckedTable& table, const ContactTableMapping& mapping,
                      const QVariant& key)
{
    // A null key could not match with "=" in SQL, so no query is run.
    if (key.isNull())
        return {};
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT ") + table.quotedColumn(mapping.Picture) + QStringLiteral(" FROM ")
                       + table.quotedName() + QStringLiteral(" WHERE ") + table.quotedColumn(mapping.PrimKey)
                       + QStringLiteral(" = ?")))
        return {};
    query.addBindValue(key);
    if (!query.exec() || !query.next())
        return {};
    return query.value(0);
}

// A new temporary file holding the picture; null and no file left when there are no bytes.
std::shared_ptr<OwnedFile> savePicture(const QVariant& picture)
{
    if (picture.isNull())
        return {};
    // When writing fails, returning null drops the only holder of file. By LookupResult's rule,
    // the file then goes with it.
    auto file = std::make_shared<OwnedFile>(MakeTempFileName(QStringLiteral("tmp")));
    if (file->path().isEmpty() || !SaveFieldToFile(picture, file->path()))
        return {};
    return file;
}

BranchEnd reportContact(const ContactHit& hit, LookupHost& host, LookupResult& result)
{
    result.number = hit.number;
    result.guid = hit.key;
    result.extra = hit.extra;
    result.imageFileOwner = savePicture(hit.picture);
    // imageFile is taken from the owner, so it names a file only when one was actually written.
    result.imageFile = result.imageFileOwner ? result.imageFileOwner->path() : QString();
    // An empty first name gives the last name alone, with no leading space: "" and "Lee" give
    // "Lee", while "Ann" and "Lee" give "Ann Lee".
    result.name = hit.firstName.isEmpty() ? hit.lastName : hit.firstName + u' ' + hit.lastName;
    result.found = trapErrors(QString(), [&] {
        host.LogStr(translated(QStringLiteral("Found contact in Database for %s: %s"), {result.number, result.name}));
    });
    return BranchEnd::Done;
}

BranchEnd lookupInDatabase(const QString& pureNumber, LookupHost& host, LookupResult& result)
{
    // The mapping is read again only when the user settings file has changed since the last call.
    const ContactTableMapping& mapping = currentContactTableMapping();
    // An SQLite source answers from its suffix index; others, and faults, take the plain query.
    if (const auto indexed = ContactNumberIndex::shared().find(mapping, contactSearchPattern(pureNumber)))
        return *indexed ? reportContact(**indexed, host, result) : BranchEnd::AskReverse;
    // Reached only when the index gave no answer at all. An index answer without a hit has already
    // returned AskReverse.
    DatabaseConnection& connection = host.ContactsConnection();
    if (connection.State() != DatabaseConnection::adStateOpen) {
        // With no connect string there is nothing to open, so the number counts as unknown to the
        // database and reverse lookup may follow.
        if (mapping.ConnectString.isEmpty())
            return BranchEnd::AskReverse;
        try {
            connection.Open(mapping.ConnectString);
        } catch (const Error& e) {
            // The description is the driver's text with any password masked; never the
            // connection text itself.
            RaiseError(translated(QStringLiteral("Unable to open database: ") + e.info().description));
            // Done rather than AskReverse: the failure has been raised, so no reverse lookup
            // follows it.
            return BranchEnd::Done;
        }
    }

    const QSqlDatabase db = connection.database();
    const QString pattern = contactSearchPattern(pureNumber);
    // A table or column the schema lacks throws Error from here or from quotedColumn. The
    // connection then stays open, because the caller's close step is skipped.
    const CheckedTable table(db, mapping.DBTable);
    if (!mapping.Picture.isEmpty())
        table.quotedColumn(mapping.Picture); // a missing picture column is a mapping fault too
    const CandidateQuery candidateQuery = buildCandidateQuery(table, mapping);

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(candidateQuery.sql))
        throwSqlError(query.lastError());
    // The same pattern is bound once for each number column's LIKE.
    for (int i = 0; i < candidateQuery.patternBindings; ++i)
        query.addBindValue(pattern);
    if (!query.exec())
        throwSqlError(query.lastError());

    const bool hasKeyColumn = candidateQuery.keyAt >= 0;
    QList<MatchCandidate> candidates;
    QList<ContactFields> fields;
    // Two parallel lists are filled at the same index, so match->row addresses both the candidate
    // and its fields.
    while (query.next()) {
        ContactFields row;
        if (hasKeyColumn)
            row.key = query.value(candidateQuery.keyAt);
        row.firstName = textAt(query, candidateQuery.firstNameAt);
        row.lastName = textAt(query, candidateQuery.lastNameAt);
        row.extra = textAt(query, candidateQuery.extraAt);
        if (candidateQuery.pictureAt >= 0)
            row.picture = query.value(candidateQuery.pictureAt);
        MatchCandidate candidate;
        candidate.key = keyText(row, hasKeyColumn);
        for (int i = 0; i < ContactTableMapping::NumberCount; ++i)
            candidate.numbers[i] = textAt(query, candidateQuery.numberAt[i]);
        candidates.append(candidate);
        fields.append(row);
    }
    // next() also returns false on a failure, not just after the last row. Only this check tells
    // the two apart.
    if (query.lastError().isValid())
        throwSqlError(query.lastError());

    const std::optional<ContactMatch> match = chooseContactMatch(candidates, pattern);
    if (!match)
        return BranchEnd::AskReverse;

    const ContactFields& contact = fields[match->row];
    // The number reported is the stored text of the accepting column, so result.number becomes the
    // number as the table writes it.
    ContactHit hit{candidates[match->row].key, candidates[match->row].numbers[match->column], contact.firstName,
                   contact.lastName, contact.extra, {}};
    if (!mapping.Picture.isEmpty())
        hit.picture = hasKeyColumn ? pictureByKey(db, table, mapping, contact.key) : contact.picture;
    return reportContact(hit, host, result);
}

sdk::ReverseLookupTexts reverseLookupTexts(const LookupResult& result)
{
    return {result.number, result.name, result.imageFile, result.extra};
}

// The reverse lookup's answer taken into result: a hit when it answered with some text. A
// failure of the contact source or of the directories stands unless the answer named the number.
void takeReverseAnswer(bool answered, const sdk::ReverseLookupTexts& texts, bool failed, LookupHost& host,
                       LookupResult& result)
{
    // All four texts are taken as the plug-in left them, even without a hit, so a rewritten number
    // is kept.
    result.number = texts.sNumber;
    result.name = texts.sName;
    result.imageFile = texts.sImage;
    result.extra = texts.sExtra;
    // An answer counts as a hit only if the name, extra or image is non-empty. An answer that only
    // rewrote the number is not a hit.
    result.found = answered && !(result.name.isEmpty() && result.extra.isEmpty() && result.imageFile.isEmpty());
    // A failure set earlier by the contact source is kept, and the directory's failure is added. A
    // hit clears both.
    result.failed = !result.found && (result.failed || failed);
    if (!result.found)
        return;
    host.LogStr(translated(QStringLiteral("Found contact by reverse lookup for %s: %s"),
                           {result.number, (result.name + u' ' + result.extra).trimmed()}));
}

void closeQuietly(DatabaseConnection& connection)
{
    try {
        // Errors while closing are swallowed here, so a lookup that found a contact is not turned
        // into a failure.
        if (connection.State() == DatabaseConnection::adStateOpen)
            connection.Close();
    } catch (...) {
        // Closing is best effort; the next lookup opens it again.
    }
}

// The contact source's step; true when the reverse lookup is to be asked.
bool lookupInContactSource(const QString& number, LookupHost& host, LookupResult& result)
{
    result.number = number;
    const int source = host.contactSource();
    // An empty pure number means nothing to search. askReverse then stays true, and the reverse
    // lookup decides.
    const QString pureNumber = PureTelNumber(number);
    bool askReverse = true;
    if (!pureNumber.isEmpty()) {
        if (source == DatabaseContactSource) {
            askReverse = lookupInDatabase(pureNumber, host, result) == BranchEnd::AskReverse;
        } else if (source == OutlookContactSource) {
            result.found = host.lookupInOutlook(pureNumber, result);
            askReverse = !result.found;
        }
    }
    // Reached after a hit, a miss or an empty number alike. If lookupInDatabase threw, the
    // exception passes over this line and the connection stays open.
    if (source == DatabaseContactSource)
        closeQuietly(host.ContactsConnection());
    return askReverse && host.reverseLookupEnabled();
}

} // namespace

LookupResult LookupNumber(const QString& number, LookupHost& host)
{
    LookupResult result;
    if (lookupInContactSource(number, host, result)) {
        sdk::ReverseLookupTexts texts = reverseLookupTexts(result);
        // The plug-in may rewrite the texts in place. failed is passed as false because this
        // synchronous call reports no failure of its own.
        const bool answered = host.QueryReversePlugin(texts.sNumber, texts.sName, texts.sImage, texts.sExtra);
        takeReverseAnswer(answered, texts, false, host, result);
    }
    return result;
}

LookupResult LookupNumberKnown(const QString& number, LookupHost& host)
{
    LookupResult result;
    // The return value is ignored, so the reverse lookup is never asked.
    lookupInContactSource(number, host, result);
    return result;
}

void LookupNumberLater(const QString& number, LookupHost& host, std::function<void(const LookupResult&)> done)
{
    LookupResult result;
    if (!lookupInContactSource(number, host, result)) {
        done(result);
        return;
    }
    // result is captured by copy and outlives this call. host is captured by reference and must
    // outlive the callback.
    host.QueryReversePluginLater(
        reverseLookupTexts(result),
        [&host, result, done = std::move(done)](bool answered, const sdk::ReverseLookupTexts& texts,
                                                bool failed) mutable {
            takeReverseAnswer(answered, texts, failed, host, result);
            done(result);
        });
}

void prepareNumberLookup(int contactSource)
{
    // Other sources have no index to build, so this does nothing for them.
    if (contactSource == DatabaseContactSource)
        ContactNumberIndex::shared().prepare(currentContactTableMapping());
}

} // namespace kestrin
