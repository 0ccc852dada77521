// Card text as both readers take it: the lenient reader of folders of cards and the strict
// reader of a card file; every card read is written again, as a save would.

#include "platform/vcard/VCard.h"

#include <cstddef>
#include <cstdint>

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const vcard::Component& component : vcard::read(bytes).components)
        (void)vcard::write(component);
    for (vcard::Component& card : vcard::readCards(bytes).cards) {
        for (const vcard::Property& property : card.properties) {
            (void)property.text();
            (void)property.components();
            (void)property.inlineData();
            (void)property.isPreferred();
        }
        vcard::setVersion30(card);
        (void)vcard::write(card);
    }
    return 0;
}
