#pragma once

#include <QByteArrayList>
#include <QFile>
#include <QHash>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace kestrin::testing {

using Answers = QHash<QByteArray, QByteArrayList>;

// A modem played on a pseudo-terminal: the provider reaches its far end through a symlink, as
// through /dev/serial/by-id/. It echoes each command and answers it from answers (in turn; "OK"
// once a command's list is used up, nothing for an empty answer).
class FakeModem {
public:
    explicit FakeModem(QString link)
        : m_link(std::move(link))
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { read(); });
    }
    ~FakeModem() { unplug(); }

    void plug(Answers answers = {})
    {
        m_answers = std::move(answers);
        commands.clear();
        int slave = -1;
        char name[256] = {};
        QVERIFY(openpty(&m_master, &slave, name, nullptr, nullptr) == 0);
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        ::close(slave); // the provider opens it by its name
        QVERIFY(QFile::link(QString::fromLocal8Bit(name), m_link));
        m_poll.start();
    }
    void unplug()
    {
        m_poll.stop();
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
        QFile::remove(m_link);
    }
    void send(const QByteArray& bytes) const { QCOMPARE(::write(m_master, bytes.constData(), bytes.size()), bytes.size()); }
    // Sends more than the terminal holds at once: the rest as the reader makes room.
    void stream(const QByteArray& bytes) const
    {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t count = ::write(m_master, bytes.constData() + sent, size_t(bytes.size() - sent));
            if (count > 0)
                sent += count;
            else if (count < 0 && errno != EAGAIN)
                QFAIL(strerror(errno));
            else
                QTest::qWait(1);
        }
    }

    QByteArrayList commands;

private:
    void read()
    {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = ::read(m_master, buffer, sizeof buffer)) > 0)
            m_input.append(buffer, count);
        qsizetype end = 0;
        while ((end = m_input.indexOf('\r')) >= 0) {
            const QByteArray command = m_input.left(end);
            m_input.remove(0, end + 1);
            commands.append(command);
            QByteArrayList& queued = m_answers[command];
            const QByteArray answer = queued.isEmpty() ? QByteArray("OK") : queued.takeFirst();
            send(command + "\r" + (answer.isEmpty() ? QByteArray() : "\r\n" + answer + "\r\n"));
        }
    }

    QString m_link;
    int m_master = -1;
    QTimer m_poll;
    QByteArray m_input;
    Answers m_answers;
};

} // namespace kestrin::testing
