/*
 * Redirects the program's hives, state, data and runtime folders into a temporary folder for the
 * life of the object, reopening the registry so it reads the new paths. The constructor saves
 * every variable it touches; the destructor detaches the recording backend, restores each variable
 * and reopens the hives at the restored paths.
 */
#include "TestEnvironment.h"

#include "common/Component.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

namespace kestrin::testing {

namespace {
// Every variable the constructor sets or removes, saved first so the destructor can put it back.
const char* const isolatedVariables[] = {
    "KESTRIN_USER_HIVE", "KESTRIN_MACHINE_HIVE", "KESTRIN_STATE_DIR", "KESTRIN_DATA_HOME",
    "KESTRIN_MACHINE_HIVE_READONLY", "XDG_RUNTIME_DIR",
};
}

TestEnvironment::TestEnvironment()
    : m_boxes(std::make_shared<RecordingMessageBoxes>())
{
    for (const char* name : isolatedVariables)
        m_saved.append({name, qgetenv(name)});
    // Like a real XDG runtime folder: only its owner may enter it.
    QDir(m_dir.path()).mkpath("runtime");
    // Owner-only access (0700), as a runtime folder needs.
    QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("KESTRIN_USER_HIVE", path("user.hive").toUtf8());
    qputenv("KESTRIN_MACHINE_HIVE", path("machine.hive").toUtf8());
    qputenv("KESTRIN_STATE_DIR", path("state").toUtf8());
    qputenv("KESTRIN_DATA_HOME", path("data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", path("runtime").toUtf8());
    qunsetenv("KESTRIN_MACHINE_HIVE_READONLY");
    // Only after every variable is set, so the hives open at the private paths.
    registry::reopenHives();
    component().debugMode = false;
    component().logMode = false;
    component().mainLogSink = nullptr;
    setMessageBoxBackend(m_boxes);
}

TestEnvironment::~TestEnvironment()
{
    setMessageBoxBackend(nullptr);
    component().mainLogSink = nullptr;
    for (const auto& [name, value] : m_saved) {
        // qgetenv gives a null array for an unset variable, so one that was absent is unset again,
        // not left set empty.
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    registry::reopenHives();
}

QStringList TestEnvironment::childEnvironment() const
{
    // The constructor changed this process's own environment, so its current environment already
    // carries the private paths.
    return QProcessEnvironment::systemEnvironment().toStringList();
}

QString TestEnvironment::binary(const QString& name)
{
    return qEnvironmentVariable("KESTRIN_BIN_DIR") + "/" + name;
}

} // namespace kestrin::testing
