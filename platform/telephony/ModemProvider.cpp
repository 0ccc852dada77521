#include "ModemProvider.h"

#include <QFileInfo>
#include <QTimer>

namespace kestrin::telephony {

namespace {

// Handles and call references of their own range, clear of the other providers'.
constexpr qint32 FirstHandle = 0x00200001;
constexpr qint32 FirstCallRef = 0x22000001;

} // namespace

struct ModemProvider::Modem {
    qint32 line = 0;
    ModemConfig config;
    std::unique_ptr<ModemSession> session;
    QTimer ringGap;     // no RING for this long: the call is over
    QTimer blockWait;   // a caller-ID block waits this long for its RING
    qint32 handle = 0;  // the live call
    bool blockWaiting = false;
    QString number;
    QString name;
};

ModemProvider::ModemProvider(QList<ModemConfig> modems, SerialDevice::Opener opener, QObject* parent)
    : WatchingProvider(FirstHandle, FirstCallRef, parent)
    , m_configs(std::move(modems))
    , m_opener(std::move(opener))
{
}

ModemProvider::~ModemProvider() = default;

QStringList ModemProvider::startLines()
{
    m_modems.clear();
    QStringList names;
    for (const ModemConfig& config : m_configs) {
        auto modem = std::make_unique<Modem>();
        Modem* raw = modem.get();
        modem->line = qint32(m_modems.size());
        modem->config = config;
        const QString name = config.name.isEmpty()
                                 ? QStringLiteral("Modem (%1)").arg(QFileInfo(config.device).fileName())
                                 : config.name;
        names.append(name);
        modem->session = std::make_unique<ModemSession>(config, name, m_opener);
        connect(modem->session.get(), &ModemSession::message, this, &ModemProvider::message);
        connect(modem->session.get(), &ModemSession::ring, this, [this, raw] { ring(*raw); });
        connect(modem->session.get(), &ModemSession::callerId, this,
                [this, raw](const QString& number, const QString& name) { callerId(*raw, number, name); });
        connect(modem->session.get(), &ModemSession::lost, this, [this, raw] { callOver(*raw); });
        for (QTimer* timer : {&modem->ringGap, &modem->blockWait}) {
            timer->setSingleShot(true);
            timer->setInterval(config.ringGapSeconds * 1000);
        }
        connect(&modem->ringGap, &QTimer::timeout, this, [this, raw] { callOver(*raw); });
        connect(&modem->blockWait, &QTimer::timeout, this, [this, raw, name] {
            raw->blockWaiting = false;
            emit message(QStringLiteral("%1: caller ID \"%2\" came without a RING, dropped").arg(name, raw->number));
        });
        m_modems.push_back(std::move(modem));
    }
    return names;
}

qint32 ModemProvider::lineOpened(qint32 line, QString& refusal)
{
    return m_modems[line]->session->start(refusal) ? 0 : TapiErrAccessDenied;
}

void ModemProvider::lineClosed(qint32 line)
{
    Modem& modem = *m_modems[line];
    modem.session->stop();
    callOver(modem);
}

void ModemProvider::shuttingDown()
{
    for (auto& modem : m_modems)
        lineClosed(modem->line);
}

void ModemProvider::ring(Modem& modem)
{
    modem.ringGap.start();
    if (callByHandle(modem.handle))
        return;
    QHash<qint32, QString> items{{ItemCalledId, modem.config.ownNumber}};
    const bool withBlock = std::exchange(modem.blockWaiting, false);
    modem.blockWait.stop();
    if (withBlock) {
        items.insert(ItemCallerId, modem.number);
        items.insert(ItemCallerName, modem.name);
    }
    Call& call = newCall(modem.line, items);
    modem.handle = call.handle;
    setState(call, CallStateOffering);
    if (withBlock)
        reportCallerId(call);
}

void ModemProvider::callerId(Modem& modem, const QString& number, const QString& name)
{
    Call* call = callByHandle(modem.handle);
    if (!call) {
        modem.number = number;
        modem.name = name;
        modem.blockWaiting = true;
        modem.blockWait.start();
        return;
    }
    if (call->items.value(ItemCallerId) == number && call->items.value(ItemCallerName) == name)
        return; // the modem repeats the block at every ring
    call->items.insert(ItemCallerId, number);
    call->items.insert(ItemCallerName, name);
    reportCallerId(*call);
}

void ModemProvider::callOver(Modem& modem)
{
    modem.ringGap.stop();
    modem.blockWait.stop();
    modem.blockWaiting = false;
    WatchingProvider::endCall(std::exchange(modem.handle, 0), true);
}

} // namespace kestrin::telephony
