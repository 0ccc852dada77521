#pragma once

#include "KestrinSdkExport.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrin::sdk {

// An error as it crosses a module boundary: the automation error's number, its description
// and the component that raised it.
struct PluginError {
    qint32 number = 0;
    QString description;
    QString source;

    friend bool operator==(const PluginError&, const PluginError&) = default;
};

// Well-known error numbers.
enum PluginErrorNumber : qint32 {
    ErrInvalidProcedureCall = 5,
    ErrSubscriptOutOfRange = 9,
    ErrCannotCreateObject = 429,
    ErrInterfaceNotSupported = 430,
    ErrMemberNotSupported = 438,
    ErrUnspecified = -2147467259, // a failure that carried no number of its own
    // Connect: the server refused this client (its password or version) and has been told so;
    // trying again cannot help until the user acts.
    ErrLinkRefused = -2147220991,
    // A reverse lookup answered later: the directory gave no answer (no page in time, no
    // connection, a server error), so nothing is known of the number either way.
    ErrNoAnswer = -2147220990,
};

// Thrown inside a module to fail the current member with a numbered error; the module's
// boundary turns it back into the PluginError.
class KESTRIN_SDK_EXPORT PluginException : public std::exception {
public:
    explicit PluginException(PluginError error);
    ~PluginException() override;
    const PluginError& error() const noexcept { return m_error; }
    const char* what() const noexcept override;

private:
    PluginError m_error;
    std::string m_what;
};

// What every plug-in and host member answers: a value, or the error that stopped it.
// value() on an error throws the error as PluginException, so inside a member an unchecked
// failure of a call passes on to the member's own caller, with its number.
template <class T>
class [[nodiscard]] PluginResult {
public:
    PluginResult(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    PluginResult(PluginError error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const noexcept { return m_state.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() &
    {
        throwIfError();
        return std::get<0>(m_state);
    }
    const T& value() const&
    {
        throwIfError();
        return std::get<0>(m_state);
    }
    T&& value() &&
    {
        throwIfError();
        return std::get<0>(std::move(m_state));
    }
    T valueOr(T fallback) const& { return ok() ? std::get<0>(m_state) : std::move(fallback); }
    // The error; an empty one when there is none.
    PluginError error() const { return ok() ? PluginError{} : std::get<1>(m_state); }

private:
    void throwIfError() const
    {
        if (!ok())
            throw PluginException(std::get<1>(m_state));
    }

    std::variant<T, PluginError> m_state;
};

template <>
class [[nodiscard]] PluginResult<void> {
public:
    PluginResult() = default;
    PluginResult(PluginError error)
        : m_error(std::move(error))
    {
    }

    bool ok() const noexcept { return !m_error; }
    explicit operator bool() const noexcept { return ok(); }
    void value() const
    {
        if (m_error)
            throw PluginException(*m_error);
    }
    PluginError error() const { return m_error.value_or(PluginError{}); }

private:
    std::optional<PluginError> m_error;
};

namespace detail {
template <class T>
struct ResultOf {
    using type = PluginResult<T>;
};
template <class T>
struct ResultOf<PluginResult<T>> {
    using type = PluginResult<T>;
};
} // namespace detail

// The boundary of a module's member: runs body and turns whatever it throws into the
// PluginError the member answers. source names the component when the exception does not.
// Compiled into each module, so no exception ever leaves one.
template <class Body>
auto pluginBoundary(const QString& source, Body&& body) noexcept ->
    typename detail::ResultOf<std::invoke_result_t<Body>>::type
{
    using Result = std::invoke_result_t<Body>;
    try {
        if constexpr (std::is_void_v<Result>) {
            body();
            return {};
        } else {
            return body();
        }
    } catch (const PluginException& e) {
        PluginError error = e.error();
        if (error.source.isEmpty())
            error.source = source;
        return error;
    } catch (const std::exception& e) {
        return PluginError{ErrUnspecified, QString::fromLocal8Bit(e.what()), source};
    } catch (...) {
        return PluginError{ErrUnspecified, QStringLiteral("Unknown error"), source};
    }
}

} // namespace kestrin::sdk
