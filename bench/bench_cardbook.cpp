// The address book's unattended import in the real contact manager (offscreen) of a book of
// broken cards ("BEGIN:VCARD" and "N:a", never ended) followed by one good card, against the
// same import of the good card alone: the time from start to exit, and the peak resident memory
// the broken cards add, set against the book's size. Every run must end with exit code 3, one
// row, the first 200 refusals listed and one line with the count of the rest. --sizes gives the
// book's size in MiB, --runs the runs of each book.
//
// Then a phone's export in the mail-client store: --contacts cards, each with a photo of some
// 40 KB, as one file. Another program writes it again with new UIDs; the figures are the first
// ring after that (named from the file as it stands, which is parsed at that ring) and the
// longest the event loop waits while the buffer reads the file again in slices.
#include "BenchSupport.h"
#include "RunningProgram.h"

#include "main/lookup/ContactBufferRebuild.h"
#include "main/lookup/LookupNumber.h"
#include "main/lookup/OutlookLookup.h"

#include "common/Settings.h"
#include "common/TextHelpers.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/outlook/FileStore.h"
#include "platform/outlook/OutlookSession.h"
#include "platform/registry/Registry.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

using namespace kestrin;

namespace {

constexpr int ListedRefusals = 200;
const QByteArray BrokenCard = "BEGIN:VCARD\r\nN:a\r\n";
const QByteArray GoodCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nTEL;TYPE=home:030 1\r\nEND:VCARD\r\n";

// A book of that many broken cards, then the good one.
void writeBook(const QString& path, qint64 brokenCards)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        bench::fail(file.errorString());
    constexpr qint64 perBlock = 4096;
    const QByteArray block = BrokenCard.repeated(perBlock);
    for (qint64 left = brokenCards; left > 0; left -= perBlock)
        file.write(left >= perBlock ? block : BrokenCard.repeated(left));
    if (file.write(GoodCard) != GoodCard.size())
        bench::fail(file.errorString());
}

// A contacts table with a text key, as the import's new rows need, mapped as the contact source.
void makeContactsTable(const QString& file)
{
    const QString name = QStringLiteral("bench-cardbook");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        QSqlQuery query(db);
        if (!db.open()
            || !query.exec(QStringLiteral("CREATE TABLE Contacts (ID TEXT PRIMARY KEY, First TEXT, Last TEXT, Num1 TEXT, "
                                          "Num2 TEXT, Pic BLOB)")))
            bench::fail(query.lastError().text());
    }
    QSqlDatabase::removeDatabase(name);
    const QList<QPair<QString, QString>> mapping{
        {QStringLiteral("ConnectString"), QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file},
        {QStringLiteral("DBTable"), QStringLiteral("Contacts")}, {QStringLiteral("PrimKey"), QStringLiteral("ID")},
        {QStringLiteral("FirstName"), QStringLiteral("First")}, {QStringLiteral("LastName"), QStringLiteral("Last")},
        {QStringLiteral("Number1"), QStringLiteral("Num1")}, {QStringLiteral("Number2"), QStringLiteral("Num2")},
        {QStringLiteral("Picture"), QStringLiteral("Pic")}};
    for (const auto& [name, column] : mapping)
        SaveUserSetting(QStringLiteral("Data"), name, column);
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("DataSource"), QStringLiteral("1"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("DisableOutlook"), QStringLiteral("1"));
}

