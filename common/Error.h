#pragma once

#include <QString>

#include <exception>
#include <source_location>
#include <string>

namespace kestrin {

// What a trap catches: number, description, the component that raised it and the line it was
// raised at (0 when unknown). Number -1 carries only a message.
struct ErrorInfo {
    qint32 number = 0;
    QString description;
    QString source;
    int line = 0;
};

// The one exception type procedures throw; caught at the procedure's boundary.
class Error : public std::exception {
public:
    Error(qint32 number, const QString& description,
          std::source_location where = std::source_location::current());

    const ErrorInfo& info() const { return m_info; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    ErrorInfo m_info;
    std::string m_what;
};

// The record of the exception being handled; call it only inside a catch block. A plug-in's
// error keeps its number and its source.
ErrorInfo caughtError();

// The report as shown in the box: context ("#" breaks lines), description, "#" number,
// source and line, restart hint.
QString buildErrorReport(const QString& context, const ErrorInfo* error, bool restartHint);

// Logs and shows the report, then returns. Never throws.
void RaiseError(const QString& context, const ErrorInfo* error = nullptr, bool restartHint = false);

// Runs body; an Error or std::exception that escapes it goes to RaiseError with context.
// Returns false when the body failed.
template <class Body>
bool trapErrors(const QString& context, Body&& body, bool restartHint = false)
{
    try {
        body();
        return true;
    } catch (const std::exception&) {
        const ErrorInfo caught = caughtError();
        RaiseError(context, &caught, restartHint);
    }
    return false;
}

} // namespace kestrin
