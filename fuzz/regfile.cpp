// A ".reg" file given to the import: parsed and, when whole, written into both hives, which
// are emptied again after each input so every input meets the same hives.

#include "FuzzSupport.h"

#include "platform/registry/RegFile.h"

using namespace kestrin;
using registry::Root;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!registry::importRegFile(fuzz::bytesOf(data, size)).ok)
        return 0;
    fuzz::emptyHive(Root::LocalMachine);
    fuzz::emptyHive(Root::CurrentUser);
    return 0;
}
