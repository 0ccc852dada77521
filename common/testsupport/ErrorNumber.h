#pragma once

#include "common/Error.h"

#include <functional>

namespace kestrin::testing {

// The number of the Error that body throws; 0 when it throws none.
inline qint32 errorNumberOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Error& e) {
        return e.info().number;
    }
    return 0;
}

} // namespace kestrin::testing
