#pragma once

#include "main/engine/devices/OptionFields.h"

#include <QObject>

#include <functional>

namespace kestrin {

class ColDevices;

// The user's options while the program runs: the working copy that the load fills, the
// settings pages edit and the engine reads. Fields carry the names of the controls that show
// them. List entries keep their plug-in's ProgID, so a choice is stored without counting
// positions in the plug-in collections.
class MainOptions : public QObject {
    Q_OBJECT
public:
    // Positions of cmbDataConnection ("Outlook" exists only when it was reached).
    enum DataSourcePosition { DataSourceNone = 0, DataSourceDatabase = 1, DataSourceOutlook = 2 };
    // Positions of cmbTrayAction.
    enum TrayActionPosition { TrayOpenSettings = 0, TrayOpenCallHistory = 1 };
    // Item data of a connection plug-in's entry in cmbOutgoingDevice starts above this.
    static constexpr qint32 LastLineItemData = 999;
    // slTransparency's range is 0 to this, in percent; other values are taken as the nearest end.
    static constexpr int MaxTransparency = 90;

    explicit MainOptions(QObject* parent = nullptr);

    // General page.
    CheckOption cbConnectOnStart;
    CheckOption cbHideOnstart;
    OptionList cmbTrayAction;         // filled here: "Open settings", "Open call history"
    TextOption txtCountryCode;
    OptionList cmbDataConnection;     // filled by the load
    CheckOption cbTapiLog;
    TextOption txtAcceptedNumber;
    CheckOption cbAddToCallHist;
    // Tags of btnDataConnection and btnEditContacts: "1" once a notification plug-in took the
    // feature over, which keeps the button hidden; else "".
    TextOption btnDataConnectionTag;
    TextOption btnEditContactsTag;

    // Devices and plug-ins.
    OptionList lstTapiDevices{true};  // item data: the line's device id
    OptionList cmbOutgoingDevice;     // lines (item data = id), then connection plug-ins (1001...)
    OptionList lstConnectionPlugins{true};
    OptionList lstNotificationPlugins{true};

    // Reverse lookup.
    CheckOption cbReverseLookup;
    OptionList cmbReverseCountry;     // item data: plug-ins loaded before the country
    OptionList cmbReversePlugin;      // the selected country's plug-ins, with their ProgIDs

    // Notification window.
    CheckOption cbPopup;
    CheckOption cbAutoHide;
    TextOption txtAutoHideSeconds;
    NumberOption slTransparency;
    CheckOption cbHideNotificationOnEndOfCall;

    // Server. The password is held in clear only here, in memory; it is stored scrambled.
    TextOption txtPort;
    TextOption txtPassword;
    TextOption txtPassword2;
    CheckOption cbKestServer;

    // What SaveSettings knows and the options do not.
    struct StoreContext {
        bool loaded = false;           // the main window's load has finished
        bool monitoringActive = false; // becomes Options\Enabled
        std::function<void()> writePlacement; // the main window's placement writer, may be empty
        const ColDevices* devices = nullptr;  // each saves itself; may be null
    };

    // The settings writer: false and nothing written unless loaded; else the placement, every
    // option in the store's order, the devices and the plug-in flags, in one store batch, and
    // true. Failures before the devices go to the caller; from the devices on they are ignored.
    bool storeSettings(const StoreContext& context) const;

    // The stored form of OutgoingDevice and of Port.
    QString outgoingDeviceSetting() const;
    static QString portSetting(const QString& typed);
};

} // namespace kestrin
