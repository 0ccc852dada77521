#pragma once

#include "main/engine/ReverseLookup.h"

#include <functional>
#include <utility>
#include <vector>

namespace kestrin::testing {

// The reverse lookup in a test: the test's hook answers; without one no plug-in knows a number.
// With answerLater, a query that may wait is held until the test calls answerHeld().
class FakeReverseLookup : public ReverseLookup {
public:
    std::function<bool(QString& number, QString& name, QString& imageFile, QString& extra)> onQuery;
    bool answerLater = false;

    bool QueryReversePlugin(QString& number, QString& name, QString& imageFile, QString& extra) override
    {
        return onQuery && onQuery(number, name, imageFile, extra);
    }

    void QueryReversePluginLater(sdk::ReverseLookupTexts texts, ReverseLookupAnswered done) override
    {
        m_held.push_back({std::move(texts), std::move(done)});
        if (!answerLater)
            answerHeld();
    }

    int heldQueries() const { return int(m_held.size()); }

    // Answers the held queries, oldest first, through onQuery.
    void answerHeld()
    {
        for (auto& [texts, done] : std::exchange(m_held, {})) {
            const bool answered = QueryReversePlugin(texts.sNumber, texts.sName, texts.sImage, texts.sExtra);
            done(answered, texts, false);
        }
    }

private:
    std::vector<std::pair<sdk::ReverseLookupTexts, ReverseLookupAnswered>> m_held;
};

} // namespace kestrin::testing