int rowCount(const QString& file)
{
    const QString name = QStringLiteral("bench-cardbook-rows");
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT count(*) FROM Contacts")) && query.next())
            rows = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

struct Import {
    double ms = 0;
    qint64 peakKb = 0;
    int exitCode = -1;
    QString errors;
};

// "/autoimport=wab" of the contact manager until it exits: its time, its peak resident memory
// (which only the wait for the process gives) and its standard error.
Import importBook(const QString& errorsFile)
{
    const QByteArray program = QFile::encodeName(bench::programPath(QStringLiteral("KestrinContactManager")));
    const QByteArray errorsPath = QFile::encodeName(errorsFile);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char autoImport[] = "/autoimport=wab";
    char* arguments[] = {const_cast<char*>(program.constData()), autoImport, nullptr};
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        bench::fail(QStringLiteral("the contact manager did not start"));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        bench::fail(QStringLiteral("the contact manager was lost"));
    Import finished;
    finished.ms = double(timer.nsecsElapsed()) / 1e6;
    finished.peakKb = usage.ru_maxrss;
    finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile errors(errorsFile);
    if (errors.open(QIODevice::ReadOnly))
        finished.errors = QString::fromUtf8(errors.read(1024 * 1024));
    return finished;
}

// What every import of the book must give: its exit code, one row, the first refusals listed
// and the rest counted on one line.
void check(const Import& finished, qint64 brokenCards, const QString& contactsFile)
{
    const auto failWith = [&](const QString& what) { bench::fail(what + QStringLiteral("\n") + finished.errors.left(4000)); };
    if (finished.exitCode != (brokenCards > 0 ? 3 : 0))
        failWith(QStringLiteral("exit code %1").arg(finished.exitCode));
    if (rowCount(contactsFile) != 1)
        failWith(QStringLiteral("%1 rows").arg(rowCount(contactsFile)));
    if (brokenCards == 0)
        return;
    const qint64 listed = std::min<qint64>(brokenCards, ListedRefusals);
    if (!finished.errors.contains(QStringLiteral("1 contacts imported. %1 Errors occured.").arg(brokenCards))
        || finished.errors.count(QStringLiteral("The card has no END:VCARD")) != listed
        || (brokenCards > listed && !finished.errors.contains(QStringLiteral("… and %1 more").arg(brokenCards - listed))))
        failWith(QStringLiteral("the refusals are not 200 listed and the count of the rest"));
}

// A photo as a phone keeps it: a JPEG of some 40 KB.
QByteArray phonePhoto(quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(184, 184, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate());
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!image.save(&buffer, "JPEG", 95))
        bench::fail(QStringLiteral("no JPEG writer"));
    return jpeg;
}

QString numberOfCard(int card)
{
    return QStringLiteral("0171 %1").arg(1000000 + card);
}

// The book as the phone exports it, each card with a UID that ends in uidSuffix.
void writePhotoBook(const QString& path, int cards, const QList<QByteArray>& photos, int uidSuffix)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        bench::fail(file.errorString());
    for (int card = 1; card <= cards; ++card)
        file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + QByteArray::number(card) + '-' + QByteArray::number(uidSuffix)
                   + "\r\nN:Card;No " + QByteArray::number(card) + ";;;\r\nTEL;TYPE=cell:" + numberOfCard(card).toLatin1()
                   + "\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + photos[card % photos.size()].toBase64() + "\r\nEND:VCARD\r\n");
}

// The longest the event loop waited between two turns until done() holds.
double longestStallUntil(const std::function<bool()>& done)
{
    QElapsedTimer sinceTurn;
    double longest = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
        sinceTurn.restart();
    });
    sinceTurn.start();
    turns.start();
    QElapsedTimer deadline;
    deadline.start();
    while (!done()) {
        if (deadline.elapsed() > 600000)
            bench::fail(QStringLiteral("the book was not read again"));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return longest;
}

