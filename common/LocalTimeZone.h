#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <optional>

namespace kestrin {

// Without TZ, the C library checks the system's zone file with a stat() each time the local
// time is read: a handful of times in every call's handling. Pointing TZ at that file makes it
// read the file once; this follows a later change of the file (a zone set while the program
// runs). A TZ the user set is left alone.
class LocalTimeZone : public QObject {
    Q_OBJECT
public:
    explicit LocalTimeZone(const QString& zoneFile = QStringLiteral("/etc/localtime"), QObject* parent = nullptr);

private:
    struct Stamp {
        QString target;
        qint64 inode = 0;
        qint64 modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> stampOf(const QString& file);
    void followChange(bool fileChanged);
    void watchFile();
    void pin();

    QString m_file;
    QFileSystemWatcher m_watcher;
    std::optional<Stamp> m_stamp;
    bool m_alternateSpelling = false;
};

} // namespace kestrin
