// The caller-ID server while a client logs in with a last call a year back, with 10,000 and
// 100,000 calls stored since: from its "listen" until it holds the last old call, against one
// plain read of the same rows; and meanwhile a ring pushed from a timer 25 ms after the last one
// arrived, to another logged-in client, from the moment it was due until that client holds it,
// against the same rings with no login going on. Server, clients and timer share the
// benchmark's one thread as the server shares the program's: a ring waits for whatever the
// server does in one go.
#include "BenchServer.h"
#include "BenchSupport.h"

#include "common/wire/WireDate.h"
#include "common/wire/WireMessage.h"
#include "platform/database/SqlValues.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

using namespace kestrin;

namespace {

constexpr int RingGapMs = 25;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A client on loopback in this process: when each message it was sent arrived.
class Client {
public:
    explicit Client(quint16 port)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            const qint64 now = steadyNs();
            for (qsizetype ended = m_socket.readAll().count('\0'); ended > 0; --ended)
                m_arrivals.append(now);
        });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        waitFor(1); // "connect"
    }

    // A login of the named machine with the given last call.
    void listen(const QString& hostName, const QString& lastCall)
    {
        m_socket.write(wire::encodeMessage(QStringLiteral("listen"),
                                           {QString(), bench::Password, hostName, lastCall, bench::Version}));
        m_socket.flush();
    }
    qsizetype messages() const { return m_arrivals.size(); }
    qint64 arrival(qsizetype message) const { return m_arrivals.at(message); }
    void waitFor(qsizetype count)
    {
        const QDeadlineTimer deadline(120000);
        while (m_arrivals.size() < count) {
            if (deadline.hasExpired())
                bench::fail(QStringLiteral("a client waited in vain"));
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
    }

private:
    QTcpSocket m_socket;
    QList<qint64> m_arrivals;
};

// `rows` calls over the year before now, the only ones stored.
void storeCalls(const QSqlDatabase& db, int rows)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("DELETE FROM Calls")) || !QSqlDatabase(db).transaction())
        bench::fail(query.lastError().text());
    query.prepare(QStringLiteral("INSERT INTO Calls (CallID, CallDate, CallEnd, CalledDevice, CallerID, CallerName,"
                                 " CalledID, CalledName, Incoming, Answered) VALUES (?,?,?,?,?,?,?,?,1,1)"));
    const QDateTime yearAgo = QDateTime::currentDateTime().addDays(-365);
    const qint64 step = 365 * 86400 / rows;
    for (int row = 1; row <= rows; ++row) {
        const QDateTime start = yearAgo.addSecs(row * step);
        query.addBindValue(row);
        query.addBindValue(sqlDateTime(db, start));
        query.addBindValue(sqlDateTime(db, start.addSecs(90)));
        query.addBindValue(QStringLiteral("Virtual Line 1"));
        query.addBindValue(QStringLiteral("030%1").arg(row, 7, 10, QLatin1Char('0')));
        query.addBindValue(QStringLiteral("Caller %1").arg(row));
        query.addBindValue(QStringLiteral("5551"));
        query.addBindValue(QStringLiteral("Office"));
        if (!query.exec())
            bench::fail(query.lastError().text());
    }
    if (!QSqlDatabase(db).commit())
        bench::fail(QStringLiteral("the calls were not stored"));
}

// A ring due RingGapMs from now, pushed by a timer: from then until `other` holds it.
double ringMs(bench::Server& server, Client& other, int& callNumber)
{
    const QStringList call{QString::number(++callNumber), QStringLiteral("0301234567"), QStringLiteral("5551"),
                           QStringLiteral("Office"), QStringLiteral("Anna Example"), QStringLiteral("1"), QString()};
    const qint64 due = steadyNs() + qint64(RingGapMs) * 1000 * 1000;
    QTimer::singleShot(RingGapMs, Qt::PreciseTimer, [&] {
        server.server->PushToClients(QStringLiteral("incomingcall"), call, call[2], call[0], false);
    });
    const qsizetype before = other.messages();
    other.waitFor(before + 1);
    return double(other.arrival(before) - due) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    const bench::Options options = bench::parseOptions(argc, argv, {10000, 100000}, 5);
    bench::Environment environment;
    QCoreApplication app(argc, argv);
    bench::Server server;
    const QSqlDatabase db = server.form->gCallsConnection().database();
    const QString lastCall = wire::FormatCallDate(QDateTime::currentDateTime().addDays(-366), true);
    const QString ms = QStringLiteral("ms");
    int callNumber = 0;
    for (const int rows : options.sizes) {
        storeCalls(db, rows);
        Client other(server.server->port());
        other.listen(QStringLiteral("other"), QString());
        other.waitFor(2);
        bench::Samples login, ringDuring, ringIdle;
        for (int run = 0; run < options.runs; ++run) {
            for (int ring = 0; ring < 5; ++ring)
                ringIdle.add(ringMs(server, other, callNumber));
            {
                Client late(server.server->port());
                const qint64 start = steadyNs();
                late.listen(QStringLiteral("late"), lastCall);
                // "connect", then "accepted" with every old call.
                while (late.messages() < 2)
                    ringDuring.add(ringMs(server, other, callNumber));
                login.add(double(late.arrival(1) - start) / 1e6);
            }
            const QDeadlineTimer deadline(60000);
            while (server.server->clientCount() > 1) {
                if (deadline.hasExpired())
                    bench::fail(QStringLiteral("the server kept the client that left"));
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        }
        const double plainRead = bench::queryMs(db.databaseName(),
                                                QStringLiteral("SELECT * FROM Calls WHERE CallDate>='") + lastCall.left(4)
                                                    + QStringLiteral("-01-01 00:00:00' ORDER BY CallDate, CallID"),
                                                options.runs);
        report(QStringLiteral("replay"), rows, QStringLiteral("login until the last old call is held"), login, ms,
               {{QStringLiteral("plain read of the rows"), plainRead}});
        report(QStringLiteral("replay"), rows, QStringLiteral("ring to another client during a login"), ringDuring, ms,
               {bench::against(QStringLiteral("no login"), ringIdle)});
    }
    return 0;
}