void measurePhotoBook(const bench::Environment& environment, int cards, int runs)
{
    const QString root = environment.path(QStringLiteral("store"));
    QDir().mkpath(root + QStringLiteral("/Contacts"));
    outlook::setApplicationFactory([root] { return outlook::openFileStore(root); });
    const QString book = root + QStringLiteral("/Contacts/export.vcf");
    QList<QByteArray> photos;
    for (quint32 seed = 1; seed <= 8; ++seed)
        photos.append(phonePhoto(seed));

    DatabaseConnection systemDb;
    std::unique_ptr<ContactBufferRebuild> rebuild;
    const OutlookLookupAccess access{
        systemDb, QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + environment.path(QStringLiteral("kssystem.db")),
        [](const QString&) {}, [&rebuild](const QString& container) { rebuild->refreshContainer(container); }};
    rebuild = std::make_unique<ContactBufferRebuild>(access);
    const qint64 residentBeforeKb = bench::memoryKb("VmRSS:");
    writePhotoBook(book, cards, photos, 0);
    bool ended = false;
    QObject::connect(rebuild.get(), &ContactBufferRebuild::finished, [&ended] { ended = true; });
    QObject::connect(rebuild.get(), &ContactBufferRebuild::refreshed, [&ended] { ended = true; });
    rebuild->start();
    bench::Samples wholeStall = bench::single(longestStallUntil([&] { return ended; }));
    const bench::Samples residentAdded = bench::single(double(bench::memoryKb("VmRSS:") - residentBeforeKb) / 1024);

    const QString caller = PureTelNumber(numberOfCard(cards));
    bench::Samples firstRing;
    bench::Samples refreshStall;
    for (int run = 1; run <= runs; ++run) {
        writePhotoBook(book, cards, photos, run);
        LookupResult result;
        result.number = caller;
        ended = false;
        firstRing.time([&] { result.found = lookupInOutlook(caller, result, access); });
        if (!result.found || result.name != QStringLiteral("No %1 Card").arg(cards))
            bench::fail(QStringLiteral("the last card was not named at the first ring after the change"));
        refreshStall.add(longestStallUntil([&] { return ended; }));
    }
    outlook::setApplicationFactory({});

    const QString benchmark = QStringLiteral("cardbook");
    const double mebibytes = double(QFile(book).size()) / (1024 * 1024);
    bench::report(benchmark, cards, QStringLiteral("photo book: first ring after new UIDs"), firstRing, QStringLiteral("ms"),
                  mebibytes);
    bench::report(benchmark, cards, QStringLiteral("photo book: longest stall, whole rebuild"), wholeStall,
                  QStringLiteral("ms"), mebibytes);
    bench::report(benchmark, cards, QStringLiteral("photo book: longest stall, file read again"), refreshStall,
                  QStringLiteral("ms"), mebibytes);
    bench::report(benchmark, cards, QStringLiteral("photo book: resident added by the rebuild"), residentAdded,
                  QStringLiteral("MB"), mebibytes);
}

} // namespace

int main(int argc, char* argv[])
{
    const bench::Options options = bench::parseOptions(argc, argv, {64, 128}, 3, 500);
    bench::Environment environment;
    QCoreApplication app(argc, argv);
    const QString contacts = environment.path(QStringLiteral("contacts.db"));
    const QString book = environment.path(QStringLiteral("book.vcf"));
    const QString errors = environment.path(QStringLiteral("errors.txt"));
    makeContactsTable(contacts);
    registry::RegSetValue(registry::Root::CurrentUser, QStringLiteral("Software\\AddressBook"), QStringLiteral("File"), book);

    writeBook(book, 0);
    bench::Samples oneCard;
    qint64 oneCardPeakKb = 0;
    for (int run = 0; run < options.runs; ++run) {
        const Import finished = importBook(errors);
        check(finished, 0, contacts);
        oneCard.add(finished.ms);
        oneCardPeakKb = std::max(oneCardPeakKb, finished.peakKb);
    }

    const QString benchmark = QStringLiteral("cardbook");
    for (const int mebibytes : options.sizes) {
        const qint64 brokenCards = qint64(mebibytes) * 1024 * 1024 / BrokenCard.size();
        writeBook(book, brokenCards);
        bench::Samples time;
        bench::Samples added;
        for (int run = 0; run < options.runs; ++run) {
            const Import finished = importBook(errors);
            check(finished, brokenCards, contacts);
            time.add(finished.ms);
            added.add(double(finished.peakKb - oneCardPeakKb) / 1024);
        }
        bench::report(benchmark, mebibytes, QStringLiteral("import of broken cards to exit"), time, QStringLiteral("ms"),
                      oneCard.p50());
        bench::report(benchmark, mebibytes, QStringLiteral("peak resident above a one-card book"), added,
                      QStringLiteral("MB"), double(QFile(book).size()) / (1024 * 1024));
    }
    QFile::remove(book);
    measurePhotoBook(environment, options.contacts, options.runs);
    return 0;
}
