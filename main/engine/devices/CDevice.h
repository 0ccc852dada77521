#pragma once

#include <QString>

namespace kestrin {

// The pseudo device: calls of no known source (automation, an unknown plug-in key). It is the
// first entry of every device collection and is never loaded, saved or listed.
inline constexpr qint32 PseudoDeviceId = -1;
inline constexpr auto PseudoDeviceName = "foo plugin";

// The marker in a line's name that makes the line a data modem by default (exact case).
inline constexpr auto DataModemMarker = "Fritz!Box";

// The options of one telephone line, stored under Options\Devices\<DeviceName>. A connection
// plug-in's calls use the same record, named by the plug-in's ProgID.
class CDevice {
public:
    static constexpr qint16 MaxCallerIDMinLength = 32767;

    CDevice() = default;
    CDevice(qint32 deviceId, const QString& deviceName);

    QString DeviceName;
    bool bOwner = false;
    bool bIsDataModem = false;
    bool bMonitor = false;
    QString CutIncoming;
    QString PrependIncoming;
    QString CutCalled;
    QString PrependCalled;
    qint32 lDeviceID = 0; // never stored
    QString SoundFile;
    bool GetCallerIDInOnCallerID = false;
    QString PrependOutgoing;
    QString CutOutgoing;
    qint16 iCallerIDMinLength = 0;
    bool bCheckMinLength = false;

    // Reads every option, with the defaults for missing values; returns true. Reports nothing.
    bool Load();
    // Writes every option; true on success. The pseudo device writes nothing and gives false;
    // a failure goes to the central error report and gives false.
    bool Save() const;

    bool isPseudoDevice() const { return DeviceName == QLatin1String(PseudoDeviceName); }

    // The settings section of a device name.
    static QString settingsSection(const QString& deviceName);
    // The stored minimum length as the record holds it: the text's leading number, rounded and
    // kept within 0..MaxCallerIDMinLength.
    static qint16 callerIDMinLengthFromText(const QString& text);
};

} // namespace kestrin
