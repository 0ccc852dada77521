// What a server's bytes meet in the server-connection plug-in: its message stream, fed in reads
// whose size the first byte picks (1 byte to 512 KiB), then what the plug-in reads of a
// message: fields, the lists of old calls and of devices with their dates, and the picture
// lines.

#include "plugins/serverconnection/MissedCallImport.h"
#include "plugins/serverconnection/ServerMessageStream.h"

#include "common/wire/WireDate.h"
#include "common/wire/WirePicture.h"
#include "common/wire/WireText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace kestrin;
using serverconnection::MissedCallImport;
using serverconnection::ServerMessageStream;

namespace {

void readAsThePlugInDoes(const wire::WireMessage& message)
{
    for (int field = 1; field <= message.fieldCount(); ++field)
        (void)message.field(field);
    for (const QStringList& record : message.records(1)) {
        if (record.size() >= MissedCallImport::MinimumFields) {
            (void)wire::ParseCallDate(record[MissedCallImport::CallDate], true);
            (void)wire::ParseCallDate(record[MissedCallImport::CallEnd], true);
        }
    }
    (void)wire::joinPictureFields(message, wire::IncomingPictureExtensionField + 1);
    (void)wire::joinPictureFields(message, wire::OutgoingPictureExtensionField + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype readSize = qsizetype(1) << (data[0] % 20);
    const QByteArrayView stream(data + 1, qsizetype(size - 1));
    ServerMessageStream messages;
    const auto read = [](const wire::WireMessage& message) {
        readAsThePlugInDoes(message);
        return true;
    };
    for (qsizetype from = 0; from < stream.size() && !messages.ended(); from += readSize)
        messages.read(stream.sliced(from, std::min(readSize, stream.size() - from)), read,
                      [](wire::FrameReader::Error) { return true; });
    return 0;
}
