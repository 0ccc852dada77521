#pragma once

#include "main/engine/devices/ColDevices.h"
#include "main/engine/devices/OptionFields.h"

#include "platform/telephony/TapiWrapper.h"

#include <QObject>
#include <QSet>

#include <functional>

namespace kestrin {

// The trimmed name of a line as the telephony library reports it.
QString GetDeviceNameText(telephony::TapiWrapper& tapi, qint32 line);

// The telephone lines and the lists that show them: the device check list lstTapiDevices
// (checked = watched), the outgoing-device list cmbOutgoingDevice (optional: the setup wizard
// has none) and whether btnEditDevice is enabled.
class TapiDeviceLists : public QObject {
    Q_OBJECT
public:
    // Opens the device dialog for a record; true when the user confirmed (the dialog saved it).
    using DeviceEditor = std::function<bool(CDevice& device)>;

    struct Discovery {
        // Media-mode bits of which a line needs one to be listed.
        qint32 mediaModes = telephony::MediaModeInteractiveVoice | telephony::MediaModeAutomatedVoice;
        QString appName = QStringLiteral("Kestrin");
    };

    TapiDeviceLists(ColDevices& devices, OptionList& lstTapiDevices, OptionList* cmbOutgoingDevice,
                    QObject* parent = nullptr);

    // Empties the collection and the lists, adds the pseudo device, starts the library with
    // callback and lists each voice line (a record loaded from the settings, a check-list
    // entry and, when the line can place calls, an outgoing-list entry selected when its name
    // equals the stored OutgoingDevice). A line ticked in the settings that is not listed is not
    // watched: tickedLineMissing says so.
    // A failure goes to the central error report; what was listed before it stays. False then.
    bool InitTapiDevices(telephony::TapiWrapper& tapi, const telephony::TapiCallback& callback,
                         const Discovery& discovery);
    bool InitTapiDevices(telephony::TapiWrapper& tapi, const telephony::TapiCallback& callback)
    {
        return InitTapiDevices(tapi, callback, Discovery{});
    }

    // A check-list entry changed: its record's bMonitor follows, unless the lists are being
    // filled by code. Connected to lstTapiDevices.itemChecked.
    void lstTapiDevices_ItemCheck(int item, bool checked);
    // Edits the record of the current entry; when confirmed the entry's check follows bMonitor.
    // Nothing without a current entry.
    void btnEditDevice_Click(const DeviceEditor& editDevice);

    bool btnEditDeviceEnabled() const { return m_editEnabled; }

signals:
    void btnEditDeviceEnabledChanged(bool enabled);
    // A line ticked in the settings (its options' name) is not among the lines.
    void tickedLineMissing(const QString& name);

private:
    void setEditEnabled(bool enabled);
    void reportTickedLinesMissing(const QSet<QString>& listed);

    ColDevices& m_devices;
    OptionList& m_list;
    OptionList* m_outgoing;
    bool m_filling = false;
    bool m_editEnabled = false;
};

} // namespace kestrin
