// A result page of the North-American directory, as its plug-in fetches and reads it.

#include "DirectoryPages.h"

#include "plugins/reverse/KestVerizonWeb/CLookUp.h"

using namespace kestrin;

namespace {
fuzz::DirectoryPages<verizonweb::CLookUp>* pages;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::startApplication(argc, argv);
    pages = new fuzz::DirectoryPages<verizonweb::CLookUp>;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pages->lookUp(fuzz::bytesOf(data, size), QStringLiteral("2125551234"));
    return 0;
}
