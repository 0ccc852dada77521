// A result page of the German directory, as its plug-in fetches and reads it.

#include "DirectoryPages.h"

#include "plugins/reverse/KestDasOertliche/CLookUp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kestrin::fuzz::lookUpPage<kestrin::dasoertliche::CLookUp>(data, size, QStringLiteral("0301234567"));
    return 0;
}
