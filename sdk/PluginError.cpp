/*
 * Converts the description to a std::string once, so what() returns a pointer that stays valid as
 * long as the exception.
 */
#include "PluginError.h"

namespace kestrin::sdk {

PluginException::PluginException(PluginError error)
    : m_error(std::move(error))
    , m_what(m_error.description.toStdString())
{
}

PluginException::~PluginException() = default;

const char* PluginException::what() const noexcept
{
    return m_what.c_str();
}

} // namespace kestrin::sdk
