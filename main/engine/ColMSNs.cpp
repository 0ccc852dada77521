/*
 * Holds the MSN entries that decide which caller-ID server clients are told of which number, keeps
 * them as subkeys of the current user's MSN settings section, and answers the matching questions.
 * Load rebuilds the list from the stored subkeys and adds a wildcard default entry when none is
 * stored. Save deletes every stored subkey before writing the current entries back.
 * ClientGetsNotification lets a client through when any entry both covers the number and names the
 * client, where "*" matches everything on either side.
 */
#include "ColMSNs.h"

#include "common/Component.h"
#include "common/Settings.h"
#include "platform/registry/Registry.h"

#include <QHostAddress>
#include <QStringList>

#include <algorithm>

namespace kestrin {

namespace {

const QString MSNsSection = QStringLiteral("Options\\MSNs");
const QString Wildcard = QStringLiteral("*");
const QString DefaultEntryPhrase = QStringLiteral("(default)");
// The default entry's name in each language of the language data; names ignore case.
const QStringList DefaultEntryNames{DefaultEntryPhrase, QStringLiteral("(standaard)"), QStringLiteral("(par défaut)"),
                                    QStringLiteral("(Standard)"), QStringLiteral("(predeterminado)")};

QString entrySection(const QString& name)
{
    return MSNsSection + u'\\' + name;
}

// The elements of a ";"-list, each trimmed and in lower case.
QStringList listElements(const QString& list)
{
    // Empty elements are kept: "a; B;" gives "a", "b" and "".
    QStringList elements = list.split(u';');
    for (QString& element : elements)
        element = element.trimmed().toLower();
    return elements;
}

bool coversNumber(const CMSN& entry, const QString& number)
{
    // Only the whole trimmed field "*" is a wildcard; a "*" inside a list is compared as ordinary
    // text.
    if (entry.MSN.trimmed() == Wildcard)
        return true;
    // The number is trimmed and lowered too, so the comparison ignores case and surrounding
    // spaces.
    return listElements(entry.MSN).contains(number.trimmed().toLower());
}

// A host name is whatever the client claims, so an element that is an address names the peer's
// own address only. Empty elements and empty names match nothing.
bool letsThrough(const CMSN& entry, const QString& hostName, const QString& address)
{
    // Unlike the MSN field, this field must be exactly "*", untrimmed, to match every client.
    if (entry.Clients == Wildcard)
        return true;
    const QString claimed = hostName.trimmed().toLower();
    const QHostAddress peer(address.trimmed());
    const QStringList clients = listElements(entry.Clients);
    return std::any_of(clients.cbegin(), clients.cend(), [&](const QString& element) {
        QHostAddress named;
        // TolerantConversion lets an IPv4 element match the peer's IPv4-mapped IPv6 form; an
        // address element is never compared with the host name.
        if (named.setAddress(element))
            return !peer.isNull() && named.isEqual(peer, QHostAddress::TolerantConversion);
        return !element.isEmpty() && element == claimed;
    });
}

} // namespace

CMSN& ColMSNs::Add(const QString& name)
{
    // The new entry starts with empty MSN and Clients fields, so it matches nothing until they are
    // filled.
    return AddItem(CMSN{name, QString(), QString()});
}

CMSN& ColMSNs::AddItem(const CMSN& entry)
{
    // Returns a reference to the stored copy, so callers fill in the listed entry, not their
    // argument.
    m_entries.Add(entry.Name, entry);
    return m_entries.Item(entry.Name);
}

void ColMSNs::Remove(qsizetype position)
{
    // Positions are 1-based; an out-of-range position is ignored.
    if (position >= 1 && position <= m_entries.Count())
        m_entries.Remove(position);
}

void ColMSNs::Remove(const QString& name)
{
    if (m_entries.contains(name))
        m_entries.Remove(name);
}

void ColMSNs::Load()
{
    Clear();
    // The enumeration's first element is skipped; a repeated subkey name is loaded once, from its
    // first occurrence.
    const QStringList names =
        registry::RegEnumKeys(registry::Root::CurrentUser, sectionKeyPath(MSNsSection)).mid(1);
    for (const QString& name : names) {
        if (m_entries.contains(name))
            continue;
        CMSN& entry = Add(name);
        entry.MSN = userText(entrySection(name), QStringLiteral("MSN"));
        entry.Clients = userText(entrySection(name), QStringLiteral("Clients"));
    }
    // An empty store still yields one entry, named in the current language, that matches every
    // number and every client.
    if (m_entries.Count() == 0)
        AddItem(CMSN{translated(DefaultEntryPhrase), Wildcard, Wildcard});
}

void ColMSNs::Save() const
{
    const QString path = sectionKeyPath(MSNsSection);
    // Every stored subkey is deleted first, so entries removed or renamed in memory do not
    // survive; entries with an empty name are then not written.
    const QStringList stored = registry::RegEnumKeys(registry::Root::CurrentUser, path).mid(1);
    for (const QString& name : stored)
        registry::RegDeleteKey(registry::Root::CurrentUser, path, name);
    for (const CMSN& entry : m_entries.items()) {
        if (entry.Name.isEmpty())
            continue;
        SaveUserSetting(entrySection(entry.Name), QStringLiteral("MSN"), entry.MSN);
        SaveUserSetting(entrySection(entry.Name), QStringLiteral("Clients"), entry.Clients);
    }
}

CMSN ColMSNs::FindMSN(const QString& number, const QString& clientAddress) const
{
    // An exact, untrimmed match on the whole MSN field; without one, the result uses number as
    // both Name and MSN, puts clientAddress in Clients, and is not added to the list.
    for (const CMSN& entry : m_entries.items()) {
        if (entry.MSN == number)
            return entry;
    }
    return CMSN{number, number, clientAddress};
}

bool ColMSNs::ClientGetsNotification(const QString& number, const QString& hostName, const QString& address) const
{
    const QList<CMSN> entries = m_entries.items();
    // With entries "123"/"pc1" and the default "*"/"*", every client hears of every number through
    // the default entry.
    return std::any_of(entries.cbegin(), entries.cend(), [&](const CMSN& entry) {
        return coversNumber(entry, number) && letsThrough(entry, hostName, address);
    });
}

bool isDefaultEntryName(const QString& name)
{
    // Accepts each listed built-in name and the current translation, all ignoring case, so a
    // default entry stored under another language is still recognised.
    return DefaultEntryNames.contains(name, Qt::CaseInsensitive)
        || name.compare(translated(DefaultEntryPhrase), Qt::CaseInsensitive) == 0;
}

} // namespace kestrin
