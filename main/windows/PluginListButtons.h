#pragma once

#include "sdk/PluginError.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAbstractButton;

namespace kestrin {

class OptionList;

// The settings and information buttons beside a plug-in check list. A plug-in's failure is
// reported naming its list entry; the list stays as it was.
class PluginListButtons : public QObject {
    Q_OBJECT
public:
    // The members of the selected entry's plug-in that the buttons call.
    struct Plugin {
        std::function<sdk::PluginResult<bool>()> HasSettings;
        std::function<sdk::PluginResult<void>()> ShowSettings;
        std::function<sdk::PluginResult<void>()> ShowAbout;

        // The members of a loaded plug-in object, which they keep alive.
        template <class P>
        static Plugin of(const std::shared_ptr<P>& object)
        {
            return {[object] { return object->HasSettings(); }, [object] { return object->ShowSettings(); },
                    [object] { return object->ShowAbout(); }};
        }
    };
    // The plug-in of a ProgID; its members are empty when none is loaded under it.
    using Finder = std::function<Plugin(const QString& progId)>;

    // askSettingsFirst: the settings button opens them only when HasSettings still says so.
    PluginListButtons(OptionList& list, QAbstractButton* btnSettings, QAbstractButton* btnInfo, Finder find,
                      bool askSettingsFirst, QObject* parent = nullptr);

    // The selection changed: the information button for any entry, the settings button for
    // one whose plug-in has settings.
    void listClick();
    void settingsClick();
    void infoClick();
    void setEnabled(bool enabled);

private:
    // Runs call on the selected entry's plug-in, reporting a failure under context; nothing
    // without a selection.
    void onSelected(const QString& context, const std::function<void(const Plugin&)>& call);

    OptionList& m_list;
    QAbstractButton* m_btnSettings;
    QAbstractButton* m_btnInfo;
    Finder m_find;
    bool m_askSettingsFirst;
};

} // namespace kestrin
