/*
 * Gives the options their fixed setup and writes them to the settings store. The constructor fills
 * the tray-action list and keeps the transparency in range. storeSettings runs one writer that
 * covers the placement, each option, the devices and the plug-in flags. It runs inside a
 * current-user store transaction when one starts, or write by write when none does. A failure
 * before the devices is kept and rethrown only after the batch has closed. portSetting and
 * outgoingDeviceSetting give the stored text of two fields.
 */
#include "MainOptions.h"

#include "main/engine/devices/ColDevices.h"

#include "common/Component.h"
#include "common/Settings.h"
#include "common/TextHelpers.h"
#include "platform/registry/Registry.h"

#include <exception>

namespace kestrin {

namespace {

const QString Options = QStringLiteral("Options");
const QString Server = QStringLiteral("Options\\Server");

// Enabled of each entry's plug-in, in the key named by its ProgID below section.
void storePluginFlags(const QString& section, const OptionList& list, bool ignoreErrors)
{
    // Rows whose entry has no ProgID have no key to write under and are skipped.
    for (int row = 0; row < list.count(); ++row) {
        const QString progId = list.progId(row);
        if (progId.isEmpty())
            continue;
        try {
            SaveUserSetting(section + u'\\' + progId, QStringLiteral("Enabled"),
                            list.isChecked(row) ? QStringLiteral("1") : QStringLiteral("0"));
        } catch (...) {
            // With ignoreErrors a failed write is dropped and the next rows are still written;
            // without it the first failure ends the loop and goes to the caller.
            if (!ignoreErrors)
                throw;
        }
    }
}

} // namespace

MainOptions::MainOptions(QObject* parent)
    : QObject(parent)
{
    // The order must match TrayActionPosition, because storeSettings writes the current index and
    // not the text.
    cmbTrayAction.addTranslatedItem(QStringLiteral("Open settings"));
    cmbTrayAction.addTranslatedItem(QStringLiteral("Open call history"));
    // A fully transparent notification could not be seen at all.
    connect(&slTransparency, &NumberOption::changed, this, [this](int value) {
        // A value outside the range is set to the nearest end: 120 becomes 90 and -5 becomes 0.
        slTransparency.setValue(qBound(0, value, MaxTransparency));
    });
}

QString MainOptions::portSetting(const QString& typed)
{
    // The value leadingNumber gives is written with up to 15 significant digits, so 8080 is stored
    // as "8080", with no decimal point or exponent.
    return QString::number(leadingNumber(typed), 'g', 15);
}

QString MainOptions::outgoingDeviceSetting() const
{
    // With nothing selected an empty OutgoingDevice is stored.
    if (cmbOutgoingDevice.currentIndex() < 0)
        return {};
    // Item data above 999 marks a connection plug-in, which is stored by ProgID; a line is stored
    // by its shown text.
    if (cmbOutgoingDevice.currentItemData() > LastLineItemData)
        return cmbOutgoingDevice.currentProgId();
    return cmbOutgoingDevice.currentText();
}

bool MainOptions::storeSettings(const StoreContext& context) const
{
    // Until the main window's load has finished the fields do not hold the user's settings, so
    // nothing is written.
    if (!context.loaded)
        return false;

    // One batch: this runs before every incoming call. An error ends the batch, keeps what was
    // written and goes on to the caller; it must not cross the store's transaction.
    std::exception_ptr failure;
    // The writer returns true even after a failure, so the transaction is always given success and
    // what was written before the error stays.
    const auto writeAll = [&] {
        try {
            if (context.writePlacement)
                context.writePlacement();

            SaveUserSetting(Options, QStringLiteral("ConnectOnStart"), cbConnectOnStart.storedText());
            SaveUserSetting(Options, QStringLiteral("HideOnStart"), cbHideOnstart.storedText());
            SaveUserSetting(Options, QStringLiteral("TrayIconAction"), QString::number(cmbTrayAction.currentIndex()));
            SaveUserSetting(Options, QStringLiteral("CountryCode"), txtCountryCode.value());
            SaveUserSetting(Options, QStringLiteral("DataSource"), QString::number(cmbDataConnection.currentIndex()));

            // A user without rights on the machine store keeps the old value, silently.
            SaveMachineSetting(QString(), QStringLiteral("Log"), cbTapiLog.storedText());

            SaveUserSetting(Options, QStringLiteral("AcceptedNumber"), txtAcceptedNumber.value());
            SaveUserSetting(Options, QStringLiteral("AddToCallHist"), cbAddToCallHist.storedText());
            SaveUserSetting(Options, QStringLiteral("OutgoingDevice"), outgoingDeviceSetting());
            SaveUserSetting(Options, QStringLiteral("ReverseLookup"), cbReverseLookup.storedText());
            SaveUserSetting(Options, QStringLiteral("ReversePlugin"), cmbReversePlugin.currentProgId());
            SaveUserSetting(Options, QStringLiteral("ReverseCountry"), cmbReverseCountry.currentText());
            SaveUserSetting(Options, QStringLiteral("Enabled"),
                            context.monitoringActive ? QStringLiteral("1") : QStringLiteral("0"));

            SaveUserSetting(Server, QStringLiteral("Port"), portSetting(txtPort.value()));
            SaveUserSetting(Server, QStringLiteral("Pass"), txtPassword.value(), true);
            SaveUserSetting(Server, QStringLiteral("Enabled"), cbKestServer.storedText());

            SaveUserSetting(Options, QStringLiteral("ShowPopup"), cbPopup.storedText());
            SaveUserSetting(Options, QStringLiteral("AutoHide"), cbAutoHide.storedText());
            SaveUserSetting(Options, QStringLiteral("AutoHideSeconds"), txtAutoHideSeconds.value());
            SaveUserSetting(Options, QStringLiteral("Transparency"), QString::number(slTransparency.value()));
            SaveUserSetting(Options, QStringLiteral("HideNotificationOnEndOfCall"),
                            cbHideNotificationOnEndOfCall.storedText());

            storePluginFlags(QStringLiteral("NotificationPlugins"), lstNotificationPlugins, false);
        } catch (...) {
            // The error is kept rather than thrown so it never leaves the transaction's callback;
            // storeSettings rethrows it after the batch.
            failure = std::current_exception();
            return true;
        }

        // From here on a failure is skipped and writing goes on.
        if (context.devices) {
            for (const auto& device : context.devices->items()) {
                try {
                    // One device that fails to save does not keep the later devices from saving.
                    device->Save();
                } catch (...) {
                }
            }
        }
        storePluginFlags(QStringLiteral("ConnectionPlugins"), lstConnectionPlugins, true);
        return true;
    };
    // A store that cannot start a batch still gets each write on its own.
    bool batched = false;
    // batched is set only when the store actually calls the callback, so writeAll runs exactly
    // once on either path.
    registry::hive(registry::Root::CurrentUser).transaction([&] {
        batched = true;
        return writeAll();
    });
    if (!batched)
        writeAll();
    // The first phase's error reaches the caller only now, after the transaction has ended.
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

} // namespace kestrin
