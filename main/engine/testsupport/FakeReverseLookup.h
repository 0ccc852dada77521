#pragma once

#include "main/engine/ReverseLookup.h"

#include <functional>

namespace kestrin::testing {

// The reverse lookup in a test: the test's hook answers; without one no plug-in knows a number.
class FakeReverseLookup : public ReverseLookup {
public:
    std::function<bool(QString& number, QString& name, QString& imageFile, QString& extra)> onQuery;

    bool QueryReversePlugin(QString& number, QString& name, QString& imageFile, QString& extra) override
    {
        return onQuery && onQuery(number, name, imageFile, extra);
    }
};

} // namespace kestrin::testing
