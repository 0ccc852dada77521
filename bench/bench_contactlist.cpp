// The contact manager's list window over a contacts table of each size (offscreen), one row in
// 50 with a picture as the editor stores it (a 204×252 bitmap): the load until the list first
// paints, each page step with its paint while paging through to the end, and the resident
// memory the window added after its load and at the end, each in a fresh process. References: for the load one
// forward-only read of the key and both names of every row on the same file; for a page step
// the screen's frame time; for the memory the size of the picture column in MB. --runs gives
// the number of windows opened.
#include "BenchSupport.h"

#include "contactmanager/core/ContactPicture.h"
#include "contactmanager/windows/ContactListModel.h"
#include "contactmanager/windows/MainForm.h"

#include "common/Settings.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTreeView>

#include <memory>

using namespace kestrin;

namespace {

constexpr int RowsPerPicture = 50;

// Gives every 50th row of People the same stored picture; returns the picture column's size in MB.
double addPictures(const QString& file)
{
    QImage image(204, 252, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    const QByteArray picture = contacts::storedPictureBytes(image);
    const QString name = QStringLiteral("bench-pictures");
    double megabytes = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            bench::fail(db.lastError().text());
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("ALTER TABLE People ADD COLUMN Pic BLOB")))
            bench::fail(query.lastError().text());
        query.prepare(QStringLiteral("UPDATE People SET Pic = ? WHERE Id % ? = 0"));
        query.addBindValue(picture);
        query.addBindValue(RowsPerPicture);
        if (!query.exec())
            bench::fail(query.lastError().text());
        if (!query.exec(QStringLiteral("SELECT SUM(LENGTH(Pic)) FROM People")) || !query.next())
            bench::fail(query.lastError().text());
        megabytes = query.value(0).toDouble() / (1024 * 1024);
    }
    QSqlDatabase::removeDatabase(name);
    return megabytes;
}

struct Figures {
    bench::Samples load;
    bench::Samples pageStep;
};

// Pages the list through to the end, each step painted at once, so that a timed step is the
// list's own work, not the wait for a frame.
void pageToTheEnd(QTreeView& grid, bench::Samples* steps)
{
    QScrollBar* bar = grid.verticalScrollBar();
    while (bar->value() < bar->maximum()) {
        const auto step = [&] {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            grid.viewport()->repaint();
        };
        if (steps)
            steps->time(step);
        else
            step();
    }
}

void measureOneWindow(int size, Figures& figures)
{
    QElapsedTimer timer;
    timer.start();
    auto window = std::make_unique<contacts::MainForm>(false, false);
    if (!window->Form_Load())
        bench::fail(QStringLiteral("the list window did not load"));
    QTreeView& grid = window->grid();
    bench::PaintCounter paints(grid.viewport());
    window->show();
    paints.waitPast(0, "loading");
    figures.load.add(double(timer.nsecsElapsed()) / 1e6);
    if (window->model().rowCount() != size)
        bench::fail(QStringLiteral("the list shows %1 contacts of %2").arg(window->model().rowCount()).arg(size));
    pageToTheEnd(grid, &figures.pageStep);
}

// In a fresh process: the resident memory one window adds, loaded and paged to the end.
int measureWindowMemory(int argc, char* argv[])
{
    QApplication app(argc, argv);
    bench::dropOffscreenNotes();
    const qint64 before = bench::memoryKb("VmRSS:");
    auto window = std::make_unique<contacts::MainForm>(false, false);
    if (!window->Form_Load())
        bench::fail(QStringLiteral("the list window did not load"));
    bench::PaintCounter paints(window->grid().viewport());
    window->show();
    paints.waitPast(0, "loading");
    const double loaded = double(bench::memoryKb("VmRSS:") - before) / 1024;
    pageToTheEnd(window->grid(), nullptr);
    bench::printFigures({loaded, double(bench::memoryKb("VmRSS:") - before) / 1024});
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (bench::isChild(argc, argv))
        return measureWindowMemory(argc, argv);
    const bench::Options options = bench::parseOptions(argc, argv, {1000, 10000, 100000}, 3);
    QApplication app(argc, argv);
    bench::dropOffscreenNotes();

    for (const int size : options.sizes) {
        bench::Environment environment;
        const QString file = environment.path(QStringLiteral("contacts.db"));
        bench::makeContactsFile(file, size);
        const double pictureMb = addPictures(file);
        bench::mapContactsFile(file);
        SaveUserSetting(QStringLiteral("Data"), QStringLiteral("Picture"), QStringLiteral("Pic"));

        const double reference = bench::queryMs(file, QStringLiteral("SELECT Id, First, Last FROM People"), std::max(options.runs, 5));
        Figures figures;
        bench::Samples residentLoaded;
        bench::Samples residentAtEnd;
        for (int run = 0; run < options.runs; ++run) {
            measureOneWindow(size, figures);
            const QList<double> memory = bench::childFigures({QString::number(size)});
            residentLoaded.add(memory.value(0));
            residentAtEnd.add(memory.value(1));
        }

        const QString benchmark = QStringLiteral("contactlist");
        const QString ms = QStringLiteral("ms");
        const QString mb = QStringLiteral("MB");
        report(benchmark, size, QStringLiteral("load to first paint"), figures.load, ms, reference);
        const double frameMs = 1000.0 / QGuiApplication::primaryScreen()->refreshRate();
        report(benchmark, size, QStringLiteral("page step with its paint"), figures.pageStep, ms, frameMs);
        report(benchmark, size, QStringLiteral("resident added, loaded"), residentLoaded, mb, pictureMb);
        report(benchmark, size, QStringLiteral("resident added, at the end"), residentAtEnd, mb, pictureMb);
    }
    return 0;
}
