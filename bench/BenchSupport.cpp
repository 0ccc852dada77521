/*
 * Gives the benchmarks their shared machinery: option parsing, a settings environment of their
 * own, timing samples with nearest-rank percentiles, and tab-separated result lines. The same
 * executable is started again in other roles: with --disk-load it becomes the writer that DiskLoad
 * launches and kills, and with --child it prints one FIGURES line that childFigures reads back.
 * The contacts fixture ties together: makeContactsFile stores each row's numbers through
 * typedForm, and knownNumber and callerOf rebuild the same digits from row and column for
 * PointQuery and the rings.
 */
#include "BenchSupport.h"

#include "common/Settings.h"
#include "platform/registry/Registry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace kestrin::bench {

namespace {

const QString pointQueryConnection = QStringLiteral("bench-reference");

// Area code cycling through 30 to 89: row 0 gives 30, row 59 gives 89, row 60 gives 30 again.
QString area(int row)
{
    return QString::number(30 + row % 60);
}

// Rows step by five, so the five columns (0 to 4) of one row never meet another row's: row 3,
// column 2 gives 2000017.
QString subscriber(int row, int column)
{
    return QString::number(2000000 + row * 5 + column);
}

// The number of row and column as a person might have typed it.
QString typedForm(int row, int column)
{
    const QString a = area(row);
    const QString s = subscriber(row, column);
    // Columns 3 and 4 both take the default form; for row 0, column 3 (area 30, subscriber
    // 2000003) that is "(030) 200 00-03", while column 0 gives "+49 30 2000000".
    switch (column) {
    case 0:
        return QStringLiteral("+49 %1 %2").arg(a, s);
    case 1:
        return QStringLiteral("0%1/%2").arg(a, s);
    case 2:
        return QStringLiteral("0%1%2").arg(a, s);
    default:
        return QStringLiteral("(0%1) %2 %3-%4").arg(a, s.left(3), s.mid(3, 2), s.mid(5));
    }
}

} // namespace

void fail(const QString& what)
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(what));
    std::exit(1);
}

// Takes the first token after the field on its line: "VmRSS:   12345 kB" gives 12345. The field is
// matched as a line prefix, so it must carry its colon; an unreadable file or an absent field
// gives -1.
qint64 memoryKb(const char* field, std::optional<qint64> pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid ? QString::number(*pid) : QStringLiteral("self")));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void PaintCounter::waitPast(int before, const char* step)
{
    const QDeadlineTimer deadline(20000);
    while (m_paints <= before) {
        if (deadline.hasExpired())
            fail(QStringLiteral("nothing painted after: ") + QLatin1String(step));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

bool PaintCounter::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Paint)
        ++m_paints;
    return false;
}

// Reads arguments in name-value pairs from argv[1], ignoring a trailing name without a value.
// --contacts and --starts count only where their default is above 0; elsewhere they fail as
// unknown. --sizes replaces the whole default list, and an entry that is not a number becomes 0
// and is rejected below.
Options parseOptions(int argc, char* argv[], const QList<int>& defaultSizes, int defaultRuns, int defaultContacts,
                     int defaultStarts)
{
    Options options{defaultSizes, defaultRuns, defaultContacts, defaultStarts};
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (name == QLatin1String("--sizes")) {
            options.sizes.clear();
            for (const QString& size : value.split(u','))
                options.sizes.append(size.toInt());
        } else if (name == QLatin1String("--runs")) {
            options.runs = value.toInt();
        } else if (name == QLatin1String("--contacts") && defaultContacts > 0) {
            options.contacts = value.toInt();
        } else if (name == QLatin1String("--starts") && defaultStarts > 0) {
            options.starts = value.toInt();
        } else {
            fail(QStringLiteral("unknown option %1 (use --sizes N,N… and --runs N)").arg(name));
        }
    }
    // A default of 0 marks an option the benchmark does not take, so its value goes unchecked.
    const auto positiveWhereTaken = [](int value, int defaultValue) { return defaultValue == 0 || value > 0; };
    if (options.runs <= 0 || options.sizes.contains(0) || !positiveWhereTaken(options.contacts, defaultContacts)
        || !positiveWhereTaken(options.starts, defaultStarts))
        fail(QStringLiteral("sizes, runs, contacts and starts must be positive numbers"));
    return options;
}

// Every path lies in the temporary folder, and the variables are set before reopenHives is called.
// A folder that cannot be made ends the run.
Environment::Environment()
{
    if (!m_dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    qputenv("KESTRIN_USER_HIVE", path(QStringLiteral("user.hive")).toUtf8());
    qputenv("KESTRIN_MACHINE_HIVE", path(QStringLiteral("machine.hive")).toUtf8());
    qputenv("KESTRIN_STATE_DIR", path(QStringLiteral("state")).toUtf8());
    qputenv("KESTRIN_DATA_HOME", path(QStringLiteral("data")).toUtf8());
    qputenv("KESTRIN_MSGBOX", "auto");
    registry::reopenHives();
}

Environment::~Environment()
{
    registry::reopenHives();
}

DiskLoad::DiskLoad(const QString& file)
{
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("--disk-load"), file}, {},
                                 &m_pid))
        fail(QStringLiteral("the disk load did not start"));
}

