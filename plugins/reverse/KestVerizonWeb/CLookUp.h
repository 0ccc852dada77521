#pragma once

#include "sdk/PluginInterfaces.h"

namespace kestrin::verizonweb {

// The North-American directory's reverse lookup: asks the directory's listing search for a
// number of the North American numbering plan, takes the first listing's name and address out
// of the page and writes the number in its display form. Traps nothing: an error ends the
// member as a failed call.
class CLookUp final : public sdk::IKestrinReversePlugin {
public:
    static constexpr auto ProgId = "KestVerizonWeb.CLookUp";
    static constexpr auto Title = "verizonWeb";
    // The directory's public address; the machine value BaseUrl of section KestVerizonWeb
    // points the plug-in elsewhere.
    static constexpr auto DefaultBaseUrl = "https://www.superpages.com";

    sdk::PluginResult<bool> hasOptions() noexcept override;
    sdk::PluginResult<void> ShowAbout(QWidget* frmParent) noexcept override;
    sdk::PluginResult<void> ShowHelp(QWidget* frmParent) noexcept override;
    sdk::PluginResult<bool> ReverseLookup(QString& sNumber, QString& sName, QString& sImage,
                                          QString& sExtra) noexcept override;
    sdk::PluginResult<void> ShowOptions(QWidget* frmParent) noexcept override;
    sdk::PluginResult<qint16> CountryCode() noexcept override;
};

} // namespace kestrin::verizonweb
