// A result page of the German directory, as its plug-in fetches and reads it.

#include "DirectoryPages.h"

#include "plugins/reverse/KestDasOertliche/CLookUp.h"

using namespace kestrin;

namespace {
fuzz::DirectoryPages<dasoertliche::CLookUp>* pages;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::startApplication(argc, argv);
    pages = new fuzz::DirectoryPages<dasoertliche::CLookUp>;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pages->lookUp(fuzz::bytesOf(data, size), QStringLiteral("0301234567"));
    return 0;
}
