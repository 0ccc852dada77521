#pragma once

// What the tests of the reverse-lookup modules share: the module loaded through the real
// boundary, the boxes it shows, and its log.

#include "common/Settings.h"
#include "common/gui/WidgetMessageBoxes.h"
#include "common/testsupport/FakeHttpServer.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "sdk/PluginInterfaces.h"
#include "sdk/host/ComponentCreation.h"
#include "sdk/host/ComponentRegistration.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

namespace kestrin::testing {

// Registers the module in the test's machine hive and creates progId through it.
inline std::unique_ptr<sdk::IKestrinReversePlugin> createRegisteredPlugin(const QString& progId, const QString& module)
{
    registry::RegSetText(registry::Root::LocalMachine, sdk::registrationKey(progId), sdk::LibraryValueName,
                         QFileInfo(module).canonicalFilePath());
    auto plugin = sdk::createComponent<sdk::IKestrinReversePlugin>(progId);
    return plugin.ok() ? std::move(plugin).value() : nullptr;
}

// The plug-in progId of module, asking server in place of its directory (the machine value
// BaseUrl of the module's section).
inline std::unique_ptr<sdk::IKestrinReversePlugin> pluginAsking(const FakeHttpServer& server, const QString& progId,
                                                                const QString& module)
{
    SaveMachineSetting(progId.section(u'.', 0, 0), QStringLiteral("BaseUrl"), server.url());
    return createRegisteredPlugin(progId, module);
}

// The world of a module's test, made once for the whole run since the module keeps the hive it
// opened first: no proxy between the module and the test's server, and real boxes, so a box
// the module shows can be seen.
inline std::unique_ptr<TestEnvironment> pluginTestEnvironment()
{
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    auto env = std::make_unique<TestEnvironment>();
    installMessageBoxes(MessageBoxKind::Widgets);
    return env;
}

inline QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The box that comes up while the event loop runs next ("title: text"), closed at once; ""
// when none came up. Install real boxes in the host before the module is loaded.
class NextBox {
public:
    NextBox()
    {
        QTimer::singleShot(0, qApp, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_seen = box->windowTitle() + QStringLiteral(": ") + box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
    }
    // Runs the pending events, then tells what was seen.
    QString seen()
    {
        QCoreApplication::processEvents();
        return m_seen;
    }

private:
    QString m_seen;
};

// How a host asks: ReverseLookup, or BeginReverseLookup and the event loop until the answer.
enum class Asking { AtOnce, Later };

// The four variables a host hands to ReverseLookup.
struct LookupVariables {
    QString number;
    QString name = QStringLiteral("name before");
    QString image = QStringLiteral("image before");
    QString extra = QStringLiteral("extra before");
    bool answeredInsideTheCall = false; // a later answer came before BeginReverseLookup returned

    sdk::PluginResult<bool> askOf(sdk::IKestrinReversePlugin& plugin, Asking asking = Asking::AtOnce)
    {
        if (asking == Asking::AtOnce)
            return plugin.ReverseLookup(number, name, image, extra);
        auto* later = dynamic_cast<sdk::IKestrinReverseLookupLater*>(&plugin);
        if (!later)
            return sdk::PluginError{sdk::ErrInterfaceNotSupported, QStringLiteral("no BeginReverseLookup"), {}};
        std::optional<sdk::PluginResult<bool>> answer;
        bool inside = true;
        const sdk::PluginResult<void> begun = later->BeginReverseLookup(
            {number, name, image, extra}, [&](const sdk::PluginResult<bool>& found, const sdk::ReverseLookupTexts& texts) {
                answeredInsideTheCall = inside;
                answer = found;
                number = texts.sNumber;
                name = texts.sName;
                image = texts.sImage;
                extra = texts.sExtra;
            });
        inside = false;
        if (!begun)
            return begun.error();
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 30000))
            return sdk::PluginError{sdk::ErrUnspecified, QStringLiteral("no answer came"), {}};
        return *answer;
    }
};

} // namespace kestrin::testing