DiskLoad::~DiskLoad()
{
    // Detached, so the system reaps it.
    ::kill(pid_t(m_pid), SIGKILL);
}

void runDiskLoadIfAsked(int argc, char* argv[])
{
    if (argc != 3 || std::strcmp(argv[1], "--disk-load") != 0)
        return;
    const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        std::exit(1);
    // 256 KB blocks over a 16 MB file, each followed by fsync, as a program that logs or copies
    // with sync would.
    static char block[256 * 1024];
    std::memset(block, 'x', sizeof block);
    // The offset wraps at 16 MB: 64 blocks of 256 KB go to 0, 262144, … 16515072, and then
    // 16777216 % 16777216 brings it back to 0. The loop ends only through exit on a failed write
    // or fsync, or when DiskLoad kills the process.
    for (off_t offset = 0;; offset = (offset + off_t(sizeof block)) % (16 << 20)) {
        if (::pwrite(fd, block, sizeof block, offset) < 0 || ::fsync(fd) != 0)
            std::exit(1);
    }
}

// Waits up to five minutes; a crash, a nonzero exit or a timeout ends the run. The child's
// standard error passes through, and only its standard output is searched.
QList<double> childFigures(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + arguments);
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        fail(QStringLiteral("a measuring process failed: ") + arguments.join(u' '));
    QList<double> figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("FIGURES "))
            continue;
        // mid(8) drops the "FIGURES " prefix; each space-separated token becomes one figure, and a
        // token that is not a number reads as 0.
        for (const QByteArray& figure : line.mid(8).split(' '))
            figures.append(figure.toDouble());
    }
    if (figures.isEmpty())
        fail(QStringLiteral("a measuring process gave no figures: ") + arguments.join(u' '));
    return figures;
}

bool isChild(int argc, char* argv[])
{
    return argc >= 2 && std::strcmp(argv[1], "--child") == 0;
}

void printFigures(const QList<double>& figures)
{
    QStringList texts;
    for (const double figure : figures)
        texts.append(QString::number(figure, 'f', 4));
    std::printf("FIGURES %s\n", qPrintable(texts.join(u' ')));
    std::fflush(stdout);
}

Samples single(double value)
{
    Samples samples;
    samples.add(value);
    return samples;
}

void Samples::time(const std::function<void()>& body)
{
    QElapsedTimer timer;
    timer.start();
    body();
    add(double(timer.nsecsElapsed()) / 1e6);
}

// Nearest rank on a sorted copy: with 10 samples, p50 is rank ceil(5) = 5 at index 4, and p95 is
// ceil(9.5) = 10, the largest. p 0 clamps to the smallest, and no samples give 0.
double Samples::percentile(double p) const
{
    if (m_values.isEmpty())
        return 0;
    QList<double> sorted = m_values;
    std::sort(sorted.begin(), sorted.end());
    const auto rank = qsizetype(std::ceil(p / 100.0 * double(sorted.size())));
    return sorted[std::clamp<qsizetype>(rank - 1, 0, sorted.size() - 1)];
}

Reference against(const QString& name, const Samples& samples)
{
    return {name, samples.p50(), samples.p95()};
}

void report(const QString& benchmark, int size, const QString& figure, const Samples& samples,
            const QString& unit, const QList<Reference>& references)
{
    const auto ratio = [](double value, double reference) { return reference > 0 ? value / reference : 0; };
    QByteArray line = QStringLiteral("ROW\t%1\t%2\t%3\t%4\t%5\t%6\t%7")
                          .arg(benchmark)
                          .arg(size)
                          .arg(figure)
                          .arg(samples.p50(), 0, 'f', 4)
                          .arg(samples.p95(), 0, 'f', 4)
                          .arg(samples.max(), 0, 'f', 4)
                          .arg(unit)
                          .toUtf8();
    // With no references, one empty Reference is written, so every line has at least one group of
    // reference columns: an empty name and zeros.
    for (const Reference& reference : references.isEmpty() ? QList<Reference>{Reference{}} : references) {
        line += QStringLiteral("\t%1\t%2\t%3\t%4\t%5")
                    .arg(reference.name)
                    .arg(reference.p50, 0, 'f', 4)
                    .arg(ratio(samples.p50(), reference.p50), 0, 'f', 4)
                    .arg(reference.p95, 0, 'f', 4)
                    .arg(ratio(samples.p95(), reference.p95), 0, 'f', 4)
                    .toUtf8();
    }
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

void report(const QString& benchmark, int size, const QString& figure, const Samples& samples,
            const QString& unit, double reference)
{
    report(benchmark, size, figure, samples, unit, QList<Reference>{Reference{QString(), reference}});
}

// The connection and query live in an inner block because removeDatabase needs every handle on
// that connection gone first. A failure to open or prepare ends the run.
double queryMs(const QString& file, const QString& sql, int runs)
{
    const QString name = QStringLiteral("bench-reference");
    Samples samples;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            fail(db.lastError().text());
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            fail(query.lastError().text());
        for (int run = 0; run < runs; ++run) {
            samples.time([&] {
                query.exec();
                while (query.next()) {
                }
                query.finish();
            });
        }
    }
    QSqlDatabase::removeDatabase(name);
    return samples.p50();
}

