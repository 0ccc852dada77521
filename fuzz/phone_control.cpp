// Lines sent to the local phone control, run against fresh virtual lines per input.

#include "FuzzSupport.h"

#include "platform/telephony/PhoneControlProtocol.h"
#include "platform/telephony/VirtualPhoneControl.h"

#include <QCoreApplication>

using namespace kestrin;
using namespace kestrin::telephony;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VirtualTapiProvider provider;
    VirtualPhoneControl control(provider);
    qint32 lineCount = 0;
    provider.TapiLineInitEx([](const TapiEvent&) {}, lineCount, "Kestrin");
    for (qint32 line = 0; line < lineCount; ++line)
        provider.TapiLineOpen(line, MediaModeInteractiveVoice, PrivilegeOwnerAndMonitor, line, 0);
    // Split as the control server splits what a peer writes.
    for (QByteArray line : fuzz::bytesOf(data, size).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        (void)phoneprotocol::execute(control, line);
    }
    QCoreApplication::processEvents();
    return 0;
}
