#pragma once

#include "main/lookup/LookupNumber.h"

#include <memory>

namespace kestrin {

class IncomingCallHost;

// The number lookup's view of the engine: the contact source and the reverse-lookup switch
// from the options, the engine's log and contacts connection, its Outlook store and its
// reverse-lookup plug-ins.
class EngineLookupHost : public LookupHost {
public:
    explicit EngineLookupHost(IncomingCallHost& host);

    int contactSource() const override;
    bool reverseLookupEnabled() const override;
    void LogStr(const QString& line) override;
    DatabaseConnection& ContactsConnection() override;
    bool lookupInOutlook(const QString& pureNumber, LookupResult& result) override;
    bool QueryReversePlugin(QString& number, QString& name, QString& imageFile, QString& extra) override;
    // An answer that comes after this host is gone is dropped.
    void QueryReversePluginLater(sdk::ReverseLookupTexts texts, ReverseLookupAnswered done) override;

private:
    IncomingCallHost& m_host;
    // Lives as long as this host: the answers given later check it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kestrin
