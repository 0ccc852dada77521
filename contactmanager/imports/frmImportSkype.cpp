/*
 * Imports the friends of a running chat client into the contacts table, using each friend's
 * cleaned handle as the entry key. loadSource attaches to the client and separates a broken
 * attach, a missing client and a client that is not online. prepareRun stores the friend list, the
 * gateway suffix, the column sizes of the cut fields and a temporary avatar file name.
 * importEntries uses all of these, so prepareRun must run first. Each friend is skipped, rejected
 * or written, with its avatar fetched by a client command and polling for the file.
 */
#include "frmImportSkype.h"

#include "contactmanager/core/ContactPicture.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/sql/CheckedTable.h"
#include "common/sql/ColumnSizes.h"
#include "platform/database/SqlValues.h"
#include "platform/vcard/CardNames.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

namespace kestrin::contacts {

namespace {

ImportWindowTraits skypeTraits()
{
    ImportWindowTraits traits;
    traits.objectName = QStringLiteral("frmImportSkype");
    traits.caption = QStringLiteral("Import contacts from Skype");
    traits.supportTopic = QStringLiteral("import_Skype");
    traits.autoImportLogText = QStringLiteral("%s contacts imported in auto-import-mode from Skype");
    traits.hasCompare = false;
    traits.emptyFirstUnchecksUpdate = true;
    return traits;
}

// The columns cut to their defined size; names and key are written whole.
constexpr int CutFields[] = {ExtraInfoField, Number1Field, Number1Field + 1, Number1Field + 2, Number1Field + 3};

} // namespace

// The first word becomes the first name and the rest the last name: "Anna Maria Berg" gives "Anna"
// and "Maria Berg". An empty full name becomes " jb77", giving "" and "jb77". A one-word name
// gives an empty last name.
std::pair<QString, QString> splitFriendName(const QString& fullName, const QString& handle)
{
    const QString display = fullName.isEmpty() ? u' ' + handle : fullName;
    const QString first = display.section(u' ', 0, 0);
    return {first, display.mid(first.size() + 1)};
}

frmImportSkype::frmImportSkype(QSqlDatabase db, bool autoImport, QWidget* owner)
    : ImportDialog(std::move(db), autoImport, skypeTraits(), owner)
{
}

frmImportSkype::~frmImportSkype() = default;

ImportDialog::SourceState frmImportSkype::loadSource()
{
    m_client = skype::createChatClient();
    const skype::AttachResult attached = m_client->attach(skype::ImportProtocol, true);
    if (attached.outcome == skype::AttachResult::Outcome::Broken) {
        const ErrorInfo reason{-1, attached.description, {}, 0};
        RaiseError(translated(QStringLiteral("Unable to read the Skype® friends list")), &reason);
        return SourceState::Unreadable;
    }
    const QString notFound = translated(QStringLiteral("Skype® not found on this computer"));
    // A missing client is reported only in an auto-import; an attached client that is offline is
    // always reported.
    if (!attached.attached()) {
        // A client that is not there closes the window without a word; an unattended run says so.
        if (autoImport())
            RaiseError(notFound);
        return SourceState::Missing;
    }
    if (m_client->connectionStatus() != skype::StatusOnline) {
        RaiseError(notFound);
        return SourceState::Missing;
    }
    loadOptions();
    return SourceState::Ready;
}

int frmImportSkype::prepareRun()
{
    m_friends = m_client->friends();
    m_gatewaySuffix = skype::chatGatewaySuffix();
    const ContactTableMapping mapping = ContactTableMapping::read();
    const QHash<QString, int> sizes = textColumnSizes(CheckedTable(database(), mapping.DBTable));
    // Every field starts at -1 and only CutFields are looked up by lower-cased column name. A cut
    // field whose column is not found also stays at -1.
    m_fieldSizes.fill(-1);
    for (const int field : CutFields)
        m_fieldSizes[field] = sizes.value(columnOf(mapping, field).toLower(), -1);
    m_avatarFile = MakeTempFileName(QStringLiteral("bmp"));
    // Failing here stops the run with error 75 before any friend is read.
    if (m_avatarFile.isEmpty())
        throw Error(75, QStringLiteral("No temporary file for avatars"));
    return int(m_friends.size());
}

void frmImportSkype::importEntries()
{
    ImportSkypeFriends();
    QFile::remove(m_avatarFile);
}

void frmImportSkype::ImportSkypeFriends()
{
    for (qsizetype i = 0; i < m_friends.size(); ++i) {
        const skype::Friend& user = m_friends.at(i);
        // What is shown and written; the client is asked by the handle as it gave it.
        const QString handle = vcard::cleanName(user.handle);
        // Unlike the mail client import, a confirmed escape or a refused display ends the whole
        // run, not just part of it.
        if (escapeConfirmed() || !showEntry(handle))
            break;
        if (passedOver(user))
            continue;
        const QString origin = QStringLiteral("friends.json [%1]").arg(i);
        if (!user.problem.isEmpty()) {
            run().reject(handle, origin, user.problem);
            continue;
        }
        if (handle.isEmpty()) {
            run().reject(handle, origin, translated(QStringLiteral("The friend has no Skype® name")));
            continue;
        }
        ImportEntry entry = entryOf(user, handle, origin);
        const std::optional<QByteArray> avatar = fetchAvatar(user.handle);
        if (!avatar)
            break;
        entry.picture = *avatar;
        run().write(entry);
    }
}

// A friend with a problem is never passed over, so it reaches the rejection. A friend whose handle
// is empty but who has a phone number is not passed over either, and is rejected for having no
// name.
bool frmImportSkype::passedOver(const skype::Friend& user) const
{
    if (!user.problem.isEmpty())
        return false;
    if (!m_gatewaySuffix.isEmpty() && user.handle.contains(m_gatewaySuffix))
        return true;
    return user.handle.isEmpty() && user.phoneHome.isEmpty() && user.phoneOffice.isEmpty()
        && user.phoneMobile.isEmpty();
}

ImportEntry frmImportSkype::entryOf(const skype::Friend& user, const QString& handle, const QString& origin) const
{
    using vcard::cleanName;
    ImportEntry entry;
    entry.caption = handle;
    entry.origin = origin;
    entry.key = handle;
    // The client has no fifth number.
    entry.written.reset(Number5Field);
    const auto [first, last] = splitFriendName(cleanName(user.fullName), handle);
    auto& texts = entry.row.texts;
    texts[FirstNameField] = first;
    texts[LastNameField] = last;
    texts[ExtraInfoField] = cleanName(user.country);
    texts[Number1Field] = cleanName(user.phoneHome);
    texts[Number1Field + 1] = cleanName(user.phoneOffice);
    texts[Number1Field + 2] = cleanName(user.phoneMobile);
    // The fourth number slot holds the handle.
    texts[Number1Field + 3] = handle;
    for (qsizetype field = 0; field < ContactFieldCount; ++field)
        texts[field] = cutToColumnSize(texts[field], m_fieldSizes[field]);
    return entry;
}

std::optional<QByteArray> frmImportSkype::fetchAvatar(const QString& handle)
{
    // The stale file is removed first, so the file's existence shows the answer to this request.
    QFile::remove(m_avatarFile);
    m_client->send(QStringLiteral("GET USER ") + handle + QStringLiteral(" AVATAR 1 ") + m_avatarFile);
    for (int waited = 0; !QFileInfo::exists(m_avatarFile) && waited < AvatarChecks; ++waited)
        if (!waitOneCheck())
            return std::nullopt;
    // A file that never appeared has size 0, so a timeout empties the picture. nullopt is returned
    // only when the run was stopped while waiting.
    if (QFileInfo(m_avatarFile).size() <= 0)
        return QByteArray();
    const QByteArray stored = storedPictureBytes(QImage(m_avatarFile));
    QFile::remove(m_avatarFile);
    // An unreadable image gives a null array, which empties the stored picture.
    return stored.isEmpty() ? QByteArray() : stored;
}

bool frmImportSkype::waitOneCheck()
{
    // A local event loop runs for one interval, so the window and the client's events are handled
    // while waiting. The result tells the caller whether the run may go on.
    QEventLoop loop;
    QTimer::singleShot(m_avatarCheckMs, &loop, &QEventLoop::quit);
    loop.exec();
    return running() && !stopRequested();
}

} // namespace kestrin::contacts
