#pragma once

#include <QList>
#include <QPointer>

#include <chrono>
#include <functional>

class QEventLoop;

namespace kestrin::serverconnection {

// How long the plug-in's synchronous members wait for the server.
struct LinkWaitLengths {
    std::chrono::milliseconds tcp{5000};
    std::chrono::milliseconds accepted{3100};
    std::chrono::milliseconds devices{10000};
};

// The lengths in force; tests shorten them.
LinkWaitLengths& linkWaitLengths();

// Waits of one connection, each a local event loop that ends at its deadline or as soon as its
// condition holds. Whatever changes a condition calls recheck(); waits may nest.
class LinkWaits {
public:
    LinkWaits() = default;
    LinkWaits(const LinkWaits&) = delete;
    LinkWaits& operator=(const LinkWaits&) = delete;

    // Whether done() held at the end.
    bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& done);
    void recheck();

private:
    struct Active {
        QPointer<QEventLoop> loop;
        const std::function<bool()>* done;
    };
    QList<Active> m_active;
};

} // namespace kestrin::serverconnection
