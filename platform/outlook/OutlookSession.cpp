/*
 * Keeps the process-wide session: a lazily made Application, the factory that makes it, and the
 * display handler that displayItem runs. Setting a factory drops the kept application, so the next
 * GetOutlookApplication builds one anew, falling back to the configured file store when the
 * factory is empty.
 */
#include "OutlookSession.h"

#include "FileStore.h"

namespace kestrin::outlook {

namespace {

struct Session {
    ApplicationFactory factory;
    std::shared_ptr<Application> application;
    DisplayHandler displayHandler;
};

Session& session()
{
    static Session theSession;
    return theSession;
}

std::shared_ptr<Application> openConfiguredFileStore()
{
    return openFileStore(configuredStoreFolder());
}

} // namespace

void setApplicationFactory(ApplicationFactory factory)
{
    session().factory = std::move(factory);
    session().application.reset();
}

std::shared_ptr<Application> GetOutlookApplication()
{
    Session& s = session();
    // If the factory throws, application stays null and the next call tries again.
    if (!s.application)
        s.application = s.factory ? s.factory() : openConfiguredFileStore();
    return s.application;
}

void setDisplayHandler(DisplayHandler handler)
{
    session().displayHandler = std::move(handler);
}

void displayItem(const std::shared_ptr<Item>& item)
{
    // A copy: the handler may install another one while it runs.
    const DisplayHandler handler = session().displayHandler;
    if (handler)
        handler(item);
}

} // namespace kestrin::outlook
