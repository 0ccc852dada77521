#pragma once

#include "sdk/PluginInterfaces.h"

namespace kestrin::dasoertliche {

// The German directory's reverse lookup: asks the directory for the digits of a number and
// cuts the subscriber's name and street address out of the result page.
class CLookUp final : public sdk::IKestrinReversePlugin {
public:
    static constexpr auto ProgId = "KestDasOertliche.CLookUp";
    static constexpr auto Title = "dasOertliche";
    // The directory's public address; the machine value BaseUrl of section KestDasOertliche
    // points the plug-in elsewhere.
    static constexpr auto DefaultBaseUrl = "https://www.dasoertliche.de";

    sdk::PluginResult<bool> hasOptions() noexcept override;
    sdk::PluginResult<void> ShowAbout(QWidget* frmParent) noexcept override;
    sdk::PluginResult<void> ShowHelp(QWidget* frmParent) noexcept override;
    sdk::PluginResult<bool> ReverseLookup(QString& sNumber, QString& sName, QString& sImage,
                                          QString& sExtra) noexcept override;
    sdk::PluginResult<void> ShowOptions(QWidget* frmParent) noexcept override;
    sdk::PluginResult<qint16> CountryCode() noexcept override;

private:
    static bool lookUp(QString& sNumber, QString& sName, QString& sImage, QString& sExtra);
};

} // namespace kestrin::dasoertliche
