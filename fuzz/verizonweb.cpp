// A result page of the North-American directory, as its plug-in reads it.

#include "plugins/reverse/KestVerizonWeb/ListingPage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)kestrin::verizonweb::readListingPage(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
