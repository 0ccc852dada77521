#include "CurrentContactMapping.h"
#include "FileIdentity.h"

#include "platform/registry/Registry.h"

#include <QFile>

#include <sqlite3.h>

#include <optional>

namespace kestrin {

namespace {

// A read-only connection to the settings file that only asks PRAGMA data_version, which
// changes whenever another connection commits to the file.
class SettingsFileWatch {
public:
    ~SettingsFileWatch() { close(); }

    // A stamp that differs from the last one whenever the file may have changed; nullopt when
    // the file cannot be watched (then every call counts as a change).
    std::optional<std::pair<quint64, qint64>> stamp(const QString& path)
    {
        const std::optional<FileIdentity> identity = fileIdentity(path);
        if (!identity) {
            close();
            return std::nullopt;
        }
        if (path != m_path || *identity != m_identity) {
            close();
            if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
                || sqlite3_prepare_v3(m_db, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &m_version, nullptr)
                    != SQLITE_OK) {
                close();
                return std::nullopt;
            }
            m_path = path;
            m_identity = *identity;
            ++m_opened;
        }
        const bool read = sqlite3_step(m_version) == SQLITE_ROW;
        const qint64 version = read ? sqlite3_column_int64(m_version, 0) : -1;
        sqlite3_reset(m_version);
        if (!read)
            return std::nullopt;
        return std::pair(m_opened, version);
    }

private:
    void close()
    {
        sqlite3_finalize(m_version);
        m_version = nullptr;
        sqlite3_close(m_db);
        m_db = nullptr;
        m_path.clear();
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_version = nullptr;
    QString m_path;
    FileIdentity m_identity;
    quint64 m_opened = 0; // a new connection's versions say nothing about the last one's
};

} // namespace

const ContactTableMapping& currentContactTableMapping()
{
    static SettingsFileWatch watch;
    static std::optional<std::pair<quint64, qint64>> readAt;
    static ContactTableMapping mapping;
    static bool valid = false;

    // The stamp is taken before the read: a write during the read shows at the next call.
    const auto now = watch.stamp(registry::userHivePath());
    if (!valid || !now || now != readAt) {
        mapping = ContactTableMapping::read();
        readAt = now;
        valid = true;
    }
    return mapping;
}

} // namespace kestrin
