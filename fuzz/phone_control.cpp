// Lines a peer writes to the local phone control, in reads whose size the first byte picks, cut
// and run by the control server's own session against fresh virtual lines per input.

#include "FuzzSupport.h"

#include "platform/telephony/PhoneControlServer.h"
#include "platform/telephony/VirtualPhoneControl.h"

#include <QCoreApplication>

#include <algorithm>

using namespace kestrin;
using namespace kestrin::telephony;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    VirtualTapiProvider provider;
    VirtualPhoneControl control(provider);
    qint32 lineCount = 0;
    provider.TapiLineInitEx([](const TapiEvent&) {}, lineCount, "Kestrin");
    for (qint32 line = 0; line < lineCount; ++line)
        provider.TapiLineOpen(line, MediaModeInteractiveVoice, PrivilegeOwnerAndMonitor, line, 0);
    const qsizetype readSize = 1 + data[0];
    const QByteArrayView written(data + 1, qsizetype(size - 1));
    PhoneControlSession session(control);
    for (qsizetype from = 0; from < written.size() && !session.finished(); from += readSize)
        (void)session.received(written.sliced(from, std::min(readSize, written.size() - from)));
    QCoreApplication::processEvents();
    return 0;
}
