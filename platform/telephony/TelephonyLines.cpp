#include "TelephonyLines.h"

#include "CallMonitorProvider.h"
#include "VirtualTapiProvider.h"

#include "platform/registry/Registry.h"

namespace kestrin::telephony {

TelephonyLines::TelephonyLines(QObject* parent)
    : QObject(parent)
{
}

TelephonyLines::~TelephonyLines() = default;

void TelephonyLines::addProvider(TapiWrapper& provider)
{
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
    for (const QString& problem : std::exchange(m_problems, {}))
        emit message(problem);
    qint32 result = 0;
    for (Part& part : m_parts) {
        part.firstLine = lineCount;
        const qint32 firstLine = lineCount;
        const qint32 partResult = part.provider->TapiLineInitEx(
            [callback, firstLine](const TapiEvent& event) {
                TapiEvent joined = event;
                joined.line += firstLine;
                callback(joined);
            },
            part.lineCount, appName);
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
    return m_parts.isEmpty() ? tapiValueName(kind, value) : m_parts.first().provider->getStrFromValue(kind, value);
}

qint32 TelephonyLines::getDeviceIdFromName(const QString& name)
{
    for (const Part& part : m_parts) {
        const qint32 local = part.provider->getDeviceIdFromName(name);
        if (local >= 0 && local < part.lineCount)
            return part.firstLine + local;
    }
    return -1;
}

// --- configuration ------------------------------------------------------------------------

namespace {

QList<RouterConfig> readRouters(QStringList& problems)
{
    using namespace registry;
    const QString key = QString::fromLatin1(RoutersKey);
    QList<RouterConfig> routers;
    if (!RegKeyExists(Root::LocalMachine, key))
        return routers;
    const auto text = [](const QString& subkeyPath, const char* name) {
        return RegGetValue(Root::LocalMachine, subkeyPath, QString::fromLatin1(name)).toString().trimmed();
    };
    for (const QString& subkey : hive(Root::LocalMachine).subkeys(key)) {
        const QString path = key + u'\\' + subkey;
        RouterConfig router;
        router.host = text(path, "Host");
        if (router.host.isEmpty()) {
            problems.append(QStringLiteral("Router %1 skipped: it names no Host").arg(path));
            continue;
        }
        const QString port = text(path, "Port");
        bool ok = true;
        const uint portNumber = port.isEmpty() ? router.port : port.toUInt(&ok);
        if (!ok || portNumber == 0 || portNumber > 65535)
            problems.append(QStringLiteral("Router %1: Port \"%2\" is no port, %3 used").arg(path, port).arg(router.port));
        else
            router.port = quint16(portNumber);
        router.name = text(path, "Name");
        for (const QString& number : text(path, "Numbers").split(u';', Qt::SkipEmptyParts)) {
            if (!number.trimmed().isEmpty())
                router.numbers.append(number.trimmed());
        }
        routers.append(router);
    }
    return routers;
}

} // namespace

std::unique_ptr<TelephonyLines> makeTelephonyLines(VirtualTapiProvider& virtualProvider)
{
    auto lines = std::make_unique<TelephonyLines>();
    lines->addProvider(virtualProvider);
    QStringList problems;
    const QList<RouterConfig> routers = readRouters(problems);
    if (!routers.isEmpty()) {
        auto* callMonitors = new CallMonitorProvider(routers, lines.get());
        QObject::connect(callMonitors, &CallMonitorProvider::message, lines.get(), &TelephonyLines::message);
        lines->addProvider(*callMonitors);
    }
    lines->setConfigurationProblems(problems);
    return lines;
}

} // namespace kestrin::telephony
