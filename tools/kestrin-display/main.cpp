// kestrin-display: says whether the display the environment names can be opened, as Kestrin's
// programs decide at their start; scripts/run asks it before it starts the program.

#include "common/DisplayProbe.h"

#include <QProcessEnvironment>

#include <cstdio>
#include <cstring>

namespace {

enum ExitCode { Opens = 0, Gone = 1, UsageError = 2 };

const char* const UsageText =
    "usage: kestrin-display   (exit 0 when the display of DISPLAY or WAYLAND_DISPLAY can be opened, else 1)\n"
    "       kestrin-display --help\n";

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(UsageText, stdout);
        return Opens;
    }
    if (argc != 1) {
        std::fputs(UsageText, stderr);
        return UsageError;
    }
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (kestrin::namedDisplayOpens(environment))
        return Opens;
    std::fprintf(stderr, "kestrin-display: no display can be opened (DISPLAY \"%s\", WAYLAND_DISPLAY \"%s\")\n",
                 qPrintable(environment.value(QStringLiteral("DISPLAY"))),
                 qPrintable(environment.value(QStringLiteral("WAYLAND_DISPLAY"))));
    return Gone;
}
