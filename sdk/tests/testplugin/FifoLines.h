#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace kestrin::sdk::testplugin {

// The lines written to a FIFO, read on the thread's event loop without ever blocking. The
// FIFO is held open for writing too, so writers may come and go without an end of file.
class FifoLines : public std::enable_shared_from_this<FifoLines> {
public:
    using LineHandler = std::function<void(const QString& line)>;

    // Creates the FIFO at path (owner-only) or takes the one there, when it is a FIFO of this
    // user, and hands each complete line to onLine. Null with the cause in error otherwise.
    static std::shared_ptr<FifoLines> open(const QString& path, LineHandler onLine, QString& error);

    ~FifoLines();
    FifoLines(const FifoLines&) = delete;
    FifoLines& operator=(const FifoLines&) = delete;

    // Stops reading; safe from inside a line handler.
    void close();

private:
    FifoLines(int fd, LineHandler onLine);
    void readable();
    void readAvailable();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    LineHandler m_onLine;
    QByteArray m_buffer;
    bool m_reading = false;
};

} // namespace kestrin::sdk::testplugin
