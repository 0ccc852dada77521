#pragma once

#include "CallMonitorParser.h"
#include "WatchingProvider.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <vector>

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
// to 60 s.
class CallMonitorProvider : public WatchingProvider {
    Q_OBJECT
public:
    explicit CallMonitorProvider(QList<RouterConfig> routers, QObject* parent = nullptr);
    ~CallMonitorProvider() override;

private:
    struct Line {
        qsizetype router = 0;
        QString ownNumber; // empty for the router's own line
    };
    struct Router;

    QStringList startLines() override;
    qint32 lineOpened(qint32 line, QString& refusal) override;
    void lineClosed(qint32 line) override;
    void shuttingDown() override;

    bool routerWanted(qsizetype router) const;
    void connectRouter(Router& router);
    void disconnectRouter(Router& router);
    void connectionLost(Router& router);
    void readRouter(Router& router);
    void take(Router& router, const CallMonitorEvent& event);
    qint32 lineFor(qsizetype router, const QString& ownNumber) const;
    void startCall(Router& router, qint32 connectionId, qint32 line, const CallMonitorEvent& event);
    void endCalls(Router& router);

    QList<RouterConfig> m_configs;
    std::vector<std::unique_ptr<Router>> m_routers;
    QList<Line> m_lines;
};

} // namespace kestrin::telephony
