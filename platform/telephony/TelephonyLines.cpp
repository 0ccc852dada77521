/*
 * Joins several TapiWrapper providers into one numbered line space and builds that set from
 * machine-hive settings. Each Part records where its provider's lines start and how many there
 * are. TapiLineInitEx renumbers them on each start, and every per-line routine goes through partOf
 * to turn a joined line into the provider's own number. Events travel the other way, shifted by
 * the part's first line. makeTelephonyLines reads the modem and router subkeys and stores the
 * entries it could not take as problems. It also stores a line-options keeper, and both are acted
 * on at the next TapiLineInitEx.
 */
#include "TelephonyLines.h"

#include "CallMonitorProvider.h"
#include "ModemProvider.h"
#include "VirtualTapiProvider.h"

#include "platform/registry/Registry.h"

#include <QHash>

#include <climits>

namespace kestrin::telephony {

TelephonyLines::TelephonyLines(QObject* parent)
    : QObject(parent)
{
}

TelephonyLines::~TelephonyLines() = default;

void TelephonyLines::addProvider(TapiWrapper& provider)
{
    // The part has no lines until TapiLineInitEx counts them, so partOf matches nothing of it
    // before the first start.
    m_parts.append({&provider, 0, 0});
}

TelephonyLines::Part* TelephonyLines::partOf(qint32 line, qint32& local)
{
    for (Part& part : m_parts) {
        if (line >= part.firstLine && line < part.firstLine + part.lineCount) {
            local = line - part.firstLine;
            return &part;
        }
    }
    return nullptr;
}

qint32 TelephonyLines::TapiLineInitEx(TapiCallback callback, qint32& lineCount, const QString& appName)
{
    lineCount = 0;
    // std::exchange empties the list, so the problems are said at the first start only; the keeper
    // below is emptied the same way and runs once.
    for (const QString& problem : std::exchange(m_problems, {}))
        emit message(problem);
    if (const auto keeper = std::exchange(m_keeper, {})) {
        const LineOptionsMoves moves = keeper();
        for (const MovedLineOptions& moved : moves.moved)
            emit lineOptionsMoved(moved.from, moved.to);
        for (const MovedLineOptions& notMoved : moves.notMoved)
            emit lineOptionsNotMoved(notMoved.router, notMoved.from, notMoved.to);
    }
    qint32 result = 0;
    for (Part& part : m_parts) {
        // The lambda captures this start's offset by value; a restart builds new lambdas with the
        // new offsets.
        part.firstLine = lineCount;
        const qint32 firstLine = lineCount;
        const qint32 partResult = part.provider->TapiLineInitEx(
            [callback, firstLine](const TapiEvent& event) {
                TapiEvent joined = event;
                joined.line += firstLine;
                callback(joined);
            },
            part.lineCount, appName);
        // A failing part counts as having no lines while the others still start, and the lines
        // after it are numbered on without a gap. The result keeps the first failure code.
        if (partResult != 0) {
            part.lineCount = 0;
            result = result != 0 ? result : partResult;
        }
        lineCount += part.lineCount;
    }
    return result;
}

qint32 TelephonyLines::getMediaModes(qint32 line)
{
    qint32 local = 0;
    Part* part = partOf(line, local);
    // A line outside every part has no media modes and an empty name; the routines that act on a
    // line answer TapiErrBadLine for it instead.
    return part ? part->provider->getMediaModes(local) : 0;
}

QString TelephonyLines::getDeviceName(qint32 line)
{
    qint32 local = 0;
    Part* part = partOf(line, local);
    return part ? part->provider->getDeviceName(local) : QString();
}

qint32 TelephonyLines::TapiLineOpen(qint32 line, qint32 mediaMode, qint32 privileges, qint32 apiVersion,
                                    qint32 extVersion)
{
    qint32 local = 0;
    Part* part = partOf(line, local);
    return part ? part->provider->TapiLineOpen(local, mediaMode, privileges, apiVersion, extVersion) : TapiErrBadLine;
}

qint32 TelephonyLines::TapiLineClose(qint32 line)
{
    qint32 local = 0;
    Part* part = partOf(line, local);
    return part ? part->provider->TapiLineClose(local) : TapiErrBadLine;
}

qint32 TelephonyLines::TapiLineShutDown()
{
    qint32 result = 0;
    for (Part& part : m_parts) {
        // Every provider is shut down even after one fails; the first non-zero code is returned.
        const qint32 partResult = part.provider->TapiLineShutDown();
        result = result != 0 ? result : partResult;
    }
    return result;
}

qint32 TelephonyLines::TapiLineDial(qint32 line, const QString& number, qint32 countryCode, qint32 callParams,
                                    qint32 mediaMode, qint32 bearerMode, qint32 addressMode, const QString& userData)
{
    qint32 local = 0;
    Part* part = partOf(line, local);
    return part ? part->provider->TapiLineDial(local, number, countryCode, callParams, mediaMode, bearerMode,
                                               addressMode, userData)
                : TapiErrBadLine;
}

qint32 TelephonyLines::TapiLineAnswer(qint32 line, qint32 handle)
{
    qint32 local = 0;
    Part* part = partOf(line, local);
    return part ? part->provider->TapiLineAnswer(local, handle) : TapiErrBadLine;
}

qint32 TelephonyLines::TapiLineDrop(qint32 line, qint32 handle)
{
    qint32 local = 0;
    Part* part = partOf(line, local);
    return part ? part->provider->TapiLineDrop(local, handle) : TapiErrBadLine;
}

qint32 TelephonyLines::getActiveCallFeatures(qint32 line, qint32 handle)
{
    qint32 local = 0;
    Part* part = partOf(line, local);
    return part ? part->provider->getActiveCallFeatures(local, handle) : 0;
}

qint32 TelephonyLines::getAdvancedFeatures(qint32 line, qint32 address, qint32 select, qint32 reserved)
{
    qint32 local = 0;
    Part* part = partOf(line, local);
    return part ? part->provider->getAdvancedFeatures(local, address, select, reserved) : 0;
}

QString TelephonyLines::getCallRelevantInfos(qint32 line, qint32 callRef, qint32 item)
{
    qint32 local = 0;
    Part* part = partOf(line, local);
    return part ? part->provider->getCallRelevantInfos(local, callRef, item) : QString();
}

QString TelephonyLines::getStrFromValue(qint32 kind, qint32 value)
{
    // Names come from the first provider added (the virtual one in makeTelephonyLines), or from
    // the built-in tables when there is none.
    return m_parts.isEmpty() ? tapiValueName(kind, value) : m_parts.first().provider->getStrFromValue(kind, value);
}

qint32 TelephonyLines::getDeviceIdFromName(const QString& name)
{
    for (const Part& part : m_parts) {
        // The local id must lie within the count from the last start, so a line its provider
        // failed to start is passed over. The first match wins, and -1 when no provider matches.
        const qint32 local = part.provider->getDeviceIdFromName(name);
        if (local >= 0 && local < part.lineCount)
            return part.firstLine + local;
    }
    return -1;
}

QString TelephonyLines::refusalReason(qint32 line, qint32 code)
{
    qint32 local = 0;
    Part* part = partOf(line, local);
    // For an unknown line the reason comes from the code alone.
    return part ? part->provider->refusalReason(local, code) : tapiErrorName(code);
}

// --- configuration ------------------------------------------------------------------------

namespace {

// Reads the subkeys of a machine-hive key, each to one entry; what is not taken is said in
// problems, named by its key.
class SubkeyReader {
public:
    // problems is kept by reference and must outlive the reader.
    SubkeyReader(const char* key, QStringList& problems)
        : m_key(QString::fromLatin1(key))
        , m_problems(problems)
    {
    }

