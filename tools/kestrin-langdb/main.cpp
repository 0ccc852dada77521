// kestrin-langdb: builds the language database "langdata.db" from its text form and writes the
// text form back from a database, sorted and with its offsets computed.

#include "LanguageDatabaseFile.h"

#include "common/Error.h"

#include <QCoreApplication>

#include <cstdio>

using namespace kestrin;

namespace {

int usage()
{
    std::fputs("usage: kestrin-langdb build TEXTFILE DBFILE    (the text form to langdata.db)\n"
               "       kestrin-langdb export DBFILE TEXTFILE   (langdata.db to the text form)\n",
               stderr);
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 3)
        return usage();
    try {
        if (args.at(0) == QLatin1String("build"))
            langdb::build(args.at(1), args.at(2));
        else if (args.at(0) == QLatin1String("export"))
            langdb::exportText(args.at(1), args.at(2));
        else
            return usage();
    } catch (const langdb::Failure& failure) {
        std::fprintf(stderr, "kestrin-langdb: %s\n", qPrintable(failure.message));
        return 1;
    } catch (const Error& error) {
        std::fprintf(stderr, "kestrin-langdb: %s\n", qPrintable(error.info().description));
        return 1;
    }
    return 0;
}
