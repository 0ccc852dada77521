#pragma once

#include "common/OffscreenNotes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace kestrin::bench {

// What every benchmark accepts: --sizes 1000,10000 and --runs 200 (defaults given by each);
// --contacts 100000 for one that names its callers from a contacts table of a size of its own,
// and --starts 20 for one that starts a program afresh for each sample of a figure.
struct Options {
    QList<int> sizes;
    int runs = 0;
    int contacts = 0;
    int starts = 0;
};
Options parseOptions(int argc, char* argv[], const QList<int>& defaultSizes, int defaultRuns,
                     int defaultContacts = 0, int defaultStarts = 0);

// The run's own settings, logs and data in a temporary folder, set before any of them is read.
class Environment {
public:
    Environment();
    ~Environment();
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Says what went wrong on standard error and ends the benchmark with status 1.
[[noreturn]] void fail(const QString& what);

// Memory in kilobytes from /proc/<pid>/status (this process without a pid), for instance
// "VmRSS:".
qint64 memoryKb(const char* field, std::optional<qint64> pid = std::nullopt);

// Counts the paints of a widget, so a step can wait until its result is on screen.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QObject* widget) { widget->installEventFilter(this); }
    int count() const { return m_paints; }
    // Runs the event loop until more than `before` paints were counted; fails naming the step
    // when none comes within 20 seconds.
    void waitPast(int before, const char* step);

protected:
    bool eventFilter(QObject*, QEvent* event) override;

private:
    int m_paints = 0;
};

// The offscreen platform's notes (one per window shown) would bury the figures.
using kestrin::dropOffscreenNotes;

// Another program keeping the disk busy: a child process (this benchmark started with
// --disk-load) that writes and fsyncs a file in a loop until this ends.
class DiskLoad {
public:
    explicit DiskLoad(const QString& file);
    ~DiskLoad();

private:
    qint64 m_pid = 0;
};
// The loop DiskLoad runs: call first in main; it never returns when argv asks for the load.
void runDiskLoadIfAsked(int argc, char* argv[]);

// Times in milliseconds; percentiles by nearest rank.
class Samples {
public:
    void add(double milliseconds) { m_values.append(milliseconds); }
    // Times one call of body and keeps the figure.
    void time(const std::function<void()>& body);
    double percentile(double p) const;
    double p50() const { return percentile(50); }
    double p95() const { return percentile(95); }
    double max() const { return percentile(100); }
    bool isEmpty() const { return m_values.isEmpty(); }

private:
    QList<double> m_values;
};

// Figures measured in a fresh process, where no freed heap of an earlier sample hides what a
// step adds: this benchmark started again with "--child" and the arguments, on this run's
// environment; its line "FIGURES a b …" gives the numbers.
QList<double> childFigures(const QStringList& arguments);
// The child's side: whether this run is one, and its line.
bool isChild(int argc, char* argv[]);
void printFigures(const QList<double>& figures);

// One figure as samples, for rows of a single measurement.
Samples single(double value);

// What a figure is set against: another measurement's p50 and, where it has a spread, its p95;
// named where the reader could not tell it from the figure's own name.
struct Reference {
    QString name;
    double p50 = 0; // 0: no reference
    double p95 = 0; // 0: a single figure, no spread to set the figure's p95 against
};
Reference against(const QString& name, const Samples& samples);

// One result line for scripts/bench: benchmark, size, figure, p50, p95, max, unit, then per
// reference its name, p50, the ratio of the figure's p50 to it, its p95 and the ratio of the
// p95s (ratios 0 where there is nothing to divide by).
void report(const QString& benchmark, int size, const QString& figure, const Samples& samples,
            const QString& unit, const QList<Reference>& references);
// The same against one unnamed figure (0 when there is no reference).
void report(const QString& benchmark, int size, const QString& figure, const Samples& samples,
            const QString& unit, double reference);

// The p50 of `runs` runs of one prepared, forward-only query on an SQLite file, each read to its
// last row: the reference a figure is judged by.
double queryMs(const QString& file, const QString& sql, int runs);

// The reference for lookups in a contacts file: one prepared point query on the indexed N3 column,
// timed a run at a time so that it can take turns with what it is compared to.
class PointQuery {
public:
    explicit PointQuery(const QString& file);
    ~PointQuery();
    // Times the query for the known number that run picks in a table of size rows.
    void time(int size, int run);
    double p50() const { return m_samples.p50(); }

private:
    QSqlQuery m_query;
    Samples m_samples;
};

// An SQLite contacts table "People" (Id, First, Last, Extra, N1-N5) of `rows` rows whose
// numbers are in the mixed forms people type, plus an index on N3 for the reference query.
void makeContactsFile(const QString& file, int rows);
// The national number ("0" + area + subscriber) stored in column (0-4) of row, in N3's form.
QString knownNumber(int row, int column);
// A number no row holds.
QString unknownNumber(int run);
// The caller of a run: known (a number of one of `size` rows) and unknown by turns.
QString callerOf(int run, int size);
// Maps People of file as the database contact source, with all five number columns.
void mapContactsFile(const QString& file);

} // namespace kestrin::bench
