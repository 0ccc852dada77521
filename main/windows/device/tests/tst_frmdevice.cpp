/*
 * Tests the device dialog by running it modally and acting on it from inside its event loop. Each
 * test builds its own dialog, and edit drives EditDevice. The checks compare the controls with a
 * sample record, then compare the record and its saved copy with the edits. The sound tests
 * replace the file dialog and the sound player with fakes, so nothing opens or plays.
 */
#include "main/windows/device/frmDevice.h"

#include "main/engine/devices/CDevice.h"

#include "common/Settings.h"
#include "common/Sound.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace kestrin;

namespace {

bool deviceKeyExists(const QString& name)
{
    // Used to show that a cancelled edit wrote nothing: the device's settings section exists under
    // the current user's root only once the record has been saved.
    return registry::RegKeyExists(registry::Root::CurrentUser, sectionKeyPath(CDevice::settingsSection(name)));
}

// Runs the dialog for the device; while it is shown, act works on it and closes it. A dialog
// that act leaves open (a failed check) is cancelled, so no test waits on it.
bool edit(frmDevice& dialog, CDevice& device, const std::function<void(frmDevice&)>& act)
{
    bool shown = false;
    // A zero timeout fires only once control returns to an event loop, here the one exec starts
    // inside EditDevice. So act runs while the dialog is open.
    QTimer::singleShot(0, &dialog, [&] {
        // Recorded first, so a test whose act did not run under a shown modal dialog fails instead
        // of passing silently.
        shown = dialog.isVisible() && dialog.isModal();
        act(dialog);
        if (dialog.isVisible())
            dialog.reject();
    });
    const bool confirmed = dialog.EditDevice(device);
    // QVERIFY returns from the function it is in; the lambda gives it a void function, so edit can
    // still return its bool.
    [&] { QVERIFY(shown); }();
    return confirmed;
}

CDevice sampleDevice()
{
    // bCheckMinLength keeps its default here, and the first test expects the length box to be
    // disabled.
    CDevice device(2, "Line A");
    device.bOwner = true;
    device.PrependIncoming = "49";
    device.iCallerIDMinLength = 5;
    device.SoundFile = "/tmp/ring.wav";
    return device;
}

} // namespace

