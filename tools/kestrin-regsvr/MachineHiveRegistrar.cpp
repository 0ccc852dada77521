/*
 * Serves as the callback object a component module's register or unregister entry calls once per
 * ProgID, writing or deleting that ProgID's registration key in the hive it was given. Separate
 * lists record which ProgIDs were attempted, which succeeded, the failures, and the keys left
 * alone because another module owns them. After the module returns, verify() reads the hive again
 * for every attempt, so it is meant to be called after all registerClass and unregisterClass
 * calls.
 */
#include "MachineHiveRegistrar.h"

#include "sdk/host/ComponentRegistration.h"

using namespace kestrin;

MachineHiveRegistrar::MachineHiveRegistrar(registry::Hive& hive, const QString& modulePath)
    : m_hive(hive)
    , m_modulePath(modulePath)
{
}

QString MachineHiveRegistrar::registeredLibrary(const QString& progId) const
{
    const auto value = m_hive.value(sdk::registrationKey(progId), QString::fromLatin1(sdk::LibraryValueName));
    // Only a RegSz value counts; a missing value or one of another type reads as an empty string.
    return value && value->type == registry::RegSz ? QString::fromUtf8(value->data) : QString();
}

bool MachineHiveRegistrar::registerClass(const QString& progId) noexcept
{
    if (!sdk::isProgId(progId)) {
        m_problems.append(QStringLiteral("refused \"%1\": not a ProgID").arg(progId));
        return false;
    }
    const registry::RawValue library{QString::fromLatin1(sdk::LibraryValueName), registry::RegSz,
                                     m_modulePath.toUtf8()};
    // Recorded before the write, so verify() also reads back a ProgID whose write failed.
    m_registered.append(progId);
    if (!m_hive.setValue(sdk::registrationKey(progId), library)) {
        m_problems.append(QStringLiteral("could not write %1").arg(sdk::registrationKey(progId)));
        return false;
    }
    m_done.append(progId);
    return true;
}

bool MachineHiveRegistrar::unregisterClass(const QString& progId) noexcept
{
    if (!sdk::isProgId(progId)) {
        m_problems.append(QStringLiteral("refused \"%1\": not a ProgID").arg(progId));
        return false;
    }
    const QString key = sdk::registrationKey(progId);
    // A key that is already absent counts as success but is not listed as done.
    if (!m_hive.keyExists(key))
        return true;
    const QString library = registeredLibrary(progId);
    // An empty library, meaning a missing or non-RegSz value, is treated as ours and removed.
    if (!library.isEmpty() && library != m_modulePath) {
        // Registered by another module since: not ours to remove.
        m_notes.append(QStringLiteral("left %1 alone: it names %2").arg(progId, library));
        return true;
    }
    // Recorded before the delete, so verify() checks it even if deleting failed.
    m_unregistered.append(progId);
    if (!m_hive.deleteTree(key)) {
        m_problems.append(QStringLiteral("could not delete %1").arg(key));
        return false;
    }
    m_done.append(progId);
    return true;
}

QStringList MachineHiveRegistrar::verify() const
{
    QStringList problems;
    for (const QString& progId : m_registered) {
        // For example, a key that now names another module path is reported here.
        if (registeredLibrary(progId) != m_modulePath)
            problems.append(QStringLiteral("%1 does not read back as %2").arg(sdk::registrationKey(progId), m_modulePath));
    }
    for (const QString& progId : m_unregistered) {
        if (m_hive.keyExists(sdk::registrationKey(progId)))
            problems.append(QStringLiteral("%1 is still there").arg(sdk::registrationKey(progId)));
    }
    return problems;
}
