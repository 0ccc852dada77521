// What an open caller-ID modem says, handed over in reads as the device hands it over (the first
// byte chooses their size), with time passing between reads as the second byte says: every
// wait of the conversation (a command's answer, the quiet that ends a block, the pause before
// the init is tried again) is then over. The second byte's high bit gives an init of our own.

#include "FuzzSupport.h"

#include "platform/telephony/ModemConversation.h"

#include <QCoreApplication>

#include <cstdlib>

using namespace kestrin;
using namespace kestrin::telephony;

namespace {

// Every log line and caller text the modem can cause stays short.
void checkBounded(const QString& text)
{
    if (text.size() > 1024)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype readSize = 1 + data[0];
    const int readsBetweenWaits = 1 + (data[1] & 0x0f);
    const QStringList init = (data[1] & 0x80) ? QStringList{"ATI", "AT+VCID=1"} : QStringList{};
    const QByteArrayView stream(data + 2, qsizetype(size - 2));

    ModemConversation conversation(QStringLiteral("Modem (fuzz)"), init, ModemTimings{0, 0, 0});
    QObject::connect(&conversation, &ModemConversation::message, checkBounded);
    QObject::connect(&conversation, &ModemConversation::callerId,
                     [](const QString& number, const QString& name, const QString& stamp) {
                         checkBounded(number);
                         checkBounded(name);
                         checkBounded(stamp);
                     });
    conversation.begin();
    int reads = 0;
    for (qsizetype from = 0; from < stream.size(); from += readSize) {
        conversation.received(stream.sliced(from, std::min(readSize, stream.size() - from)));
        if (++reads % readsBetweenWaits == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    conversation.end();
    return 0;
}
