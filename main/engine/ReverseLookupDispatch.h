#pragma once

#include "main/engine/ReverseLookup.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kestrin {

class ColReversePlugins;
class OptionList;
struct CReversePlugin;

// Asks the selected reverse-lookup plug-in for a caller, and for an international number it
// does not know, the loaded plug-ins of the number's country; failing a name, the caller's
// extra information becomes that country's name. What comes back from the web is cut to
// plain, storable text. Asked for an answer later, it asks each plug-in that can answer later
// that way, and goes on with the next when it has answered.
class ReverseLookupDispatch : public ReverseLookup {
public:
    // Texts longer than the Calls columns hold are cut.
    static constexpr qsizetype MaxTextLength = 255;
    // A caller picture may be at most this large.
    static constexpr qint64 MaxPictureBytes = 1024 * 1024;
    // Numbers with fewer digits are not looked up.
    static constexpr qsizetype MinDigits = 5;

    // plugins: the loaded plug-ins, null before they are listed; cmbReversePlugin: the
    // selected plug-in's entry carries its ProgID.
    ReverseLookupDispatch(std::function<ColReversePlugins*()> plugins, const OptionList& cmbReversePlugin,
                          std::function<void(const QString& line)> LogStr);
    // Drops the queries under way: their plug-ins' answers go unheard.
    ~ReverseLookupDispatch() override;
    ReverseLookupDispatch(const ReverseLookupDispatch&) = delete;
    ReverseLookupDispatch& operator=(const ReverseLookupDispatch&) = delete;

    // True when a plug-in named the caller or the country fallback matched; the number as the
    // plug-ins left it. A plug-in's error is reported and the result so far returned.
    bool QueryReversePlugin(QString& sNumber, QString& sName, QString& sImage, QString& sExtra) override;
    // Tells done it failed when no plug-in named the caller and one gave no answer (its reason
    // logged; the plug-ins after it are asked as after a miss) or raised an error (reported).
    void QueryReversePluginLater(sdk::ReverseLookupTexts texts, ReverseLookupAnswered done) override;

private:
    struct Query;
    using QueryPtr = std::shared_ptr<Query>;
    // What follows a plug-in's answer (true: it named the caller).
    using Then = std::function<void(const QueryPtr& query, bool found)>;

    void start(const QueryPtr& query);
    // After the selected plug-in found nothing: the plug-ins of the number's country, in order
    // from the query's position.
    void askCountry(const QueryPtr& query);
    // Logs and asks one plug-in, then goes on with then; its error is reported and ends the
    // query with the result so far.
    void ask(const QueryPtr& query, const std::shared_ptr<CReversePlugin>& holder, Then then);
    // A plug-in's answer; one that gave no answer (ErrNoAnswer) is logged and counts as a miss.
    void answered(const QueryPtr& query, const sdk::PluginResult<bool>& found, const Then& then);
    void finishNamed(const QueryPtr& query);
    void finish(const QueryPtr& query, bool result);

    std::function<ColReversePlugins*()> m_plugins;
    const OptionList& m_cmbReversePlugin;
    std::function<void(const QString& line)> m_log;
    // Queries waiting for a plug-in that answers later.
    std::vector<QueryPtr> m_waiting;
};

// Whether a plug-in of countryCode serves a number whose international prefix (after "+" or
// "00") begins with prefix: code 0 serves every one; any other matches its first one to
// three digits.
bool countryCodeMatches(qint16 countryCode, const QString& prefix);

// Web text made storable: control characters become blanks, cut to maxLength.
QString plainStorableText(const QString& text, qsizetype maxLength);

// path when it names a regular file of at most maxBytes that reads as an image, else "".
QString readablePicture(const QString& path, qint64 maxBytes);

} // namespace kestrin
