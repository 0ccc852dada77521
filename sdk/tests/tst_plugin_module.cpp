#include "common/Log.h"
#include "common/gui/WidgetMessageBoxes.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "sdk/PluginInterfaces.h"
#include "sdk/host/ComponentCreation.h"
#include "sdk/host/ComponentRegistration.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QtTest>

using namespace kestrin;

namespace {

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// A host program loads the fake plug-in module, which links its own copy of the foundation.
class TestPluginModule : public QObject {
    Q_OBJECT
private slots:
    void moduleKeepsItsOwnLogAndShowsTheHostsKindOfBox();
};

void TestPluginModule::moduleKeepsItsOwnLogAndShowsTheHostsKindOfBox()
{
    testing::TestEnvironment env;
    // A host with real boxes, as the program is on a screen, and its main window; the module is
    // loaded only after that.
    installMessageBoxes(MessageBoxKind::Widgets);
    QWidget mainWindow;
    setMainWindow(&mainWindow);
    registry::RegSetText(registry::Root::LocalMachine, sdk::registrationKey("KestFake.Connection"),
                         sdk::LibraryValueName, QFileInfo(KESTFAKE_MODULE).canonicalFilePath());
    auto plugin = sdk::createComponent<sdk::IKestrinConnectionPlugin>("KestFake.Connection");
    QVERIFY2(plugin.ok(), qPrintable(plugin.error().description));

    QString title;
    QWidget* owner = nullptr;
    QTimer::singleShot(0, qApp, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            owner = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        }
    });
    QVERIFY(plugin.value()->ShowAbout().ok());
    setMainWindow(nullptr);
    setMessageBoxBackend(nullptr);

    QCOMPARE(title, "KestFake");
    QCOMPARE(owner, &mainWindow);
    QVERIFY(readFile(env.path("state/KestFake/protocol.log")).contains("About KestFake\r\n"));
    QVERIFY(!QFile::exists(GetLogfilename())); // the host's own
}

QTEST_MAIN(TestPluginModule)
#include "tst_plugin_module.moc"
