// What routers' call monitors send, taken by the provider as their connections hand it over:
// calls started, answered and ended by connection id, on the line of the number called, live
// calls bounded. Two routers on one host, the first with own numbers; no socket is opened.
// The first byte chooses the size of the reads, the second which router each read comes from
// (bit by bit) and how many reads pass before the queued line events are delivered.

#include "FuzzSupport.h"

#include "platform/telephony/CallMonitorProvider.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <cstdlib>

using namespace kestrin;
using namespace kestrin::telephony;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype readSize = 1 + data[0];
    const quint8 routerBits = data[1];
    const int readsBetweenDeliveries = 1 + (data[1] & 0x07);
    const QByteArrayView stream(data + 2, qsizetype(size - 2));

    CallMonitorProvider provider({{QStringLiteral("192.0.2.1"), 1012, {}, {QStringLiteral("5551"), QStringLiteral("5552")}, {}},
                                  {QStringLiteral("192.0.2.1"), 1013, {}, {}, {}}});
    QObject::connect(&provider, &CallMonitorProvider::message, [](const QString& text) {
        if (text.size() > 1024)
            std::abort(); // every log line the router can cause stays short
    });
    qint32 lines = 0;
    provider.TapiLineInitEx([](const TapiEvent&) {}, lines, QStringLiteral("Kestrin"));
    // The event loop runs until every queued line event is delivered.
    const auto deliver = [] {
        while (QThread::currentThread()->eventDispatcher()->processEvents(QEventLoop::AllEvents)) {
        }
    };
    int reads = 0;
    for (qsizetype from = 0; from < stream.size(); from += readSize, ++reads) {
        provider.received((routerBits >> (reads % 8)) & 1, stream.sliced(from, std::min(readSize, stream.size() - from)));
        if ((reads + 1) % readsBetweenDeliveries == 0)
            deliver();
    }
    deliver();
    provider.TapiLineShutDown();
    return 0;
}
