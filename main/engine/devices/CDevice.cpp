/*
 * Reads and writes the options of one telephone line as text values in the user settings section
 * Options\Devices\<DeviceName>. Flags are stored as "1" or "0", and only the exact text "1" reads
 * back as true. The caller-ID minimum length is clamped into the qint16 range it is held in. Load
 * fills every field, using a default for each missing value, so a record can be saved right after
 * it is added. Save writes the same names and stays silent for the pseudo device.
 */
#include "CDevice.h"

#include "common/Error.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "common/TextHelpers.h"

#include <cmath>

namespace kestrin {

namespace {

// The stored form of a flag, shared by the defaults in Load and by every flag that Save writes.
QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

CDevice::CDevice(qint32 deviceId, const QString& deviceName)
    : DeviceName(deviceName)
    , lDeviceID(deviceId)
{
}

QString CDevice::settingsSection(const QString& deviceName)
{
    // For example, "Line A" gives "Options\Devices\Line A", so a line's name is used directly as
    // its subkey.
    return QStringLiteral("Options\\Devices\\") + deviceName;
}

qint16 CDevice::callerIDMinLengthFromText(const QString& text)
{
    // Half-way values round to even, as the stored number always did.
    const double number = std::nearbyint(leadingNumber(text));
    // NaN or any negative value gives 0, for example "-3" gives 0.
    if (std::isnan(number) || number < 0)
        return 0;
    // Values above the limit are clamped, for example "40000" gives 32767; otherwise "6.5" rounds
    // to 6 and "12" stays 12.
    return number > MaxCallerIDMinLength ? MaxCallerIDMinLength : qint16(number);
}

bool CDevice::Load()
{
    const QString section = settingsSection(DeviceName);
    // Every option is read as text with its default; the conversions are done here rather than by
    // the settings layer.
    const auto text = [&](const char* name, const QString& defaultValue) {
        return GetUserSetting(section, QLatin1String(name), defaultValue).toString();
    };
    // Only the stored "1" is true.
    const auto flag = [&](const char* name, const QString& defaultValue) {
        return text(name, defaultValue) == QLatin1String("1");
    };

    // A line whose name contains the data-modem marker in exact case defaults to being a data
    // modem; the same marker in lower case does not.
    const bool modemByName = DeviceName.contains(QLatin1String(DataModemMarker), Qt::CaseSensitive);
    bOwner = flag("Owner", QStringLiteral("1"));
    bIsDataModem = flag("AsDataModem", flagText(modemByName));
    bMonitor = flag("Monitor", QStringLiteral("0"));
    CutIncoming = text("CutIncoming", {});
    PrependIncoming = text("PrependIncoming", {});
    CutCalled = text("CutCalled", {});
    PrependCalled = text("PrependCalled", {});
    SoundFile = text("Sound", InstallDir() + QStringLiteral("ring.wav"));
    GetCallerIDInOnCallerID = flag("GetCallerIDInOnCallerID", QStringLiteral("0"));
    PrependOutgoing = text("PrependOutgoing", {});
    CutOutgoing = text("CutOutgoing", {});
    iCallerIDMinLength = callerIDMinLengthFromText(text("CallerIDMinLength", QStringLiteral("5")));
    // The empty default is not "1", so a missing value means the check is off.
    bCheckMinLength = flag("CheckMinLength", {});
    return true;
}

bool CDevice::Save() const
{
    // The pseudo device never reaches the settings, so it never gets a section of its own.
    if (isPseudoDevice())
        return false;
    // An error thrown while writing is caught here, sent to the central error report, and turned
    // into false.
    return trapErrors(QString(), [this] {
        const QString section = settingsSection(DeviceName);
        const auto write = [&](const char* name, const QString& value) {
            SaveUserSetting(section, QLatin1String(name), value);
        };
        write("Owner", flagText(bOwner));
        write("Monitor", flagText(bMonitor));
        write("AsDataModem", flagText(bIsDataModem));
        write("CutIncoming", CutIncoming);
        write("PrependIncoming", PrependIncoming);
        write("CutCalled", CutCalled);
        write("PrependCalled", PrependCalled);
        write("Sound", SoundFile);
        write("GetCallerIDInOnCallerID", flagText(GetCallerIDInOnCallerID));
        write("CutOutgoing", CutOutgoing);
        write("PrependOutgoing", PrependOutgoing);
        // Written as decimal text, so Load reads it back through callerIDMinLengthFromText
        // unchanged.
        write("CallerIDMinLength", QString::number(iCallerIDMinLength));
        write("CheckMinLength", flagText(bCheckMinLength));
    });
}

} // namespace kestrin
