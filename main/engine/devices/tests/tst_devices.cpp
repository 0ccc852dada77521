/*
 * Tests line discovery, the device record's settings, the device collection and the option list
 * model. Each test runs against a fresh test environment created in init and dropped in cleanup.
 * Lines joins a virtual provider, its control, a collection, a checkable device list and an
 * outgoing list in one TapiDeviceLists. Virtual lines come either from machine-hive entries
 * written by configureLine or from control.setLines. Stored values are read back from the
 * current-user hive. boxes().requests counts the error reports raised.
 */
#include "main/engine/devices/CDevice.h"
#include "main/engine/devices/ColDevices.h"
#include "main/engine/devices/TapiDeviceLists.h"

#include "common/Paths.h"
#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "platform/telephony/VirtualPhoneControl.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrin;
using namespace kestrin::telephony;

namespace {

// Events from the virtual provider are not needed by any of these tests.
const telephony::TapiCallback ignoreEvents = [](const TapiEvent&) {};

QVariant storedDeviceValue(const QString& device, const QString& name)
{
    // Returns an invalid QVariant when the value was never written, as
    // checkingAnEntryChangesTheRecordOnly relies on.
    return registry::RegGetValue(registry::Root::CurrentUser, sectionKeyPath(CDevice::settingsSection(device)), name);
}

// One virtual line in the machine hive, as an administrator configures it.
void configureLine(const QString& subkey, const QString& name, qint32 mediaModes)
{
    // Each subkey under the provider's lines key is one line; Name and MediaModes are stored as
    // text.
    const QString key = QLatin1String(VirtualTapiProvider::LinesKey) + u'\\' + subkey;
    registry::RegSetValue(registry::Root::LocalMachine, key, QStringLiteral("Name"), name);
    registry::RegSetValue(registry::Root::LocalMachine, key, QStringLiteral("MediaModes"), QString::number(mediaModes));
}

VirtualLine voiceLine(const QString& name)
{
    // A VirtualLine with only a name set keeps the type's defaults for everything else, including
    // canDial, which outgoingListOffersLinesThatCanDial turns off.
    VirtualLine line;
    line.name = name;
    return line;
}

QStringList entries(const OptionList& list)
{
    QStringList result;
    for (int row = 0; row < list.count(); ++row)
        result << QStringLiteral("%1=%2").arg(list.itemData(row)).arg(list.text(row));
    return result;
}

QStringList keys(const ColDevices& devices)
{
    QStringList result;
    for (const auto& device : devices.items())
        result << ColDevices::keyOf(device->lDeviceID) + u' ' + device->DeviceName;
    return result;
}

// The lists of the main window over a collection and a virtual provider.
struct Lines {
    VirtualTapiProvider provider;
    VirtualPhoneControl control{provider};
    ColDevices devices;
    OptionList lstTapiDevices{true};
    OptionList cmbOutgoingDevice;
    // lists holds references to the members above, so they are declared first and outlive it.
    TapiDeviceLists lists{devices, lstTapiDevices, &cmbOutgoingDevice};

    bool init() { return lists.InitTapiDevices(provider, ignoreEvents); }
};

} // namespace

class DevicesTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_env = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    // Checks that only voice lines that are not conference lines are listed, and that ticked lines
    // which are not listed are reported.
    void discoveryListsVoiceLinesOnly()
    {
        configureLine("L0", "Line A", MediaModeInteractiveVoice);
        // Data-modem only, so skipped even though it is ticked.
        configureLine("L1", "Fax", MediaModeDataModem);
        // Both conference prefixes are dropped when they match in exact case at the start of the
        // name.
        configureLine("L2", "IPCONF Line", MediaModeInteractiveVoice);
        configureLine("L3", "H323 Line", MediaModeAutomatedVoice);
        // H323 is not at the start of this name, and one voice bit is enough.
        configureLine("L4", "My H323 phone", MediaModeAutomatedVoice | MediaModeDataModem);
        // A lower-case conference prefix does not match, so this line is listed.
        configureLine("L5", "ipconf bridge", MediaModeInteractiveVoice);
        SaveUserSetting(CDevice::settingsSection("My H323 phone"), "Monitor", "1");
        // Ticked but not listed, so not watched: said.
        SaveUserSetting(CDevice::settingsSection("Fax"), "Monitor", "1");
        SaveUserSetting(CDevice::settingsSection("Gone line"), "Monitor", "1");
        // Unticked, so its absence is not reported.
        SaveUserSetting(CDevice::settingsSection("Unticked gone line"), "Monitor", "0");

        Lines lines;
        QSignalSpy editEnabled(&lines.lists, &TapiDeviceLists::btnEditDeviceEnabledChanged);
        QSignalSpy missing(&lines.lists, &TapiDeviceLists::tickedLineMissing);
        QVERIFY(lines.init());
        // Fax and Gone line are reported; the unticked section and every listed line are not.
        QCOMPARE(missing.size(), 2);
        QCOMPARE(missing[0][0].toString(), QString("Fax"));
        QCOMPARE(missing[1][0].toString(), QString("Gone line"));

        const QStringList listed{"0=Line A", "4=My H323 phone", "5=ipconf bridge"};
        QCOMPARE(entries(lines.lstTapiDevices), listed);
        QCOMPARE(entries(lines.cmbOutgoingDevice), listed);
        QCOMPARE(keys(lines.devices),
                 QStringList({"K-1 foo plugin", "K0 Line A", "K4 My H323 phone", "K5 ipconf bridge"}));
        QCOMPARE(lines.lstTapiDevices.checkedRows(), QList<int>{1});
        QVERIFY(lines.devices.Item(4)->bMonitor);
        QVERIFY(lines.lists.btnEditDeviceEnabled());
        // The edit button went from disabled to enabled once.
        QCOMPARE(editEnabled.size(), 1);
        QCOMPARE(m_env->boxes().requests.size(), 0);
        // No OutgoingDevice is stored, so nothing is selected.
        QCOMPARE(lines.cmbOutgoingDevice.currentIndex(), -1);
    }

    // Checks that a failed second start leaves the pseudo device, an empty list and no selection.
    void pseudoDeviceStaysWhenTheLibraryFails()
    {
        Lines lines;
        lines.control.setLines({voiceLine("Line A")});
        QVERIFY(lines.init());
        // Setting a selection first shows that the failed fill's clear() resets it to -1.
        lines.lstTapiDevices.setCurrentIndex(0);

        // The next start fails with a negative code, which checked() turns into an Error.
        lines.control.failNext("TapiLineInitEx", TapiErrOperationUnavailable);
        QVERIFY(!lines.init());
        // The failure is reported exactly once and InitTapiDevices returns false.
        QCOMPARE(m_env->boxes().requests.size(), 1);
        QCOMPARE(keys(lines.devices), QStringList{"K-1 foo plugin"});
        QCOMPARE(lines.devices.Item(PseudoDeviceId)->DeviceName, QString("foo plugin"));
        QCOMPARE(lines.lstTapiDevices.count(), 0);
        QCOMPARE(lines.lstTapiDevices.currentIndex(), -1);
    }

    // Checks that with no lines, only the pseudo device remains and the edit button stays
    // disabled.
    void noLinesLeaveOnlyThePseudoDevice()
    {
        Lines lines;
        lines.control.setLines({});
        QVERIFY(lines.init());
        QCOMPARE(keys(lines.devices), QStringList{"K-1 foo plugin"});
        QCOMPARE(lines.lstTapiDevices.count(), 0);
        QCOMPARE(lines.cmbOutgoingDevice.count(), 0);
        // setEditEnabled(false) matches the initial state, so no signal is needed.
        QVERIFY(!lines.lists.btnEditDeviceEnabled());
    }

    // The stored OutgoingDevice against lines "Line A" and "  Line B  ": an exact match selects
    // row 1, while a case difference or an empty value selects nothing.
    void outgoingDeviceSelection_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("selected");
        QTest::newRow("exact name") << "Line B" << 1;
        QTest::newRow("other case") << "line b" << -1;
        QTest::newRow("none stored") << "" << -1;
    }
    void outgoingDeviceSelection()
    {
        QFETCH(QString, stored);
        QFETCH(int, selected);
        SaveUserSetting("Options", "OutgoingDevice", stored);
        Lines lines;
        // The padded name is trimmed, so its entry and its record read "Line B".
        lines.control.setLines({voiceLine("Line A"), voiceLine("  Line B  ")});
        QVERIFY(lines.init());
        QCOMPARE(lines.cmbOutgoingDevice.currentIndex(), selected);
        QCOMPARE(lines.cmbOutgoingDevice.text(1), QString("Line B"));
    }

    // A line that cannot place calls is watched like any other but offered for no outgoing call;
    // a stored choice of it selects nothing, as for a line that is gone.
    void outgoingListOffersLinesThatCanDial()
    {
        // The stored choice names a line that will appear only in the device list.
        SaveUserSetting("Options", "OutgoingDevice", "Watch only");
        VirtualLine watchOnly = voiceLine("Watch only");
        watchOnly.canDial = false;
        Lines lines;
        lines.control.setLines({voiceLine("Line A"), watchOnly});
        QVERIFY(lines.init());
        // The line that cannot dial is still listed and watchable under its line number 1.
        QCOMPARE(entries(lines.lstTapiDevices), QStringList({"0=Line A", "1=Watch only"}));
        QCOMPARE(entries(lines.cmbOutgoingDevice), QStringList{"0=Line A"});
        // Its stored choice finds no outgoing entry, so the selection stays -1.
        QCOMPARE(lines.cmbOutgoingDevice.currentIndex(), -1);
    }

    // Checks that a tick made after filling reaches only the record of that line and is not saved.
    void checkingAnEntryChangesTheRecordOnly()
    {
        Lines lines;
        lines.control.setLines({voiceLine("Line A"), voiceLine("Line B")});
        QVERIFY(lines.init());
        // Made after init, so m_filling is off and lstTapiDevices_ItemCheck copies the tick into
        // record 1.
        lines.lstTapiDevices.setChecked(1, true);
        QVERIFY(lines.devices.Item(1)->bMonitor);
        QVERIFY(!lines.devices.Item(0)->bMonitor);
        // Nothing was saved, so the settings still hold no Monitor value for Line B.
        QVERIFY(!storedDeviceValue("Line B", "Monitor").isValid());
    }

    // current selects the entry, confirm is what the editor returns and sets bMonitor to, edited
    // says whether the editor ran, and checked is row 1's state afterwards.
    void editButton_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("checked");
        // A confirmed edit sets bMonitor true, and the entry follows it.
        QTest::newRow("confirmed") << 1 << true << true << true;
        // A cancelled edit returns false, so the entry keeps its unchecked state even though the
        // editor ran.
        QTest::newRow("cancelled") << 1 << false << true << false;
        // With no current entry the editor is never called.
        QTest::newRow("no current entry") << -1 << true << false << false;
    }
    void editButton()
    {
        QFETCH(int, current);
        QFETCH(bool, confirm);
        QFETCH(bool, edited);
        QFETCH(bool, checked);
        Lines lines;
        lines.control.setLines({voiceLine("Line A"), voiceLine("Line B")});
        QVERIFY(lines.init());
        lines.lstTapiDevices.setCurrentIndex(current);

        QString editedName;
        lines.lists.btnEditDevice_Click([&](CDevice& device) {
            editedName = device.DeviceName;
            device.bMonitor = confirm;
            return confirm;
        });
        // An empty editedName means the editor did not run.
        QCOMPARE(!editedName.isEmpty(), edited);
        if (edited)
            QCOMPARE(editedName, QString("Line B"));
        QCOMPARE(lines.lstTapiDevices.isChecked(1), checked);
    }

    // The data-modem default follows the exact-case marker in the name; the other defaults do not
    // depend on the name.
    void loadDefaults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dataModem");
        QTest::newRow("marker") << "AVM Fritz!Box Line 1" << true;
        QTest::newRow("marker in lower case") << "fritz!box line" << false;
        QTest::newRow("plain line") << "Line A" << false;
    }
    void loadDefaults()
    {
        QFETCH(QString, name);
        QFETCH(bool, dataModem);
        CDevice device(3, name);
        // No settings exist, so every field takes its default.
        QVERIFY(device.Load());
        QCOMPARE(device.bIsDataModem, dataModem);
        QVERIFY(device.bOwner);
        QVERIFY(!device.bMonitor);
        QVERIFY(!device.GetCallerIDInOnCallerID);
        QVERIFY(!device.bCheckMinLength);
        QCOMPARE(device.iCallerIDMinLength, qint16(5));
        // The sound default is the install directory with ring.wav appended.
        QCOMPARE(device.SoundFile, InstallDir() + "ring.wav");
        QVERIFY(device.CutIncoming.isEmpty() && device.PrependOutgoing.isEmpty());
        // The id given to the constructor is kept, since Load never touches it.
        QCOMPARE(device.lDeviceID, 3);
    }

    // Each row pairs a stored Owner text with its flag, and a stored CallerIDMinLength text with
    // the clamped, rounded number that Load derives.
    void storedValuesAreRead_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("bOwner");
        QTest::addColumn<QString>("minLength");
        QTest::addColumn<qint16>("iMinLength");
        QTest::newRow("one and a number") << "1" << true << "12" << qint16(12);
        // "True" is not "1", and 40000 is clamped to 32767.
        QTest::newRow("true is not one") << "True" << false << "40000" << qint16(32767);
        // "abc" gives no usable number, so the length becomes 0.
        QTest::newRow("zero, not a number") << "0" << false << "abc" << qint16(0);
        QTest::newRow("negative") << "yes" << false << "-3" << qint16(0);
        // 6.5 lies halfway between 6 and 7 and rounds to the even 6; an empty Owner is false.
        QTest::newRow("fraction rounds to even") << "" << false << "6.5" << qint16(6);
    }
    void storedValuesAreRead()
    {
        QFETCH(QString, owner);
        QFETCH(bool, bOwner);
        QFETCH(QString, minLength);
        QFETCH(qint16, iMinLength);
        const QString section = CDevice::settingsSection("Line A");
        // Owner is written as raw text so that values other than "1" and "0" can be stored.
        registry::RegSetText(registry::Root::CurrentUser, sectionKeyPath(section), "Owner", owner);
        SaveUserSetting(section, "CallerIDMinLength", minLength);
        CDevice device(0, "Line A");
        device.Load();
        QCOMPARE(device.bOwner, bOwner);
        QCOMPARE(device.iCallerIDMinLength, iMinLength);
    }

    // Checks that every field written by Save reads back equal through Load, with the texts
    // checked directly in the hive.
    void saveAndLoadRoundTrip()
    {
        CDevice saved(0, "Line A");
        // Each field is set away from its default, so a value that was not saved or not read would
        // show up.
        saved.bOwner = false;
        saved.bIsDataModem = true;
        saved.bMonitor = true;
        saved.CutIncoming = "0;00";
        saved.PrependIncoming = "49";
        saved.CutCalled = "1";
        saved.PrependCalled = "2";
        saved.SoundFile = "/tmp/bell.wav";
        saved.GetCallerIDInOnCallerID = true;
        saved.PrependOutgoing = "0";
        saved.CutOutgoing = "+49";
        saved.iCallerIDMinLength = 7;
        saved.bCheckMinLength = true;
        QVERIFY(saved.Save());
        // Flags are stored as "1" and "0", and texts are stored unchanged.
        QCOMPARE(storedDeviceValue("Line A", "Owner").toString(), QString("0"));
        QCOMPARE(storedDeviceValue("Line A", "CheckMinLength").toString(), QString("1"));
        QCOMPARE(storedDeviceValue("Line A", "Sound").toString(), QString("/tmp/bell.wav"));

        CDevice loaded(0, "Line A");
        loaded.Load();
        QCOMPARE(loaded.bOwner, saved.bOwner);
        QCOMPARE(loaded.bIsDataModem, saved.bIsDataModem);
        QCOMPARE(loaded.bMonitor, saved.bMonitor);
        QCOMPARE(loaded.CutIncoming, saved.CutIncoming);
        QCOMPARE(loaded.PrependIncoming, saved.PrependIncoming);
        QCOMPARE(loaded.CutCalled, saved.CutCalled);
        QCOMPARE(loaded.PrependCalled, saved.PrependCalled);
        QCOMPARE(loaded.SoundFile, saved.SoundFile);
        QCOMPARE(loaded.GetCallerIDInOnCallerID, saved.GetCallerIDInOnCallerID);
        QCOMPARE(loaded.PrependOutgoing, saved.PrependOutgoing);
        QCOMPARE(loaded.CutOutgoing, saved.CutOutgoing);
        QCOMPARE(loaded.iCallerIDMinLength, saved.iCallerIDMinLength);
        QCOMPARE(loaded.bCheckMinLength, saved.bCheckMinLength);
    }

    // Checks that the pseudo device's Save returns false, creates no section and raises no error
    // report.
    void pseudoDeviceWritesNothing()
    {
        ColDevices devices;
        const auto pseudo = devices.AddPseudoDevice();
        // A changed field is not enough to make the pseudo device write.
        pseudo->bMonitor = true;
        QVERIFY(!pseudo->Save());
        QVERIFY(!registry::RegKeyExists(registry::Root::CurrentUser,
                                        sectionKeyPath(CDevice::settingsSection(PseudoDeviceName))));
        QCOMPARE(m_env->boxes().requests.size(), 0);
    }

    // Checks duplicate keys, lookups of missing ids, and that Remove of a missing id does nothing
    // while Remove of -1 drops the pseudo device.
    void collectionKeys()
    {
        ColDevices devices;
        devices.AddPseudoDevice();
        devices.Add(0, "Line A");
        // A second add with id 0 raises the collection's duplicate-key Error, whatever the name.
        QVERIFY_THROWS_EXCEPTION(Error, devices.Add(0, "Again"));
        QVERIFY_THROWS_EXCEPTION(Error, devices.Item(7));
        // Find returns null where Item raises.
        QCOMPARE(devices.Find(7), nullptr);
        devices.Remove(7);
        devices.Remove(-1);
        QCOMPARE(keys(devices), QStringList{"K0 Line A"});
    }

    // Checks that check and selection signals fire only on changes, that bad positions raise
    // Error, and that clear() drops the selection.
    void optionListSignalsChangesOnly()
    {
        OptionList list(true);
        QSignalSpy checks(&list, &OptionList::itemChecked);
        QSignalSpy selections(&list, &OptionList::currentIndexChanged);
        list.addItem("a", 10, "A.Plugin");
        list.addItem("b", 11);
        list.setChecked(1, true);
        // The same state a second time emits nothing.
        list.setChecked(1, true);
        // A model edit counts as a change too, so itemChecked is emitted twice in total.
        QVERIFY(list.setData(list.index(0), Qt::Checked, Qt::CheckStateRole));
        list.setCurrentIndex(0);
        list.setCurrentIndex(0);
        QCOMPARE(checks.size(), 2);
        QCOMPARE(selections.size(), 1);
        QCOMPARE(list.currentProgId(), QString("A.Plugin"));
        // With two entries, row 2 is out of range and the selection stays 0.
        QVERIFY_THROWS_EXCEPTION(Error, list.setCurrentIndex(2));
        QVERIFY_THROWS_EXCEPTION(Error, list.text(-1));
        list.clear();
        QCOMPARE(list.currentIndex(), -1);
        // clear() changed the selection from 0 to -1, which is the second signal.
        QCOMPARE(selections.size(), 2);
        QCOMPARE(list.currentText(), QString());
    }

private:
    std::unique_ptr<testing::TestEnvironment> m_env;
};

QTEST_GUILESS_MAIN(DevicesTest)
#include "tst_devices.moc"
