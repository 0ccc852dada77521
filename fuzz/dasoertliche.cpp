// A result page of the German directory as its plug-in reads it, after the decoding of its fetch
// (the Content-Type on the first line).

#include "FuzzSupport.h"

#include "plugins/reverse/KestDasOertliche/ResultPage.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        (void)kestrin::dasoertliche::readResultPage(kestrin::fuzz::fetchedText(data, size));
    } catch (const std::exception&) {
        // A name without its end is refused as the plug-in's error.
    }
    return 0;
}
