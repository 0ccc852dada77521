#pragma once

#include "ModemSession.h"
#include "WatchingProvider.h"

#include <memory>
#include <vector>

namespace kestrin::telephony {

// The name of a modem's line: its Name, else "Modem (<device file name>)".
QString modemLineName(const ModemConfig& modem);

// Lines of caller-ID modems, one per modem. A RING starts a call (with the caller-ID block that
// came before it, if any); a block during the call adds its caller; no RING for the modem's ring
// gap ends it. A modem cannot see a pick-up, so its calls are never answered. The device is
// opened only while its line is open. A block's DATE and TIME go to the log once per call;
// blocks that reach no call are counted in one line.
class ModemProvider : public WatchingProvider {
    Q_OBJECT
public:
    explicit ModemProvider(QList<ModemConfig> modems, SerialDevice::Opener opener = SerialDevice::openDevice,
                           QObject* parent = nullptr);
    ~ModemProvider() override;

private:
    struct Modem;

    QStringList startLines() override;
    qint32 lineOpened(qint32 line, QString& refusal) override;
    void lineClosed(qint32 line) override;
    void shuttingDown() override;

    void ring(Modem& modem);
    void callerId(Modem& modem, const QString& number, const QString& name, const QString& stamp);
    void logStamp(Modem& modem, const QString& stamp);
    void blocksDropped(Modem& modem);
    void callOver(Modem& modem);

    QList<ModemConfig> m_configs;
    SerialDevice::Opener m_opener;
    std::vector<std::unique_ptr<Modem>> m_modems;
};

} // namespace kestrin::telephony
