#pragma once

#include "platform/outlook/OutlookObjects.h"

#include <functional>
#include <memory>

namespace kestrin::outlook {

// Makes the application of one backend; throws Error when the store cannot be reached.
using ApplicationFactory = std::function<std::shared_ptr<Application>()>;

// Picks the backend and drops the kept session. An empty factory picks the file backend.
void setApplicationFactory(ApplicationFactory factory);

// The program's one session: made by the factory on first use and kept from then on. Throws
// Error (ErrorUnreachable) when the store cannot be reached; a later call tries again.
std::shared_ptr<Application> GetOutlookApplication();

// What Display does: the program installs a window; without a handler Display does nothing.
using DisplayHandler = std::function<void(const std::shared_ptr<Item>& item)>;
void setDisplayHandler(DisplayHandler handler);
// Runs the installed handler, if any.
void displayItem(const std::shared_ptr<Item>& item);

} // namespace kestrin::outlook
