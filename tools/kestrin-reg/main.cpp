// kestrin-reg: exports a key of the registry stand-in to a ".reg" file and imports one.

#include "platform/registry/RegFile.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace kestrin::registry;

namespace {

enum ExitCode { Success = 0, Failure = 1, UsageError = 2 };

const char* const UsageText =
    "usage: kestrin-reg export FILE KEY   (KEY like HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin)\n"
    "       kestrin-reg import FILE       (UTF-16LE with byte-order mark, or UTF-8)\n"
    "       kestrin-reg --help\n";

int fail(const QString& sentence)
{
    std::fprintf(stderr, "kestrin-reg: %s\n", qPrintable(sentence));
    return Failure;
}

int usageError(const QString& problem = {})
{
    if (!problem.isEmpty())
        std::fprintf(stderr, "kestrin-reg: %s\n", qPrintable(problem));
    std::fputs(UsageText, stderr);
    return UsageError;
}

int exportKey(const QString& fileName, const QString& fullKeyName)
{
    Root root;
    QString keyPath;
    if (!splitFullKeyName(fullKeyName, &root, &keyPath))
        return usageError(QStringLiteral("%1 is not a key name; a key name starts with HKEY_LOCAL_MACHINE or "
                                         "HKEY_CURRENT_USER.")
                              .arg(fullKeyName));
    // Reading alone: a hive that does not exist yet is not created.
    const Hive source(hivePath(root), Hive::Access::ReadOnly);
    if (!source.keyExists(keyPath))
        return fail(QStringLiteral("the key %1 does not exist.").arg(fullKeyName));
    // Exports hold settings, some of them scrambled passwords: owner-only rights, from the
    // moment a new file exists, and for an old file before the new content goes in.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly) || !file.setPermissions(ownerOnly)
        || file.write(exportRegFile(source, root, keyPath)) < 0 || !file.flush())
        return fail(QStringLiteral("%1 could not be written: %2.").arg(fileName, file.errorString()));
    return Success;
}

int importFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1 could not be read: %2.").arg(fileName, file.errorString()));
    const RegFileResult result = importRegFile(file);
    if (!result.ok)
        return fail(QStringLiteral("nothing was imported from %1: %2").arg(fileName, result.error));
    return Success;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && (args.at(0) == u"--help" || args.at(0) == u"-h")) {
        std::fputs(UsageText, stdout);
        return Success;
    }
    if (args.size() == 3 && args.at(0) == u"export")
        return exportKey(args.at(1), args.at(2));
    if (args.size() == 2 && args.at(0) == u"import")
        return importFile(args.at(1));
    return usageError();
}
