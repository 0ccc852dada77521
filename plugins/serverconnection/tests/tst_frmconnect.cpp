/*
 * Tests the connection settings dialog by opening it through EditConnection and acting on it from
 * a zero-delay timer that fires once the modal loop runs. The tests cover the defaults shown with
 * nothing stored, OK storing the values (password scrambled, sound in the device section) and
 * showing them next time, refusal of an empty server or an out-of-range port with one message box
 * and focus on the bad box, Cancel writing nothing, and the sound player opening only a file that
 * exists. Each test starts from a fresh TestEnvironment, so the stored settings and the recorded
 * message boxes begin empty.
 */
#include "plugins/serverconnection/ConnectionSettings.h"
#include "plugins/serverconnection/frmConnect.h"

#include "common/Paths.h"
#include "common/Settings.h"
#include "common/Sound.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace kestrin;
using namespace kestrin::serverconnection;

namespace {

// What the dialog shows: server, port, password, auto-reconnect, sound.
QStringList shown(QDialog& dialog)
{
    // findChild looks the widget up by object name; a name missing from the form gives a null
    // pointer here.
    const auto text = [&](const char* name) { return dialog.findChild<QLineEdit*>(name)->text(); };
    return {text("txtServer"), text("txtServerPort"), text("txtPassword"),
            dialog.findChild<QCheckBox*>("cbAutoReconnect")->isChecked() ? "checked" : "unchecked",
            text("txtSoundFile")};
}

// Opens the dialog; act runs on it while it is modal and must close it. The dialog's answer.
bool editConnection(const std::function<void(QDialog&)>& act)
{
    frmConnect dialog(nullptr);
    // The dialog is the timer's context, and zero delay lets EditConnection start its modal loop
    // first, so act sees a visible dialog.
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(dialog.isVisible());
        act(dialog);
        // When act leaves the dialog open, as after a refused OK, reject ends the modal loop so
        // EditConnection returns false instead of blocking.
        if (dialog.isVisible())
            dialog.reject();
    });
    return dialog.EditConnection();
}

void setBoxes(QDialog& dialog, const QString& server, const QString& port, const QString& password, bool autoConnect)
{
    dialog.findChild<QLineEdit*>("txtServer")->setText(server);
    dialog.findChild<QLineEdit*>("txtServerPort")->setText(port);
    dialog.findChild<QLineEdit*>("txtPassword")->setText(password);
    dialog.findChild<QCheckBox*>("cbAutoReconnect")->setChecked(autoConnect);
}

void click(QDialog& dialog, const char* button)
{
    dialog.findChild<QAbstractButton*>(button)->click();
}

QStringList storedValues()
{
    const QString key = sectionKeyPath(pluginSection());
    QStringList values;
    // Each stored value of the plug-in's section as name=value, skipping the first entry of the
    // enumeration; an empty list means nothing was written.
    for (const QString& name : registry::RegEnumValues(registry::Root::CurrentUser, key).mid(1))
        values << name + '=' + registry::RegGetValue(registry::Root::CurrentUser, key, name).toString();
    return values;
}

} // namespace

class TestFrmConnect : public QObject {
    Q_OBJECT
private slots:
    void showsDefaultsWithNothingStored();
    void okStoresTheValuesAndShowsThemNextTime();
    void refusesUnusableValues_data();
    void refusesUnusableValues();
    void cancelWritesNothing();
    void playsOnlyAnExistingSound();
};

void TestFrmConnect::showsDefaultsWithNothingStored()
{
    testing::TestEnvironment env;
    QStringList seen;
    QVERIFY(!editConnection([&](QDialog& dialog) { seen = shown(dialog); }));
    // Defaults: no server, port 5773, reconnect checked, ring.wav in the install folder. No OK was
    // clicked, so the answer is false and nothing is stored.
    QCOMPARE(seen, (QStringList{"", "5773", "", "checked", InstallDir() + "ring.wav"}));
    QCOMPARE(storedValues(), QStringList());
}

