/*
 * Builds the engine form on a virtual telephony provider and a caller-ID server on it, set up with
 * a password, one catch-all entry and a free loopback port, and tears both down again. The
 * settings are saved before the form exists, and the server is installed before Form_Load.
 */
#pragma once

#include "main/engine/MainForm.h"
#include "main/server/CallerIdServer.h"

#include "common/Settings.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QTcpServer>

#include <memory>

namespace kestrin::bench {

inline const QString Password = QStringLiteral("bench-secret");
inline const QString Version = QStringLiteral("1.0.0");

// The engine and its caller-ID server in the benchmark's process, listening on a free loopback
// port, every number for every client.
struct Server {
    Server()
    {
        SaveUserSetting(QStringLiteral("Warnings"), QStringLiteral("WarnSettingsLocked"), QStringLiteral("1"));
        SaveMachineSetting(QString(), QStringLiteral("InstalledVersion"), Version);
        form = std::make_unique<MainForm>(tapi, QStringList());
        server = std::make_unique<CallerIdServer>(*form);
        server->install(*form);
        form->Form_Load();
        form->options().txtPassword.setValue(Password);
        form->options().txtPassword2.setValue(Password);
        server->msns().AddItem({QStringLiteral("all"), QStringLiteral("*"), QStringLiteral("*")});
        // Binding port 0 lets the system choose a free loopback port; the probe is closed before
        // StartServer is given that number.
        QTcpServer finder;
        finder.listen(QHostAddress::LocalHost, 0);
        const quint16 port = finder.serverPort();
        finder.close();
        server->StartServer(QString::number(port));
    }
    ~Server()
    {
        // The server is unloaded while the form still exists, and the form is released before the
        // server.
        server->unloadServer();
        form.reset();
        server.reset();
    }

    telephony::VirtualTapiProvider tapi;
    std::unique_ptr<MainForm> form;
    std::unique_ptr<CallerIdServer> server;
};

} // namespace kestrin::bench
