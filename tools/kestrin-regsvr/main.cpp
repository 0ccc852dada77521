// kestrin-regsvr [-u] [-s] <module>: registers (or with -u unregisters) the classes of a
// component module in the machine hive, then reads every key back.

#include "MachineHiveRegistrar.h"

#include "platform/registry/Registry.h"
#include "sdk/ComponentModule.h"
#include "sdk/host/ComponentRegistration.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <dlfcn.h>

namespace {

// Exit code 3 covers every path or module problem, and 1 covers any failure to write the hive or
// to read it back correctly.
enum ExitCode { Success = 0, WriteFailed = 1, Usage = 2, NotAModule = 3 };

int fail(int code, const QString& message)
{
    QTextStream(stderr) << "kestrin-regsvr: " << message << Qt::endl;
    return code;
}

} // namespace

int main(int argc, char* argv[])
{
    using namespace kestrin;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrin-regsvr"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Registers the classes of a component module in the machine hive."));
    parser.addHelpOption();
    const QCommandLineOption unregisterOption(QStringLiteral("u"), QStringLiteral("Unregister the module's classes."));
    const QCommandLineOption silentOption(QStringLiteral("s"), QStringLiteral("Report failures only."));
    parser.addOption(unregisterOption);
    parser.addOption(silentOption);
    parser.addPositionalArgument(QStringLiteral("module"), QStringLiteral("The component module (.so)."));
    // process() handles --help and unknown options itself and exits the program.
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        return fail(Usage, QStringLiteral("expected one module; see --help"));
    const bool unregister = parser.isSet(unregisterOption);

    // canonicalFilePath resolves symbolic links and is empty for a missing file. The resolved path
    // is what gets checked, loaded and written as the library.
    const QString path = QFileInfo(parser.positionalArguments().first()).canonicalFilePath();
    if (path.isEmpty())
        return fail(NotAModule, QStringLiteral("%1 does not exist").arg(parser.positionalArguments().first()));
    // The registration makes hosts load this file; it must be one nobody else can replace.
    if (const QString reason = sdk::unsafeModulePathReason(path); !reason.isEmpty())
        return fail(NotAModule, reason);

    registry::Hive& machine = registry::hive(registry::Root::LocalMachine);
    // Checked before loading, so no module code runs when nothing could be stored.
    if (!machine.isWritable())
        return fail(WriteFailed, QStringLiteral("the machine hive %1 cannot be written").arg(machine.path()));

    // RTLD_NOW resolves every symbol at load time, so a module with unresolved symbols fails here
    // rather than later. RTLD_LOCAL keeps its symbols out of the global namespace.
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return fail(NotAModule, QStringLiteral("%1 is not a loadable module: %2")
                                    .arg(path, QString::fromLocal8Bit(::dlerror())));
    // The -u option only chooses which entry point is looked up; the registrar itself handles both
    // directions.
    const char* entryName = unregister ? sdk::UnregisterServerEntry : sdk::RegisterServerEntry;
    auto entry = reinterpret_cast<sdk::RegisterServerFunction>(::dlsym(module, entryName));
    if (!entry)
        return fail(NotAModule, QStringLiteral("%1 is not a component module: no %2")
                                    .arg(path, QString::fromLatin1(entryName)));

    MachineHiveRegistrar registrar(machine, path);
    // The module reports each of its ProgIDs back through registrar's registerClass or
    // unregisterClass.
    const qint32 status = entry(&registrar);
    // Failures reported during the calls and mismatches found on reading back are printed together
    // before the summary.
    const QStringList problems = registrar.problems() + registrar.verify();
    for (const QString& problem : problems)
        QTextStream(stderr) << "kestrin-regsvr: " << problem << Qt::endl;
    // Either a bad module status or any problem fails the run, and then nothing is listed as done.
    if (status != sdk::ModuleOk || !problems.isEmpty())
        return fail(WriteFailed, QStringLiteral("%1 of %2 failed").arg(unregister ? "unregistration" : "registration", path));
    // With -s only success output is suppressed; failures always reach stderr.
    if (!parser.isSet(silentOption)) {
        QTextStream out(stdout);
        for (const QString& progId : registrar.done())
            out << (unregister ? "Unregistered " : "Registered ") << progId << " -> " << path << Qt::endl;
        for (const QString& note : registrar.notes())
            out << note << Qt::endl;
    }
    return Success;
}
