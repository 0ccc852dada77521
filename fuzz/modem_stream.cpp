// What a caller-ID modem sends, read in two pieces split where the first byte says, then the
// modem falls quiet.

#include "FuzzSupport.h"

#include "platform/telephony/ModemParser.h"

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const qsizetype split = bytes.isEmpty() ? 0 : static_cast<quint8>(bytes[0]) % (bytes.size() + 1);
    const auto ignore = [](const telephony::ModemEvent&) {};
    telephony::ModemParser parser;
    parser.feed(bytes.left(split), ignore);
    parser.feed(bytes.mid(split), ignore);
    parser.endBlock(ignore);
    return 0;
}