class FrmDeviceTest : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a fresh TestEnvironment, created before it and dropped after it; m_env->path
    // gives file paths inside it.
    void init() { m_env = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void okCopiesBackAndSaves()
    {
        QWidget owner;
        frmDevice dialog(&owner);
        QCOMPARE(dialog.parentWidget(), &owner);
        CDevice device = sampleDevice();
        const bool confirmed = edit(dialog, device, [](frmDevice& d) {
            QCOMPARE(d.txtDevice->text(), QString("Line A"));
            QVERIFY(d.txtDevice->isReadOnly());
            QVERIFY(d.cbOwner->isChecked());
            QCOMPARE(d.txtPrependIncoming->text(), QString("49"));
            QCOMPARE(d.txtCallerIDMinLen->text(), QString("5"));
            // The box is disabled because the record's check is off: EditDevice synced it even
            // though no toggle happened.
            QVERIFY(!d.txtCallerIDMinLen->isEnabled());
            d.cbOwner->setChecked(false);
            d.cbMonitor->setChecked(true);
            d.cbIgnoreCall->setChecked(true);
            // Five digits fit the box's limit; the expected result shows the value capped at
            // CDevice::MaxCallerIDMinLength.
            d.txtCallerIDMinLen->setText("40000");
            d.txtCutOutgoing->setText("0");
            d.btnOk->click();
        });
        QVERIFY(confirmed);
        QVERIFY(!device.bOwner);
        QVERIFY(device.bMonitor);
        QVERIFY(device.bCheckMinLength);
        QCOMPARE(device.iCallerIDMinLength, CDevice::MaxCallerIDMinLength);
        QCOMPARE(device.CutOutgoing, QString("0"));

        // A new record read back from storage proves that Save ran. It also covers fields the edit
        // did not touch, such as SoundFile.
        CDevice reloaded(2, "Line A");
        reloaded.Load();
        QVERIFY(reloaded.bMonitor);
        QCOMPARE(reloaded.iCallerIDMinLength, CDevice::MaxCallerIDMinLength);
        QCOMPARE(reloaded.SoundFile, QString("/tmp/ring.wav"));
    }

    void cancelChangesNothing()
    {
        frmDevice dialog(nullptr);
        CDevice device = sampleDevice();
        const bool confirmed = edit(dialog, device, [](frmDevice& d) {
            d.cbMonitor->setChecked(true);
            d.txtPrependIncoming->setText("0");
            d.btnCancel->click();
        });
        QVERIFY(!confirmed);
        QVERIFY(!device.bMonitor);
        QCOMPARE(device.PrependIncoming, QString("49"));
        // No settings section means Save never ran for the cancelled edit.
        QVERIFY(!deviceKeyExists("Line A"));

        // A second run starts from the record, not from the abandoned edits.
        edit(dialog, device, [](frmDevice& d) {
            QVERIFY(!d.cbMonitor->isChecked());
            QCOMPARE(d.txtPrependIncoming->text(), QString("49"));
        });
    }

    void minimumLengthFollowsItsCheckBox()
    {
        frmDevice dialog(nullptr);
        // There is no exec here: the toggled connection made by the constructor updates the
        // controls directly.
        dialog.cbIgnoreCall->setChecked(true);
        QVERIFY(dialog.txtCallerIDMinLen->isEnabled() && dialog.lblDigits->isEnabled());
        dialog.cbIgnoreCall->setChecked(false);
        QVERIFY(!dialog.txtCallerIDMinLen->isEnabled() && !dialog.lblDigits->isEnabled());
    }

    void digitsOnlyBoxes()
    {
        frmDevice dialog(nullptr);
        for (QLineEdit* box : {dialog.txtPrependIncoming, dialog.txtPrependCalled, dialog.txtCallerIDMinLen,
                               dialog.txtPrependOutgoing}) {
            box->clear();
            // keyClicks sends each character as a key press, so the letter is refused and only the
            // digits remain.
            QTest::keyClicks(box, "1a2");
            QCOMPARE(box->text(), QString("12"));
        }
        // The cut boxes have no digit limit, so punctuation and letters go in unchanged.
        QTest::keyClicks(dialog.txtCutIncoming, "0;a");
        QCOMPARE(dialog.txtCutIncoming->text(), QString("0;a"));
    }

    void chooseSound_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file chosen") << "/sounds/bell.mp3" << "/sounds/bell.mp3";
        // A cancelled chooser returns an empty string, which must keep the earlier path.
        QTest::newRow("cancelled") << "" << "/tmp/ring.wav";
    }
    void chooseSound()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, shown);
        frmDevice dialog(nullptr);
        QString title;
        // The fake records the caption, so the test can check the title passed to the chooser
        // without opening a file dialog.
        dialog.setSoundFileChooser([&](QWidget*, const QString& caption, const QString&) {
            title = caption;
            return chosen;
        });
        dialog.txtSoundFile->setText("/tmp/ring.wav");
        dialog.btnChooseSound->click();
        QCOMPARE(title, QString("Choose soundfile"));
        QCOMPARE(dialog.txtSoundFile->text(), shown);
    }

    void playSoundOnlyWhenTheFileExists()
    {
        auto player = std::make_shared<FakeSoundPlayer>();
        setSoundPlayer(player);
        frmDevice dialog(nullptr);
        dialog.txtSoundFile->setText(m_env->path("missing.wav"));
        dialog.btnPlaySound->click();
        // An empty journal means the player was handed nothing for the missing file.
        QVERIFY(player->journal.isEmpty());

        // An empty file is enough, since only its existence is checked before playing.
        QFile file(m_env->path("bell.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        dialog.txtSoundFile->setText(file.fileName());
        dialog.btnPlaySound->click();
        QVERIFY(player->sounds.value("sound").playing);
        QCOMPARE(player->sounds.value("sound").path, file.fileName());
        // Removes the fake player, so later tests do not use it.
        setSoundPlayer(nullptr);
    }

private:
    std::unique_ptr<testing::TestEnvironment> m_env;
};

QTEST_MAIN(FrmDeviceTest)
#include "tst_frmdevice.moc"
