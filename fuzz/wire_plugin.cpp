// What a server's bytes meet in the server-connection plug-in: the frame reader with the
// plug-in's limits, fed one message end at a time and started afresh after a message that is
// no text, then what the plug-in reads of a message: fields, the lists of old calls and of
// devices with their dates, and the picture lines.

#include "plugins/serverconnection/MissedCallImport.h"
#include "plugins/serverconnection/ServerLink.h"

#include "common/wire/WireDate.h"
#include "common/wire/WirePicture.h"
#include "common/wire/WireText.h"

#include <cstddef>
#include <cstdint>

using namespace kestrin;
using serverconnection::MissedCallImport;
using serverconnection::ServerLink;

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
    const QByteArrayView stream(data, qsizetype(size));
    wire::FrameReader reader(wire::ServerMessageLimits);
    for (qsizetype from = 0; from < stream.size();) {
        const qsizetype end = stream.indexOf(wire::MessageEnd, from);
        const qsizetype next = end < 0 ? stream.size() : end + 1;
        reader.append(stream.sliced(from, next - from));
        from = next;
        while (const std::optional<wire::WireMessage> message = reader.popMessage())
            readAsThePlugInDoes(*message);
        if (reader.error() == wire::FrameReader::Error::MessageTooLong)
            return 0;
        if (reader.error() != wire::FrameReader::Error::None)
            reader = wire::FrameReader(wire::ServerMessageLimits);
    }
    return 0;
}
