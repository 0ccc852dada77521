#pragma once

#include "CallMonitorParser.h"
#include "TapiWrapper.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <list>
#include <memory>
#include <vector>

class QTcpSocket;
class QTimer;

namespace kestrin::telephony {

// A router whose call monitor is reached over TCP.
struct RouterConfig {
    QString host;
    quint16 port = 1012;
    QString name;        // the line's name; "Router call monitor (<host>)" when empty
    QStringList numbers; // own numbers that get a line of their own
};

// Lines of routers' call monitors: one per router, which takes every call not taken by one of
// the router's own numbers, which each have a line. The router is connected while one of its
// lines is open; a refused or lost connection ends the live calls and is retried, 1 s doubling
// to 60 s. The lines only watch: they cannot dial, answer or drop.
class CallMonitorProvider : public QObject, public TapiWrapper {
    Q_OBJECT
public:
    explicit CallMonitorProvider(QList<RouterConfig> routers, QObject* parent = nullptr);
    ~CallMonitorProvider() override;

    qint32 TapiLineInitEx(TapiCallback callback, qint32& lineCount, const QString& appName) override;
    qint32 getMediaModes(qint32 line) override;
    QString getDeviceName(qint32 line) override;
    qint32 TapiLineOpen(qint32 line, qint32 mediaMode, qint32 privileges, qint32 apiVersion,
                        qint32 extVersion) override;
    qint32 TapiLineClose(qint32 line) override;
    qint32 TapiLineShutDown() override;
    qint32 TapiLineDial(qint32 line, const QString& number, qint32 countryCode, qint32 callParams,
                        qint32 mediaMode, qint32 bearerMode, qint32 addressMode,
                        const QString& userData) override;
    qint32 TapiLineAnswer(qint32 line, qint32 handle) override;
    qint32 TapiLineDrop(qint32 line, qint32 handle) override;
    qint32 getActiveCallFeatures(qint32 line, qint32 handle) override;
    qint32 getAdvancedFeatures(qint32 line, qint32 address, qint32 select, qint32 reserved) override;
    QString getCallRelevantInfos(qint32 line, qint32 callRef, qint32 item) override;
    QString getStrFromValue(qint32 kind, qint32 value) override;
    qint32 getDeviceIdFromName(const QString& name) override;

signals:
    // For the program's log: a router unreachable, lost, back, or input passed over.
    void message(const QString& text);

private:
    struct Line {
        QString name;
        qsizetype router = 0;
        QString ownNumber; // empty for the router's own line
    };
    struct Router;
    struct Call {
        qint32 line = 0;
        qint32 handle = 0;
        qint32 callRef = 0;
        qint32 state = 0;
        QHash<qint32, QString> items;
    };

    bool isLine(qint32 line) const { return m_initialised && line >= 0 && line < m_lines.size(); }
    bool routerWanted(qsizetype router) const;
    void connectRouter(Router& router);
    void disconnectRouter(Router& router);
    void connectionLost(Router& router);
    void readRouter(Router& router);
    void take(Router& router, const CallMonitorEvent& event);
    void report(bool& reported, const QString& text);
    qint32 lineFor(qsizetype router, const QString& ownNumber) const;
    Call& newCall(Router& router, qint32 connectionId, qint32 line);
    void endCall(Router& router, qint32 connectionId);
    Call* callByRef(qint32 callRef);
    void setState(Call& call, qint32 state);
    void deliverNext();

    QList<RouterConfig> m_configs;
    std::vector<std::unique_ptr<Router>> m_routers;
    QList<Line> m_lines;
    QMap<qint32, qint32> m_openLines; // line -> media mode
    std::list<Call> m_calls;
    std::deque<TapiEvent> m_queue;
    TapiCallback m_callback;
    bool m_initialised = false;
    qint32 m_nextHandle;
    qint32 m_nextCallRef;
};

} // namespace kestrin::telephony
