// The maker's answer to the update check, decoded as its fetch decodes it (the Content-Type on
// the first line): read, and when it reads, handed to the check as its
// fetch's body and acted on to its end: boxes are recorded, web pages refused by the opener
// without a desktop, machine values written to the private hive (emptied after each input).

#include "FuzzSupport.h"

#include "main/engine/UpdateCheck.h"

#include <QEventLoop>

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = fuzz::fetchedText(data, size);
    UpdateRefusal refusal;
    if (!readUpdateAnswer(body, &refusal))
        return 0;
    UpdateCheck check([](const QString&) {});
    check.setFetch([&body](const QString&, QString& answer) {
        answer = body;
        return qint16(200);
    });
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&check, &UpdateCheck::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    if (check.CheckForUpdate(true) && !finished)
        loop.exec();
    fuzz::environment().boxes().requests.clear();
    fuzz::emptyHive(registry::Root::LocalMachine);
    return 0;
}
