/*
 * Gives each configured modem a line backed by a ModemSession, whose signals drive the calls. A
 * RING opens a call, carrying the latest caller-ID block if one came before it; later RINGs only
 * keep the call alive, and a block arriving during the call updates its caller. ringGap ends the
 * call once RINGs stop, blockWait drops blocks that no RING follows, and a lost session or a
 * closed line ends the call at once. A line number is the modem's place in m_modems.
 */
#include "ModemProvider.h"

#include <QFileInfo>
#include <QTimer>

namespace kestrin::telephony {

namespace {

// Handles and call references of their own range, clear of the other providers'.
constexpr qint32 FirstHandle = 0x00200001;
constexpr qint32 FirstCallRef = 0x22000001;

} // namespace

QString modemLineName(const ModemConfig& modem)
{
    // Without a name, a device "/dev/ttyS0" gives "Modem (ttyS0)".
    return modem.name.isEmpty() ? QStringLiteral("Modem (%1)").arg(QFileInfo(modem.device).fileName()) : modem.name;
}

struct ModemProvider::Modem {
    qint32 line = 0;
    ModemConfig config;
    std::unique_ptr<ModemSession> session;
    QTimer ringGap;     // no RING for this long: the call is over
    QTimer blockWait;   // a caller-ID block waits this long for its RING
    QString name;
    qint32 handle = 0;  // the live call
    bool stampLogged = false; // the live call's DATE and TIME are in the log
    int blocksWaiting = 0;    // caller-ID blocks since the last call; the latest waits for a RING
    QString number;
    QString callerName;
    QString stamp;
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
    // Records of an earlier start go, with their sessions and timers.
    m_modems.clear();
    QStringList names;
    for (const ModemConfig& config : m_configs) {
        auto modem = std::make_unique<Modem>();
        // The lambdas keep this pointer; it stays valid as m_modems grows because each Modem lives
        // on the heap behind its unique_ptr.
        Modem* raw = modem.get();
        modem->line = qint32(m_modems.size());
        modem->config = config;
        modem->name = modemLineName(config);
        names.append(modem->name);
        modem->session = std::make_unique<ModemSession>(config, modem->name, m_opener);
        connect(modem->session.get(), &ModemSession::message, this, &ModemProvider::message);
        connect(modem->session.get(), &ModemSession::ring, this, [this, raw] { ring(*raw); });
        connect(modem->session.get(), &ModemSession::callerId, this,
                [this, raw](const QString& number, const QString& name, const QString& stamp) {
                    callerId(*raw, number, name, stamp);
                });
        connect(modem->session.get(), &ModemSession::lost, this, [this, raw] { callOver(*raw); });
        for (QTimer* timer : {&modem->ringGap, &modem->blockWait}) {
            timer->setSingleShot(true);
            // Both timers use the ring gap: 5 s gives 5000 ms.
            timer->setInterval(config.ringGapSeconds * 1000);
        }
        connect(&modem->ringGap, &QTimer::timeout, this, [this, raw] { callOver(*raw); });
        connect(&modem->blockWait, &QTimer::timeout, this, [this, raw] { blocksDropped(*raw); });
        m_modems.push_back(std::move(modem));
    }
    return names;
}

qint32 ModemProvider::lineOpened(qint32 line, QString& refusal)
{
    // A refused start yields TapiErrAccessDenied, with refusal left for the session to fill.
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
    // Every RING restarts the gap, so a call lasts until RINGs pause for ringGapSeconds.
    modem.ringGap.start();
    if (callByHandle(modem.handle))
        return;
    QMap<qint32, QString> items{{ItemCalledId, modem.config.ownNumber}};
    // Reading the count also clears it, so a block is used by only one call.
    const bool withBlock = std::exchange(modem.blocksWaiting, 0) > 0;
    modem.blockWait.stop();
    if (withBlock) {
        items.insert(ItemCallerId, modem.number);
        items.insert(ItemCallerName, modem.callerName);
    }
    Call& call = newCall(modem.line, items);
    modem.handle = call.handle;
    modem.stampLogged = false;
    setState(call, CallStateOffering);
    if (withBlock) {
        logStamp(modem, modem.stamp);
        reportCallerId(call);
    }
}

void ModemProvider::callerId(Modem& modem, const QString& number, const QString& name, const QString& stamp)
{
    // With no call yet the block waits for a RING; a further block replaces its values and adds to
    // the count.
    Call* call = callByHandle(modem.handle);
    if (!call) {
        modem.number = number;
        modem.callerName = name;
        modem.stamp = stamp;
        ++modem.blocksWaiting;
        modem.blockWait.start();
        return;
    }
    logStamp(modem, stamp);
    if (call->items.value(ItemCallerId) == number && call->items.value(ItemCallerName) == name)
        return; // the modem repeats the block at every ring
    call->items.insert(ItemCallerId, number);
    call->items.insert(ItemCallerName, name);
    reportCallerId(*call);
}

// The modem's clock only goes to the log: a call's time is the machine's.
void ModemProvider::logStamp(Modem& modem, const QString& stamp)
{
    // An empty stamp does not set stampLogged, so a later block of the same call that has a stamp
    // is still logged.
    if (stamp.isEmpty() || std::exchange(modem.stampLogged, true))
        return;
    emit message(QStringLiteral("%1: caller ID block %2").arg(modem.name, stamp));
}

void ModemProvider::blocksDropped(Modem& modem)
{
    const int blocks = std::exchange(modem.blocksWaiting, 0);
    QString text = QStringLiteral("%1: caller ID \"%2\"").arg(modem.name, modem.number);
    // Three dropped blocks give "... and 2 blocks before it", naming only the latest number.
    if (blocks > 1)
        text += QStringLiteral(" and %1 blocks before it").arg(blocks - 1);
    emit message(text + QStringLiteral(" came without a RING, dropped"));
}

void ModemProvider::callOver(Modem& modem)
{
    modem.ringGap.stop();
    modem.blockWait.stop();
    modem.blocksWaiting = 0;
    // The handle is reset to 0 as the old one is passed on, so the Modem keeps no handle of an
    // ended call.
    WatchingProvider::endCall(std::exchange(modem.handle, 0), true);
}

} // namespace kestrin::telephony
