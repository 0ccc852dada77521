// Page text through the routines both directory plug-ins cut their results with.

#include "plugins/reverse/common/basReversePlugins.h"

#include <cstddef>
#include <cstdint>

using namespace kestrin::reverse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString page = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString stripped = page;
    StripHtmlTags(stripped);
    (void)trimBlanks(CleanTextDasOertliche(DecodeHtmlEntities(page)));
    (void)trimBlanks(CleanTextVerizonWeb(DecodeHtmlEntities(page)));
    return 0;
}
