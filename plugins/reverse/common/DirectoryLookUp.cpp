/*
 * Implements what every directory plug-in shares, leaving the subclass only question(), which
 * gives the URL to fetch and the reader for the page. Both lookup paths read the log flags and the
 * host language first, then ask question(), fetch, log the fetch and run the reader's Answer on
 * the four texts. ReverseLookup does all this inside the call. BeginReverseLookup hands the fetch
 * to an HttpGetJob parented to m_lookups and reports through done from the event loop. An empty
 * URL means false with no fetch.
 */
#include "DirectoryLookUp.h"

#include "basReversePlugins.h"

#include "common/HttpGet.h"
#include "common/MessageBox.h"

#include <QTimer>

#include <exception>
#include <memory>

namespace kestrin::reverse {

namespace {

// The reader's answer, or one that fails with what the reader threw.
DirectoryLookUp::Answer readAnswer(const DirectoryLookUp::PageReader& read, const HttpAnswer& page)
{
    // The reader's exception is kept and turned into an Answer that rethrows it when run. The
    // error then surfaces inside pluginBoundary, where the Answer is called, rather than where the
    // page was read.
    try {
        return read(page.status, page.body);
    } catch (...) {
        return [error = std::current_exception()](sdk::ReverseLookupTexts&) -> bool { std::rethrow_exception(error); };
    }
}

// No page came, or the server failed: the directory said nothing of the number.
bool gaveNoAnswer(qint16 status, const QString& failure)
{
    // For example, a 404 with no failure text gives false here, so only a missing page or a 5xx
    // status counts as no answer.
    return !failure.isEmpty() || status >= 500;
}

} // namespace

DirectoryLookUp::DirectoryLookUp(Directory directory) : m_directory(std::move(directory)) {}

sdk::PluginResult<bool> DirectoryLookUp::hasOptions() noexcept
{
    return false;
}

sdk::PluginResult<void> DirectoryLookUp::ShowAbout(QWidget*) noexcept
{
    return sdk::pluginBoundary(m_directory.progId, [this] { MsgBox(m_directory.about, vbOKOnly, m_directory.title); });
}

sdk::PluginResult<void> DirectoryLookUp::ShowHelp(QWidget*) noexcept
{
    return sdk::pluginBoundary(m_directory.progId, [this] {
        MsgBox(QStringLiteral("Sorry, no help available..."), vbOKOnly, m_directory.title);
    });
}

sdk::PluginResult<void> DirectoryLookUp::ShowOptions(QWidget*) noexcept
{
    return {};
}

sdk::PluginResult<qint16> DirectoryLookUp::CountryCode() noexcept
{
    return m_directory.countryCode;
}

sdk::PluginResult<bool> DirectoryLookUp::ReverseLookup(QString& sNumber, QString& sName, QString& sImage,
                                                       QString& sExtra) noexcept
{
    // pluginBoundary turns anything thrown by question, the reader or the Answer into the result's
    // error.
    return sdk::pluginBoundary(m_directory.progId, [&] {
        readLookupSettings();
        sdk::ReverseLookupTexts texts{sNumber, sName, sImage, sExtra};
        const Question asked = question(texts);
        bool found = false;
        if (!asked.url.isEmpty()) {
            HttpAnswer page;
            // This blocks the caller for up to DirectoryTimeout.
            page.status = HttpGet(asked.url, page.body, DirectoryTimeout, &page.failure);
            logFetch(asked.url, page.status, page.failure);
            // Unlike the later path, a false here stays false even when no page came.
            found = readAnswer(asked.read, page)(texts);
        }
        // The caller's variables receive texts' values whether or not a fetch happened, so a
        // number that question rewrote reaches the caller even on false.
        sNumber = texts.sNumber;
        sName = texts.sName;
        sImage = texts.sImage;
        sExtra = texts.sExtra;
        return found;
    });
}

sdk::PluginResult<void> DirectoryLookUp::BeginReverseLookup(const sdk::ReverseLookupTexts& texts,
                                                            sdk::ReverseLookupDone done) noexcept
{
    return sdk::pluginBoundary(m_directory.progId, [&] {
        readLookupSettings();
        // What this thread keeps of the lookup; the job's thread only passes it on.
        struct Pending {
            sdk::ReverseLookupTexts texts;
            sdk::ReverseLookupDone done;
            QString url;
        };
        // Shared ownership keeps the texts and done alive in the timer and job callbacks after
        // this call has returned.
        auto pending = std::make_shared<Pending>(Pending{texts, std::move(done), {}});
        const Question asked = question(pending->texts);
        if (asked.url.isEmpty()) {
            // Even with no URL, the answer goes through the event loop and never comes inside this
            // call. Because the timer's context is m_lookups, it does not fire once the object is
            // gone.
            QTimer::singleShot(0, &m_lookups, [pending] { pending->done(false, pending->texts); });
            return;
        }
        pending->url = asked.url;
        auto* job = new HttpGetJob(
            asked.url, DirectoryTimeout,
            [pending, read = asked.read, progId = m_directory.progId](const HttpAnswer& page) -> std::function<void()> {
                Answer answer = readAnswer(read, page);
                return [pending, answer = std::move(answer), status = page.status, failure = page.failure, progId] {
                    logFetch(pending->url, status, failure);
                    sdk::PluginResult<bool> found = sdk::pluginBoundary(progId, [&] { return answer(pending->texts); });
                    // Only a false from an Answer that succeeded is upgraded: an error from the
                    // Answer wins, and a true stays true. For example, a timeout with failure text
                    // becomes ErrNoAnswer carrying "GET <url>: <failure>".
                    if (found.ok() && !found.value() && gaveNoAnswer(status, failure))
                        found = sdk::PluginError{sdk::ErrNoAnswer, fetchLine(pending->url, status, failure), progId};
                    pending->done(found, pending->texts);
                };
            },
            &m_lookups);
        // A finished job deletes itself. An unfinished one is deleted with m_lookups when this
        // object goes.
        QObject::connect(job, &HttpGetJob::finished, job, &QObject::deleteLater);
    });
}

void DirectoryLookUp::readLookupSettings()
{
    readLogFlags();
    m_language.follow();
}

QString DirectoryLookUp::queryUrl(const QString& path, const QList<std::pair<QString, QString>>& query,
                                  const QString& tail) const
{
    // The section is the ProgID's first part; for example, "KestVerizonWeb.CLookUp" gives
    // "KestVerizonWeb".
    return directoryQueryUrl(m_directory.progId.section(u'.', 0, 0), m_directory.defaultBaseUrl, path, query, tail);
}

} // namespace kestrin::reverse
