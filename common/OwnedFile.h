#pragma once

#include <QString>

#include <utility>

namespace kestrin {

// A file written for someone, removed when its owner goes: hold it by std::shared_ptr where
// several share it (a call and the windows showing it). An empty path owns nothing.
class OwnedFile {
public:
    explicit OwnedFile(QString path)
        : m_path(std::move(path))
    {
    }
    ~OwnedFile();
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;

    const QString& path() const { return m_path; }
    // Hands the file over to whoever takes the path: it is no longer removed.
    QString release() { return std::exchange(m_path, QString()); }

private:
    QString m_path;
};

} // namespace kestrin
