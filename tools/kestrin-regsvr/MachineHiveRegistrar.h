#pragma once

#include "platform/registry/Registry.h"
#include "sdk/ComponentModule.h"

#include <QStringList>

// Writes (or removes) the machine-hive registration of each ProgID a module hands over, for
// the module at modulePath, and checks afterwards that the hive holds what was asked.
class MachineHiveRegistrar final : public kestrin::sdk::ComponentRegistrar {
public:
    MachineHiveRegistrar(kestrin::registry::Hive& hive, const QString& modulePath);

    bool registerClass(const QString& progId) noexcept override;
    bool unregisterClass(const QString& progId) noexcept override;

    QStringList done() const { return m_done; }
    QStringList problems() const { return m_problems; }
    QStringList notes() const { return m_notes; }
    // Reads every key back; a problem for each that does not hold what was written.
    QStringList verify() const;

private:
    QString registeredLibrary(const QString& progId) const;

    kestrin::registry::Hive& m_hive;
    QString m_modulePath;
    QStringList m_registered;
    QStringList m_unregistered;
    QStringList m_done;
    QStringList m_problems;
    QStringList m_notes;
};
