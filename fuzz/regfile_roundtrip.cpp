// A ".reg" file through kestrin-reg: imported into emptied hives, both roots exported, the
// exports imported into emptied hives again. What the import takes, the export must write so
// that it comes back: the second exports have the bytes of the first.

#include "FuzzSupport.h"

#include "platform/registry/RegFile.h"

#include <cstdio>
#include <cstdlib>

using namespace kestrin;
using registry::Root;

namespace {

void emptyHives()
{
    fuzz::emptyHive(Root::LocalMachine);
    fuzz::emptyHive(Root::CurrentUser);
}

struct Exports {
    QByteArray machine;
    QByteArray user;
};

Exports exportBothRoots()
{
    return {registry::exportRegFile(QStringLiteral("HKEY_LOCAL_MACHINE")),
            registry::exportRegFile(QStringLiteral("HKEY_CURRENT_USER"))};
}

[[noreturn]] void changed(const QString& what)
{
    std::fprintf(stderr, "the settings changed on their way through export: %s\n", qPrintable(what));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    emptyHives();
    if (!registry::importRegFile(fuzz::bytesOf(data, size)).ok)
        return 0;
    const Exports first = exportBothRoots();
    emptyHives();
    for (const QByteArray& exported : {first.machine, first.user}) {
        const registry::RegFileResult imported = registry::importRegFile(exported);
        if (!imported.ok)
            changed(QStringLiteral("an export is refused by the import: ") + imported.error);
    }
    const Exports second = exportBothRoots();
    emptyHives();
    if (second.machine != first.machine)
        changed(QStringLiteral("the export of HKEY_LOCAL_MACHINE differs"));
    if (second.user != first.user)
        changed(QStringLiteral("the export of HKEY_CURRENT_USER differs"));
    return 0;
}