    QStringList paths() const
    {
        using namespace registry;
        QStringList paths;
        // A missing key gives no paths; each path found is the key, a backslash, then the subkey's
        // name.
        if (RegKeyExists(Root::LocalMachine, m_key)) {
            for (const QString& subkey : hive(Root::LocalMachine).subkeys(m_key))
                paths.append(m_key + u'\\' + subkey);
        }
        return paths;
    }

    static QString text(const QString& path, const char* name)
    {
        using namespace registry;
        return RegGetValue(Root::LocalMachine, path, QString::fromLatin1(name)).toString().trimmed();
    }

    // The non-empty items of a list value.
    static QStringList list(const QString& path, const char* name, QChar separator)
    {
        QStringList items;
        // "a|  |b" split on '|' gives "a" and "b".
        for (const QString& item : text(path, name).split(separator)) {
            if (!item.trimmed().isEmpty())
                items.append(item.trimmed());
        }
        return items;
    }

    // The value as a whole number within [min, max] (or one of allowed); fallback when unset or
    // not one.
    template<typename Number>
    Number number(const QString& path, const char* name, Number fallback, uint min, uint max,
                  const QList<uint>& allowed = {})
    {
        const QString value = text(path, name);
        bool ok = true;
        // An unset value is treated as the fallback itself; text that is not a whole number, is
        // out of range or is not in allowed is reported.
        const uint read = value.isEmpty() ? uint(fallback) : value.toUInt(&ok);
        if (ok && read >= min && read <= max && (allowed.isEmpty() || allowed.contains(read)))
            return Number(read);
        // The problem names the subkey path, the value name, the text as read and the fallback
        // used.
        m_problems.append(QStringLiteral("%1: %2 \"%3\" is not valid, %4 used").arg(path, QString::fromLatin1(name), value).arg(fallback));
        return fallback;
    }

