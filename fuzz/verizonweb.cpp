// A result page of the North-American directory, as its plug-in fetches and reads it.

#include "DirectoryPages.h"

#include "plugins/reverse/KestVerizonWeb/CLookUp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kestrin::fuzz::lookUpPage<kestrin::verizonweb::CLookUp>(data, size, QStringLiteral("2125551234"));
    return 0;
}
