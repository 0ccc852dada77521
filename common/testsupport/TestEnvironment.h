#pragma once

#include "common/MessageBox.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kestrin::testing {

// A private world for one test: fresh hives, log and data folders in a temporary folder, a
// recording message-box backend and quiet switches. Everything is undone on destruction.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();

    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    RecordingMessageBoxes& boxes() { return *m_boxes; }
    // The environment a child process needs to share this world.
    QStringList childEnvironment() const;
    // The built programs (bin/ of the build tree).
    static QString binary(const QString& name);

private:
    QTemporaryDir m_dir;
    std::shared_ptr<RecordingMessageBoxes> m_boxes;
    QList<QPair<QByteArray, QByteArray>> m_saved;
};

} // namespace kestrin::testing
