/*
 * Fills the device collection and the two option lists from the telephony library. Each listed
 * line is tied by its line number, which serves as the record's device id and as both entries'
 * item data. A user's tick on the check list is copied into the record's bMonitor. While
 * InitTapiDevices fills the lists, m_filling suppresses that copying, so the loaded state is not
 * echoed back. After filling, the settings are scanned for lines still ticked there but no longer
 * listed.
 */
#include "TapiDeviceLists.h"

#include "common/Error.h"
#include "common/Settings.h"
#include "platform/registry/Registry.h"

#include <QScopedValueRollback>
#include <QSet>

namespace kestrin {

using namespace telephony;

namespace {

// A routine's negative answer is its error.
qint32 checked(qint32 result, const char* routine)
{
    // The Error carries the routine's name and the library's name for the code; the callers'
    // trapErrors reports it.
    if (result < 0)
        throw Error(result, QLatin1String(routine) + QStringLiteral(": ") + tapiErrorName(result));
    return result;
}

bool isConferenceLine(const QString& name)
{
    // These prefixes are matched case-sensitively and only at the start, so "ipconf bridge" and
    // "My H323 phone" are still listed.
    return name.startsWith(QLatin1String("IPCONF"), Qt::CaseSensitive)
        || name.startsWith(QLatin1String("H323"), Qt::CaseSensitive);
}

// Only a line that can place calls is worth choosing for outgoing calls.
bool canDial(TapiWrapper& tapi, qint32 line)
{
    const qint32 features = tapi.getAdvancedFeatures(line, 0, 6, 0);
    // A negative answer also counts as a line that cannot dial.
    return features > 0 && (features & AdvancedFeatureCanDial) != 0;
}

} // namespace

QString GetDeviceNameText(TapiWrapper& tapi, qint32 line)
{
    return tapi.getDeviceName(line).trimmed();
}

TapiDeviceLists::TapiDeviceLists(ColDevices& devices, OptionList& lstTapiDevices, OptionList* cmbOutgoingDevice,
                                 QObject* parent)
    : QObject(parent)
    , m_devices(devices)
    , m_list(lstTapiDevices)
    , m_outgoing(cmbOutgoingDevice)
{
    connect(&m_list, &OptionList::itemChecked, this, &TapiDeviceLists::lstTapiDevices_ItemCheck);
}

bool TapiDeviceLists::InitTapiDevices(TapiWrapper& tapi, const TapiCallback& callback, const Discovery& discovery)
{
    // The rollback restores m_filling even when an Error leaves the lambda below.
    const QScopedValueRollback filling(m_filling, true);
    return trapErrors(QString(), [&] {
        // Because the collection and list are cleared first, a failure later leaves only the
        // pseudo device and the lines listed before it.
        m_devices.Clear();
        m_list.clear();
        // First, so calls of no known source find it even when the library fails to start.
        m_devices.AddPseudoDevice();

        qint32 lineCount = 0;
        checked(tapi.TapiLineInitEx(callback, lineCount, discovery.appName), "TapiLineInitEx");
        // Without an outgoing list the stored choice is never read.
        const QString outgoingDevice = m_outgoing ? userText(QStringLiteral("Options"), QStringLiteral("OutgoingDevice"))
                                                  : QString();

        QSet<QString> listed;
        for (qint32 line = 0; line < lineCount; ++line) {
            // A line needs at least one of the discovery.mediaModes bits, so a data-modem-only
            // line is skipped.
            if (!(checked(tapi.getMediaModes(line), "getMediaModes") & discovery.mediaModes))
                continue;
            const QString name = GetDeviceNameText(tapi, line);
            if (isConferenceLine(name))
                continue;

            // Names are case-folded so that a settings subkey differing only in case still counts
            // as listed.
            listed.insert(name.toCaseFolded());
            // The line number becomes the entry's item data, which later finds the record through
            // m_devices.Item.
            const int row = m_list.addItem(name, line);
            const auto device = m_devices.Add(line, name);
            device->Load();
            // This emits itemChecked; m_filling makes lstTapiDevices_ItemCheck ignore it.
            m_list.setChecked(row, device->bMonitor);

            if (m_outgoing && canDial(tapi, line)) {
                const int outgoingRow = m_outgoing->addItem(name, line);
                // The match is case-sensitive against the trimmed name, so "line b" does not
                // select "Line B".
                if (name == outgoingDevice)
                    m_outgoing->setCurrentIndex(outgoingRow);
            }
        }
        // The edit button is enabled only when at least one line was listed.
        setEditEnabled(m_list.count() > 0);
        reportTickedLinesMissing(listed);
    });
}

void TapiDeviceLists::reportTickedLinesMissing(const QSet<QString>& listed)
{
    const QString devices = sectionKeyPath(QStringLiteral("Options\\Devices"));
    for (const QString& name : registry::hive(registry::Root::CurrentUser).subkeys(devices)) {
        // Reported only if the section's Monitor value is exactly "1" and no listed name matches
        // the subkey, ignoring case.
        if (!listed.contains(name.toCaseFolded())
            && userText(CDevice::settingsSection(name), QStringLiteral("Monitor")) == QLatin1String("1"))
            emit tickedLineMissing(name);
    }
}

void TapiDeviceLists::lstTapiDevices_ItemCheck(int item, bool checked)
{
    if (m_filling)
        return;
    // The change stays in the record and is not saved; an unknown id raises in Item, and
    // trapErrors reports it.
    trapErrors(QString(), [&] { m_devices.Item(m_list.itemData(item))->bMonitor = checked; });
}

void TapiDeviceLists::btnEditDevice_Click(const DeviceEditor& editDevice)
{
    const int row = m_list.currentIndex();
    // With no editor or no current entry, nothing is opened and nothing is reported.
    if (row < 0 || !editDevice)
        return;
    trapErrors(QString(), [&] {
        const qint32 deviceId = m_list.itemData(row);
        const auto device = m_devices.Item(deviceId);
        if (!editDevice(*device))
            return;
        // The dialog ran an event loop: only an entry that still shows this device follows it.
        if (row < m_list.count() && m_list.itemData(row) == deviceId)
            m_list.setChecked(row, device->bMonitor);
    });
}

void TapiDeviceLists::setEditEnabled(bool enabled)
{
    if (m_editEnabled == enabled)
        return;
    m_editEnabled = enabled;
    // Emitted only on a real change, so repeated fills with lines present signal once.
    emit btnEditDeviceEnabledChanged(enabled);
}

} // namespace kestrin