    void skipped(const QString& path, const char* missing)
    {
        m_problems.append(QStringLiteral("%1 skipped: it names no %2").arg(path, QString::fromLatin1(missing)));
    }

private:
    QString m_key;
    QStringList& m_problems;
};

// The real lines' names, each with the key that gave it. Lines of one name share their options
// and only the first is found by its name: a name given twice is a problem naming both keys.
class LineNames {
public:
    explicit LineNames(QStringList& problems)
        : m_problems(problems)
    {
    }

    void add(const QString& key, const QString& name)
    {
        // Names are compared case-folded, so "Office" and "office" count as the same line name.
        const QString folded = name.toCaseFolded();
        const auto earlier = m_keys.constFind(folded);
        if (earlier == m_keys.cend()) {
            m_keys.insert(folded, key);
            return;
        }
        // A name given twice under one key names that key once.
        const QString keys = *earlier == key ? key : QStringLiteral("%1 and %2").arg(*earlier, key);
        m_problems.append(
            QStringLiteral("%1: the line name \"%2\" is given twice; both lines share its options").arg(keys, name));
    }

private:
    QHash<QString, QString> m_keys; // case-folded name -> key
    QStringList& m_problems;
};

QList<ModemConfig> readModems(QStringList& problems, LineNames& names)
{
    SubkeyReader reader(ModemsKey, problems);
    QList<ModemConfig> modems;
    for (const QString& path : reader.paths()) {
        ModemConfig modem;
        modem.device = reader.text(path, "Device");
        // Without a Device the subkey gives no line and is reported.
        if (modem.device.isEmpty()) {
            reader.skipped(path, "Device");
            continue;
        }
        modem.name = reader.text(path, "Name");
        modem.init = reader.list(path, "Init", u'|');
        // RingGap must lie in 1 to 600. For Speed the range is open, so the list of serial speeds
        // is the only limit.
        modem.ringGapSeconds = reader.number(path, "RingGap", modem.ringGapSeconds, 1, 600);
        modem.speed = reader.number(path, "Speed", modem.speed, 0, UINT_MAX, SerialDevice::speeds());
        modem.ownNumber = reader.text(path, "OwnNumber");
        modems.append(modem);
        // Registered after append, under the name modemLineName gives this modem.
        names.add(path, modemLineName(modem));
    }
    return modems;
}

QList<RouterConfig> readRouters(QStringList& problems, LineNames& names)
{
    SubkeyReader reader(RoutersKey, problems);
    QList<RouterConfig> routers;
    QStringList paths;
    for (const QString& path : reader.paths()) {
        RouterConfig router;
        router.host = reader.text(path, "Host");
        if (router.host.isEmpty()) {
            reader.skipped(path, "Host");
            continue;
        }
        router.port = reader.number(path, "Port", router.port, 1, 65535);
        router.name = reader.text(path, "Name");
        router.numbers = reader.list(path, "Numbers", u';');
        // The router's key is the subkey's own name, the last section of its path.
        router.key = path.section(u'\\', -1);
        routers.append(router);
        // paths stays parallel to routers, so index router pairs each router's line names with the
        // subkey that gave them.
        paths.append(path);
    }
    const QList<QStringList> lineNames = routerLineNames(routers);
    for (qsizetype router = 0; router < routers.size(); ++router) {
        for (const QString& name : lineNames[router])
            names.add(paths[router], name);
    }
    return routers;
}

void addRealLines(TelephonyLines& lines, WatchingProvider* provider)
{
    // The provider's reports reach the log through this object's message().
    QObject::connect(provider, &WatchingProvider::message, &lines, &TelephonyLines::message);
    lines.addProvider(*provider);
}

} // namespace

std::unique_ptr<TelephonyLines> makeTelephonyLines(VirtualTapiProvider& virtualProvider, const QString& lineOptionsKey)
{
    auto lines = std::make_unique<TelephonyLines>();
    // The virtual provider is added first, so its lines come first, then the modem lines, then the
    // router lines.
    lines->addProvider(virtualProvider);
    QStringList problems;
    LineNames names(problems);
    const QList<ModemConfig> modems = readModems(problems, names);
    const QList<RouterConfig> routers = readRouters(problems, names);
    if (!modems.isEmpty())
        addRealLines(*lines, new ModemProvider(modems, SerialDevice::openDevice, lines.get()));
    if (!routers.isEmpty())
        addRealLines(*lines, new CallMonitorProvider(routers, lines.get()));
    lines->setConfigurationProblems(problems);
    // routers and the key are copied into the keeper, which runs at the first start with this
    // configuration.
    lines->setLineOptionsKeeper([routers, lineOptionsKey] { return keepRouterLineOptions(routers, lineOptionsKey); });
    return lines;
}

} // namespace kestrin::telephony
