// kestrin-reg: exports a key of the registry stand-in to a ".reg" file and imports one.

#include "platform/registry/RegFile.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace kestrin::registry;

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "kestrin-reg: %s\n", qPrintable(message));
    return 1;
}

int usage()
{
    std::fputs("usage: kestrin-reg export FILE KEY   (KEY like HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin)\n"
               "       kestrin-reg import FILE\n",
               stderr);
    return 1;
}

int exportKey(const QString& fileName, const QString& fullKeyName)
{
    Root root;
    QString keyPath;
    if (!splitFullKeyName(fullKeyName, &root, &keyPath))
        return fail(QStringLiteral("not a key name: %1").arg(fullKeyName));
    if (!RegKeyExists(root, keyPath))
        return fail(QStringLiteral("no such key: %1").arg(fullKeyName));
    // Exports hold settings, some of them scrambled passwords: owner-only rights, from the
    // moment a new file exists, and for an old file before the new content goes in.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly) || !file.setPermissions(ownerOnly)
        || file.write(exportRegFile(fullKeyName)) < 0 || !file.flush())
        return fail(QStringLiteral("cannot write %1: %2").arg(fileName, file.errorString()));
    return 0;
}

int importFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString()));
    const RegFileResult result = importRegFile(file.readAll());
    if (!result.ok)
        return fail(QStringLiteral("%1: %2").arg(fileName, result.error));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args.at(0) == u"export")
        return exportKey(args.at(1), args.at(2));
    if (args.size() == 2 && args.at(0) == u"import")
        return importFile(args.at(1));
    return usage();
}
