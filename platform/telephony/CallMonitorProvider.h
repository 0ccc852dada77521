#pragma once

#include "CallMonitorLineNames.h"
#include "CallMonitorParser.h"
#include "WatchingProvider.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <vector>

namespace kestrin::telephony {

// Lines of routers' call monitors: one per router, which takes every call not taken by one of
// the router's own numbers, which each have a line. The router is connected while one of its
// lines is open; a refused or lost connection ends the live calls and is retried, 1 s doubling
// to 60 s, and the pause starts at 1 s again only once a connection has lasted a minute. A
// router keeps at most MaxLiveCalls live calls: a new one ends the oldest.
class CallMonitorProvider : public WatchingProvider {
    Q_OBJECT
public:
    static constexpr qsizetype MaxLiveCalls = 32;

    explicit CallMonitorProvider(QList<RouterConfig> routers, QObject* parent = nullptr);
    ~CallMonitorProvider() override;

    // What router (by its place in the list) sent, as its connection hands it over; each line
    // is taken as it is read. The provider reads its sockets itself.
    void received(qsizetype router, QByteArrayView bytes);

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
    void connectionBack(Router& router);
    void connectionLasted(Router& router);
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