PointQuery::PointQuery(const QString& file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), pointQueryConnection);
    db.setDatabaseName(file);
    db.open();
    m_query = QSqlQuery(db);
    m_query.setForwardOnly(true);
    m_query.prepare(QStringLiteral("SELECT Id FROM People WHERE N3 = ?"));
}

PointQuery::~PointQuery()
{
    m_query = QSqlQuery();
    QSqlDatabase::removeDatabase(pointQueryConnection);
}

// Picks row (run × 7919) % size and its column 2, whose stored text is exactly the N3 value. For
// size 1000 and run 1 that is row 919, area 49 and subscriber 2004597, so "0492004597".
void PointQuery::time(int size, int run)
{
    m_query.addBindValue(knownNumber((run * 7919) % size, 2));
    m_samples.time([&] {
        m_query.exec();
        m_query.next();
        m_query.finish();
    });
}

void makeContactsFile(const QString& file, int rows)
{
    const QString name = QStringLiteral("bench-fixture");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            fail(db.lastError().text());
        QSqlQuery query(db);
        const auto run = [&](const QString& sql) {
            if (!query.exec(sql))
                fail(query.lastError().text());
        };
        run(QStringLiteral("CREATE TABLE People (Id INTEGER PRIMARY KEY, First TEXT, Last TEXT, Extra TEXT, "
                           "N1 TEXT, N2 TEXT, N3 TEXT, N4 TEXT, N5 TEXT)"));
        // All inserts go into one transaction committed once, and the N3 index is made only after
        // the rows are in.
        db.transaction();
        if (!query.prepare(QStringLiteral("INSERT INTO People VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")))
            fail(query.lastError().text());
        for (int row = 0; row < rows; ++row) {
            query.addBindValue(row + 1);
            query.addBindValue(QStringLiteral("First%1").arg(row));
            query.addBindValue(QStringLiteral("Last%1").arg(row));
            query.addBindValue(QStringLiteral("Company %1").arg(row % 100));
            for (int column = 0; column < 5; ++column) {
                // Every other row leaves its fifth number empty, as real tables do.
                const bool empty = column == 4 && row % 2 == 1;
                query.addBindValue(empty ? QVariant() : QVariant(typedForm(row, column)));
            }
            if (!query.exec())
                fail(query.lastError().text());
        }
        db.commit();
        run(QStringLiteral("CREATE INDEX People_N3 ON People(N3)"));
    }
    QSqlDatabase::removeDatabase(name);
}

// Equals the stored text only for column 2; the other columns hold the same digits with a +49
// prefix, a slash, or brackets, spaces and a dash.
QString knownNumber(int row, int column)
{
    return u'0' + area(row) + subscriber(row, column);
}

// The subscriber part starts at 9000000, above every subscriber makeContactsFile writes for tables
// of up to 1,400,000 rows (2000000 + 5 × 1399999 + 4 = 8999999).
QString unknownNumber(int run)
{
    return QStringLiteral("0%1%2").arg(area(run)).arg(9000000 + run);
}

// Even runs are known callers and odd runs unknown. For even runs, run % 4 is 0 or 2, so known
// callers alternate between the digits of columns 0 and 2. Run 2 with size 1000 picks row 15838 %
// 1000 = 838.
QString callerOf(int run, int size)
{
    return run % 2 == 0 ? knownNumber((run * 7919) % size, run % 4) : unknownNumber(run);
}

void mapContactsFile(const QString& file)
{
    const QStringList names{QStringLiteral("ConnectString"), QStringLiteral("DBTable"), QStringLiteral("PrimKey"),
                            QStringLiteral("FirstName"),     QStringLiteral("LastName"), QStringLiteral("ExtraField")};
    const QStringList values{QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file,
                             QStringLiteral("People"), QStringLiteral("Id"), QStringLiteral("First"),
                             QStringLiteral("Last"), QStringLiteral("Extra")};
    for (qsizetype i = 0; i < names.size(); ++i)
        SaveUserSetting(QStringLiteral("Data"), names[i], values[i]);
    for (int column = 0; column < 5; ++column)
        SaveUserSetting(QStringLiteral("Data"), QStringLiteral("Number%1").arg(column + 1),
                        QStringLiteral("N%1").arg(column + 1));
}

} // namespace kestrin::bench
