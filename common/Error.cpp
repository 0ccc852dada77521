/*
 * Turns a caught exception into an ErrorInfo, formats it into the report text, and logs and shows
 * that report. Error records the throwing line through its defaulted source_location argument.
 * caughtError rethrows the active exception to learn its type, so it only works inside a catch
 * block. RaiseError builds the report with buildErrorReport, writes it to the component's log sink
 * or the protocol file, then shows it with showReport, and swallows failures at each step.
 */
#include "Error.h"

#include "Component.h"
#include "Log.h"
#include "MessageBox.h"

#include "sdk/PluginError.h"

namespace kestrin {

namespace {

const QString crlf = QStringLiteral("\r\n");

// The box of the report; a box that cannot be shown gets a plain critical one instead.
void showReport(const QString& report)
{
    // If the first box throws, answer stays vbNoButton, and that value also triggers the critical
    // box below.
    const QString title = component().title;
    int answer = vbNoButton;
    try {
        answer = component().selfConfirmingErrorBox ? MsgBoxTimeout(report, vbInformation, title, 10)
                                                    : MsgBox(report, vbInformation, title);
    } catch (...) {
        answer = vbNoButton;
    }
    if (answer == vbNoButton)
        MsgBox(report, vbCritical, title);
}

} // namespace

// The default argument is evaluated where the Error is constructed, so the line is the throw
// site's.
Error::Error(qint32 number, const QString& description, std::source_location where)
    : m_info{number, description, component().name, int(where.line())}
    , m_what(description.toStdString())
{
}

ErrorInfo caughtError()
{
    try {
        // Rethrowing the active exception picks the matching handler below; with no active
        // exception the language calls std::terminate.
        throw;
    } catch (const Error& e) {
        return e.info();
    } catch (const sdk::PluginException& e) {
        // A plug-in's error keeps its number and names the plug-in that raised it.
        const sdk::PluginError& error = e.error();
        return {error.number, error.description, error.source.isEmpty() ? component().name : error.source, 0};
    } catch (const std::exception& e) {
        return {0, QString::fromLocal8Bit(e.what()), component().name, 0};
    } catch (...) {
        return {0, QStringLiteral("Unknown error"), component().name, 0};
    }
}

QString buildErrorReport(const QString& context, const ErrorInfo* error, bool restartHint)
{
    QString report;
    if (!context.isEmpty())
        report += QString(context).replace(u'#', crlf) + crlf;
    if (!error)
        return report;
    report += error->description + crlf;
    // Numbers 0 and -1 add no "#" line, so a message-only error shows just its description.
    if (error->number != 0 && error->number != -1)
        report += u'#' + QString::number(error->number) + crlf;
    if (error->line != 0)
        report += QStringLiteral("Source: ") + error->source + QStringLiteral(" - Zeile: ")
            + QString::number(error->line) + crlf;
    if (restartHint)
        report += crlf
            + translated(QStringLiteral("Restarting or reinstalling the program helps in most cases.{\\r}"
                                        "Sorry for the inconvenience."))
            + crlf;
    return report;
}

void RaiseError(const QString& context, const ErrorInfo* error, bool restartHint)
{
    // The report is the last resort: nothing may escape it, and a log that fails still
    // leaves the box.
    QString report;
    try {
        // If building the report throws, report stays empty and the box below is still tried with
        // it.
        report = buildErrorReport(context, error, restartHint);
        const QString line = QStringLiteral("RaiseError: ") + report;
        if (component().mainLogSink)
            component().mainLogSink(line);
        else
            LogToProtocolFile(line);
    } catch (...) {
    }
    try {
        showReport(report);
    } catch (...) {
    }
}

} // namespace kestrin
