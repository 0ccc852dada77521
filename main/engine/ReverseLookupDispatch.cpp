/*
 * Runs each lookup as a shared Query passed along a chain of callbacks. start checks the number
 * and asks the selected plug-in. On a miss with an international prefix, askCountry walks the
 * collection from position, asks plug-ins whose code fits, and notes the country name of those
 * sharing the selected code. finish cleans the texts and hands them to done. The blocking and
 * later paths share this code. Only mayWait lets ask use BeginReverseLookup, and m_waiting then
 * keeps the query alive, since the plug-in's callback holds only a weak pointer.
 */
#include "ReverseLookupDispatch.h"

#include "main/engine/devices/OptionFields.h"
#include "main/engine/plugins/ReversePlugins.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/TextHelpers.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <utility>

namespace kestrin {

// One question to the plug-ins: the texts as they stand, where it has got to, and who hears the
// answer.
struct ReverseLookupDispatch::Query {
    // Each plug-in asked reads these texts and may rewrite them, so later plug-ins see what
    // earlier ones left.
    sdk::ReverseLookupTexts texts;
    ReverseLookupAnswered done;
    bool mayWait = false; // a plug-in may answer later
    bool result = false;  // the result so far
    bool failed = false;  // a plug-in asked gave no answer, or failed
    // The selected plug-in's country code. askCountry asks no plug-in with this code again and
    // takes its country name instead.
    qint16 selectedCode = 0;
    QString prefix;            // the international number after "+" or "00"
    // One-based index into the collection; it advances past each plug-in before that plug-in is
    // asked.
    qsizetype position = 1;    // the next plug-in of the country fallback
    std::shared_ptr<CReversePlugin> asked; // the plug-in that answers later, kept while it works
};

// Only a reference to cmbReversePlugin is kept, so the option list must outlive the dispatch.
ReverseLookupDispatch::ReverseLookupDispatch(std::function<ColReversePlugins*()> plugins,
                                             const OptionList& cmbReversePlugin,
                                             std::function<void(const QString& line)> LogStr)
    : m_plugins(std::move(plugins))
    , m_cmbReversePlugin(cmbReversePlugin)
    , m_log(std::move(LogStr))
{
}

// Destroying m_waiting drops the queries that are waiting, so a later answer's weak pointer no
// longer locks and the answer returns before touching this object.
ReverseLookupDispatch::~ReverseLookupDispatch() = default;

bool ReverseLookupDispatch::QueryReversePlugin(QString& sNumber, QString& sName, QString& sImage, QString& sExtra)
{
    // The result is captured by reference, which works because with mayWait false every path
    // reaches finish before start returns.
    bool result = false;
    auto query = std::make_shared<Query>();
    query->texts = {sNumber, sName, sImage, sExtra};
    // No plug-in is let to answer later: the answer is in before start returns.
    query->done = [&](bool answered, const sdk::ReverseLookupTexts& texts, bool) {
        result = answered;
        sNumber = texts.sNumber;
        sName = texts.sName;
        sImage = texts.sImage;
        sExtra = texts.sExtra;
    };
    start(query);
    return result;
}

void ReverseLookupDispatch::QueryReversePluginLater(sdk::ReverseLookupTexts texts, ReverseLookupAnswered done)
{
    auto query = std::make_shared<Query>();
    query->texts = std::move(texts);
    query->done = std::move(done);
    // Only with this flag set may ask take a plug-in's BeginReverseLookup path.
    query->mayWait = true;
    start(query);
}

void ReverseLookupDispatch::start(const QueryPtr& query)
{
    // The plus sign is not counted, so the number needs MinDigits characters apart from it.
    const QString digits = PureTelNumber(query->texts.sNumber).remove(u'+');
    if (digits.size() < MinDigits) {
        m_log(translated(QStringLiteral("No reverse lookup: CallerID too short for reverse lookup")));
        finish(query, false);
        return;
    }
    // Before the plug-ins are listed, m_plugins gives null, and the query ends unanswered.
    ColReversePlugins* plugins = m_plugins ? m_plugins() : nullptr;
    const QString selectedKey = m_cmbReversePlugin.currentProgId();
    const std::shared_ptr<CReversePlugin> selected =
        plugins && !selectedKey.isEmpty() && plugins->Exists(selectedKey) ? plugins->Item(selectedKey) : nullptr;
    // Nothing selected is nothing to ask, not an error.
    if (!selected) {
        finish(query, false);
        return;
    }
    // Recorded before asking, so that askCountry can tell the selected country's plug-ins apart.
    query->selectedCode = selected->CountryCode;
    ask(query, selected, [this](const QueryPtr& query, bool found) {
        if (found)
            return finishNamed(query);
        // The prefix is taken from the number as the plug-in left it: "+4930…" and "004930…" both
        // give "4930…". A national number ends the query with false.
        QString prefix = query->texts.sNumber;
        if (prefix.startsWith(u'+'))
            prefix.remove(0, 1);
        else if (prefix.startsWith(QStringLiteral("00")))
            prefix.remove(0, 2);
        else
            return finish(query, false);
        query->prefix = prefix;
        askCountry(query);
    });
}

void ReverseLookupDispatch::askCountry(const QueryPtr& query)
{
    ColReversePlugins* plugins = m_plugins ? m_plugins() : nullptr;
    // The loop resumes at query->position each time an answer comes back, so no plug-in is visited
    // twice.
    while (plugins && query->position <= plugins->Count()) {
        const std::shared_ptr<CReversePlugin> holder = plugins->Item(query->position++);
        if (!countryCodeMatches(holder->CountryCode, query->prefix))
            continue;
        // A plug-in of another fitting country is asked. Its miss keeps that country name as the
        // extra text, counts as a result, and resumes the walk from its callback, hence the
        // return.
        if (holder->CountryCode != query->selectedCode) {
            ask(query, holder, [this, country = holder->Countryname](const QueryPtr& query, bool found) {
                if (found)
                    return finishNamed(query);
                query->texts.sExtra = country;
                query->result = true;
                askCountry(query);
            });
            return;
        }
        // Example: with selected code 49 and prefix "4930…", another plug-in of code 49 is not
        // asked; sExtra becomes its country name and the result becomes true.
        query->texts.sExtra = holder->Countryname;
        query->result = true;
    }
    // Reached past the last plug-in; the result is true if any fitting country name was noted.
    finish(query, query->result);
}

void ReverseLookupDispatch::ask(const QueryPtr& query, const std::shared_ptr<CReversePlugin>& holder, Then then)
{
    sdk::ReverseLookupTexts& texts = query->texts;
    m_log(translated(QStringLiteral("Reverse-Lookup: %s in %s (Country: %s)"),
                     {texts.sNumber, holder->ComKey, QString::number(holder->CountryCode)}));
    // The later interface is used only for queries that may wait and for plug-ins that implement
    // it; all others answer on the spot.
    auto* later = query->mayWait ? dynamic_cast<sdk::IKestrinReverseLookupLater*>(holder->objPlugin.get()) : nullptr;
    if (!later) {
        answered(query, holder->objPlugin->ReverseLookup(texts.sNumber, texts.sName, texts.sImage, texts.sExtra), then);
        return;
    }
    // The holder and the query are both kept alive until the callback runs or starting fails.
    query->asked = holder;
    m_waiting.push_back(query);
    // The answer counts only while the query waits here: not once this dispatch is gone.
    const sdk::PluginResult<void> begun = later->BeginReverseLookup(
        texts, [this, waiting = std::weak_ptr<Query>(query), then](const sdk::PluginResult<bool>& found,
                                                                   const sdk::ReverseLookupTexts& left) {
            const QueryPtr query = waiting.lock();
            if (!query)
                return;
            // The query is removed from m_waiting before answered runs, so finishing it does not
            // leave a stale entry.
            std::erase(m_waiting, query);
            query->asked.reset();
            query->texts = left;
            answered(query, found, then);
        });
    // A plug-in that cannot begin is treated as if its error were the answer.
    if (!begun) {
        std::erase(m_waiting, query);
        query->asked.reset();
        answered(query, begun.error(), then);
    }
}

void ReverseLookupDispatch::answered(const QueryPtr& query, const sdk::PluginResult<bool>& found, const Then& then)
{
    // A directory that gave no answer is no fault to report: the query goes on as after a miss.
    if (!found.ok() && found.error().number == sdk::ErrNoAnswer) {
        // A plug-in that gives no answer still marks the query failed; only a later name clears
        // that.
        query->failed = true;
        m_log(found.error().description);
        then(query, false);
        return;
    }
    bool named = false;
    // Reading the value of a failed result is left to trapErrors. When that gives false, the query
    // ends with the result so far and is marked failed.
    if (trapErrors(QString(), [&] { named = found.value(); })) {
        then(query, named);
        return;
    }
    query->failed = true;
    finish(query, query->result);
}

void ReverseLookupDispatch::finishNamed(const QueryPtr& query)
{
    // A name is known, whatever another plug-in failed to say.
    query->failed = false;
    // Every name found ends the query at once, so no further plug-ins are asked.
    finish(query, true);
}

void ReverseLookupDispatch::finish(const QueryPtr& query, bool result)
{
    sdk::ReverseLookupTexts& texts = query->texts;
    // The texts are cleaned only here, so the plug-ins in the chain work on what earlier plug-ins
    // wrote.
    texts.sName = plainStorableText(texts.sName, MaxTextLength);
    texts.sExtra = plainStorableText(texts.sExtra, MaxTextLength);
    // A picture path survives only if readablePicture accepts it; otherwise it becomes empty.
    texts.sImage = readablePicture(texts.sImage, MaxPictureBytes);
    query->done(result, texts, query->failed);
}

bool countryCodeMatches(qint16 countryCode, const QString& prefix)
{
    // A plug-in with code 0 serves every prefix.
    if (countryCode == 0)
        return true;
    const QString code = QString::number(countryCode);
    // Code 49 matches "4930123". Negative codes never match, and codes of four or more digits
    // never match either.
    return countryCode > 0 && code.size() <= 3 && prefix.startsWith(code);
}

QString plainStorableText(const QString& text, qsizetype maxLength)
{
    QString plain = text.left(maxLength);
    // A character outside the basic plane is not cut in half.
    if (plain.size() == maxLength && plain.back().isHighSurrogate())
        plain.chop(1);
    // Tabs, line breaks, other control characters and DEL each become a single blank, so the
    // length stays the same.
    std::replace_if(plain.begin(), plain.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; },
                    QChar(u' '));
    return plain;
}

QString readablePicture(const QString& path, qint64 maxBytes)
{
    if (path.isEmpty())
        return {};
    const QFileInfo file(path);
    // The size is checked before decoding, so large files are never read as images.
    if (!file.isFile() || file.size() > maxBytes)
        return {};
    QImageReader reader(path);
    // The image is decoded only as a test; the caller gets the path back, not the picture.
    return reader.read().isNull() ? QString() : path;
}

} // namespace kestrin
