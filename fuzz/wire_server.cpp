// What a client's bytes meet on the caller-ID server: the frame reader with the client limits,
// fed in reads of varying size, then every field read as text, as a list and as a date.

#include "common/wire/FrameReader.h"
#include "common/wire/WireDate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace kestrin::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the socket splits the rest into reads.
    const qsizetype readSize = 1 + data[0];
    const QByteArrayView stream(data + 1, qsizetype(size - 1));
    FrameReader reader(ClientMessageLimits);
    for (qsizetype from = 0; from < stream.size(); from += readSize) {
        reader.append(stream.sliced(from, std::min(readSize, stream.size() - from)));
        while (const std::optional<WireMessage> message = reader.popMessage()) {
            (void)message->keyword();
            for (int field = 1; field <= message->fieldCount(); ++field) {
                const QString text = message->field(field);
                (void)message->records(field);
                (void)ParseCallDate(text, true);
                (void)ParseCallDate(text, false);
            }
        }
    }
    return 0;
}
