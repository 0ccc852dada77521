// Page text through the routines both directory plug-ins cut their results with, after the
// decoding of its fetch (the Content-Type on the first line).

#include "FuzzSupport.h"

#include "plugins/reverse/common/basReversePlugins.h"

#include <cstddef>
#include <cstdint>

using namespace kestrin::reverse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString page = kestrin::fuzz::fetchedText(data, size);
    QString stripped = page;
    StripHtmlTags(stripped);
    (void)trimBlanks(CleanTextDasOertliche(DecodeHtmlEntities(page)));
    (void)trimBlanks(CleanTextVerizonWeb(DecodeHtmlEntities(page)));
    return 0;
}
