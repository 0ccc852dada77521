// A chat client's "friends.json" as the file backend attaches to it.

#include "FuzzSupport.h"

#include "platform/skype/FriendsFile.h"

#include <QFileInfo>

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::writeInputFile(QStringLiteral("skype/friends.json"), fuzz::bytesOf(data, size));
    skype::FriendsFileClient client(QFileInfo(path).absolutePath());
    client.attach(skype::ImportProtocol, true);
    (void)client.friends();
    return 0;
}
