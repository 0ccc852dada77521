// What a router's call monitor sends, read in two pieces split where the first byte says.

#include "FuzzSupport.h"

#include "platform/telephony/CallMonitorParser.h"

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const qsizetype split = bytes.isEmpty() ? 0 : static_cast<quint8>(bytes[0]) % (bytes.size() + 1);
    const auto ignore = [](const telephony::CallMonitorEvent&) {};
    telephony::CallMonitorParser parser;
    parser.feed(bytes.left(split), ignore);
    parser.feed(bytes.mid(split), ignore);
    return 0;
}
