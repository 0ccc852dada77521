/*
 * Keeps the settings and information buttons in step with an option list's selected plug-in, and
 * runs that plug-in's calls when a button is clicked. Each handler goes through onSelected, which
 * uses the finder to look up the selected row's ProgID and traps any failure under a message
 * naming the row's text.
 */
#include "PluginListButtons.h"

#include "common/Component.h"
#include "common/Error.h"
#include "main/engine/devices/OptionFields.h"

#include <QAbstractButton>

namespace kestrin {

namespace {

const QString SettingsFailure = QStringLiteral("Error while showing settings of %s.");
const QString InfoFailure = QStringLiteral("Error while showing info of %s.");

} // namespace

PluginListButtons::PluginListButtons(OptionList& list, QAbstractButton* btnSettings, QAbstractButton* btnInfo,
                                     Finder find, bool askSettingsFirst, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_btnSettings(btnSettings)
    , m_btnInfo(btnInfo)
    , m_find(std::move(find))
    , m_askSettingsFirst(askSettingsFirst)
{
    connect(&list, &OptionList::currentIndexChanged, this, &PluginListButtons::listClick);
    connect(btnSettings, &QAbstractButton::clicked, this, &PluginListButtons::settingsClick);
    connect(btnInfo, &QAbstractButton::clicked, this, &PluginListButtons::infoClick);
}

void PluginListButtons::listClick()
{
    // The information button goes off first, so it stays off when nothing is selected and
    // onSelected runs nothing.
    m_btnInfo->setEnabled(false);
    onSelected(SettingsFailure, [this](const Plugin& plugin) {
        // An entry whose plug-in has no HasSettings member leaves the settings button off.
        m_btnSettings->setEnabled(plugin.HasSettings && plugin.HasSettings().value());
    });
    if (m_list.currentIndex() >= 0)
        m_btnInfo->setEnabled(true);
}

void PluginListButtons::settingsClick()
{
    onSelected(SettingsFailure, [this](const Plugin& plugin) {
        if (!plugin.ShowSettings)
            return;
        // With askSettingsFirst the plug-in is asked again at the click, so settings that have
        // gone away in the meantime are not opened.
        if (m_askSettingsFirst && !plugin.HasSettings().value())
            return;
        plugin.ShowSettings().value();
    });
}

void PluginListButtons::infoClick()
{
    onSelected(InfoFailure, [](const Plugin& plugin) {
        if (plugin.ShowAbout)
            plugin.ShowAbout().value();
    });
}

void PluginListButtons::setEnabled(bool enabled)
{
    m_btnSettings->setEnabled(enabled);
    m_btnInfo->setEnabled(enabled);
}

void PluginListButtons::onSelected(const QString& context, const std::function<void(const Plugin&)>& call)
{
    const int row = m_list.currentIndex();
    if (row < 0)
        return;
    trapErrors(translated(context, {m_list.text(row)}), [&] { call(m_find(m_list.progId(row))); });
}

} // namespace kestrin
