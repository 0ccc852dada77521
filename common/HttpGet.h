#pragma once

#include <QString>

#include <chrono>

namespace kestrin {

inline constexpr std::chrono::milliseconds HttpGetTimeout{15000};
inline constexpr qint64 HttpGetMaxBodyBytes = 4 * 1024 * 1024;

// One HTTP(S) GET that blocks the calling thread until the answer or the time-out; no event of
// the caller's thread runs meanwhile. Redirects are followed, but never from https to http.
// Returns the final answer's status code, whose body (error pages included) goes into `body`
// decoded by its charset, else as UTF-8 when valid, else as Windows-1252. Returns 500 and
// leaves `body` untouched when no whole answer came: unreachable host, refused connection,
// time-out, a body over HttpGetMaxBodyBytes or cut off before its end, or an address that is
// not http or https; `failure` (when given) then says which, and is cleared otherwise.
qint16 HttpGet(const QString& url, QString& body, std::chrono::milliseconds timeout = HttpGetTimeout,
               QString* failure = nullptr);

// Splits a web address into host (with ":port" when it names one) and path (with the query;
// "/" when it has none). Both come back empty for text that is no address with a host.
void SplitUrl(const QString& url, QString& host, QString& path);

} // namespace kestrin