void TestFrmConnect::okStoresTheValuesAndShowsThemNextTime()
{
    testing::TestEnvironment env;
    QVERIFY(editConnection([](QDialog& dialog) {
        // The blanks around the server name are trimmed on save, as the second opening shows
        // "server.example".
        setBoxes(dialog, "  server.example  ", "6000", "s3cret", false);
        dialog.findChild<QLineEdit*>("txtSoundFile")->setText("/tmp/bell.wav");
        click(dialog, "btnOk");
    }));
    const QString key = sectionKeyPath(pluginSection());
    const QString raw = registry::RegGetValue(registry::Root::CurrentUser, key, "Password").toString();
    // The stored password is not the plain text; UnscrambleSettingValue recovers it.
    QVERIFY(!raw.isEmpty() && raw != "s3cret");
    QCOMPARE(UnscrambleSettingValue(raw), "s3cret");
    QCOMPARE(userText(pluginSection(), "AutoConnect"), "0");
    // The sound goes to the device section, not the plug-in section.
    QCOMPARE(userText(deviceSection(), "Sound"), "/tmp/bell.wav");

    QStringList seen;
    QVERIFY(!editConnection([&](QDialog& dialog) { seen = shown(dialog); }));
    QCOMPARE(seen, (QStringList{"server.example", "6000", "s3cret", "unchecked", "/tmp/bell.wav"}));
    // OK with the values unchanged still answers true, keeps AutoConnect at "0" and raises no
    // message box.
    QVERIFY(editConnection([&](QDialog& dialog) { click(dialog, "btnOk"); }));
    QCOMPARE(userText(pluginSection(), "AutoConnect"), "0");
    QCOMPARE(env.boxes().texts(), QStringList());
}

void TestFrmConnect::refusesUnusableValues_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focused");

    const QString noServer = "No Kestrin server entered!\rPlease enter a server to connect to.";
    const QString badPort = "Please enter a port from 1 to 65535.";
    // An empty server and a server of blanks are both refused with focus on txtServer; the port is
    // only checked once the server passes.
    QTest::newRow("empty server") << "" << "5773" << noServer << "txtServer";
    QTest::newRow("server of blanks") << "   " << "5773" << noServer << "txtServer";
    // The port has to be a number from 1 to 65535, so an empty port, 0 and 65536 are each refused.
    QTest::newRow("empty port") << "host" << "" << badPort << "txtServerPort";
    QTest::newRow("port 0") << "host" << "0" << badPort << "txtServerPort";
    QTest::newRow("port 65536") << "host" << "65536" << badPort << "txtServerPort";
}

void TestFrmConnect::refusesUnusableValues()
{
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(QString, message);
    QFETCH(QString, focused);
    testing::TestEnvironment env;
    bool stayedOpen = false;
    QString focus;
    QVERIFY(!editConnection([&](QDialog& dialog) {
        setBoxes(dialog, server, port, "pw", true);
        click(dialog, "btnOk");
        // Read inside act, because the helper rejects the dialog as soon as act returns.
        stayedOpen = dialog.isVisible();
        focus = dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
    }));
    QVERIFY(stayedOpen);
    QCOMPARE(focus, focused);
    // Exactly one message box, and its text holds the expected reason.
    QCOMPARE(env.boxes().texts().size(), 1);
    QVERIFY2(env.boxes().texts().first().contains(message), qPrintable(env.boxes().texts().first()));
    QCOMPARE(storedValues(), QStringList());
}

void TestFrmConnect::cancelWritesNothing()
{
    testing::TestEnvironment env;
    QVERIFY(!editConnection([](QDialog& dialog) {
        setBoxes(dialog, "host", "5773", "pw", false);
        click(dialog, "btnCancel");
    }));
    QCOMPARE(storedValues(), QStringList());
    // Cancel leaves even the device section's key uncreated.
    QVERIFY(!registry::RegKeyExists(registry::Root::CurrentUser, sectionKeyPath(deviceSection())));
}

void TestFrmConnect::playsOnlyAnExistingSound()
{
    testing::TestEnvironment env;
    auto player = std::make_shared<FakeSoundPlayer>();
    setSoundPlayer(player);
    const QString sound = env.path("ring.wav");
    QFile file(sound);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The answer is ignored; act never closes the dialog, so the helper rejects it.
    editConnection([&](QDialog& dialog) {
        auto* box = dialog.findChild<QLineEdit*>("txtSoundFile");
        box->setText(env.path("missing.wav"));
        click(dialog, "btnPlaySound");
        box->setText(sound);
        click(dialog, "btnPlaySound");
    });
    // The fake player is removed for later code, while the shared pointer keeps its journal
    // readable.
    setSoundPlayer(nullptr);
    // The missing file is never opened: the journal's only open and play are for the file that
    // exists.
    QCOMPARE(player->journal, (QStringList{"stop sound", "close sound", "open sound " + sound, "play sound"}));
}

QTEST_MAIN(TestFrmConnect)
#include "tst_frmconnect.moc"
