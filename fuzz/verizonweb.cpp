// A result page of the North-American directory as its plug-in reads it, after the decoding of its
// fetch (the Content-Type on the first line).

#include "FuzzSupport.h"

#include "plugins/reverse/KestVerizonWeb/ListingPage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)kestrin::verizonweb::readListingPage(kestrin::fuzz::fetchedText(data, size));
    return 0;
}
