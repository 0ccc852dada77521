// Card text as the mail-client store reads a card file, and each card written again as its save
// writes it (as vCard 3.0). What the save writes must read back as that one card: each property
// with its name and text unchanged, and a second write gives the same bytes. Line breaks in a
// text count alike however they were written: 3.0 writes every one as "\n".

#include "platform/vcard/VCard.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kestrin;

namespace {

QString withPlainLineBreaks(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

[[noreturn]] void changed(const QString& what, const QByteArray& written)
{
    std::fprintf(stderr, "a card changed on its way through a save: %s\nwritten:\n%s\n", qPrintable(what), written.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (vcard::Component card : vcard::read(bytes).components) {
        if (card.kind != QStringLiteral("VCARD"))
            continue;
        vcard::setVersion30(card);
        const QByteArray written = vcard::write(card);
        vcard::ReadResult again = vcard::read(written);
        if (again.components.size() != 1 || again.rejected != 0 || again.components.front().kind != card.kind)
            changed(QStringLiteral("it does not read back as one card"), written);
        const vcard::Component& reread = again.components.front();
        if (reread.properties.size() != card.properties.size())
            changed(QStringLiteral("%1 properties became %2").arg(card.properties.size()).arg(reread.properties.size()), written);
        for (qsizetype i = 0; i < card.properties.size(); ++i) {
            const vcard::Property& before = card.properties.at(i);
            const vcard::Property& after = reread.properties.at(i);
            if (after.name != before.name)
                changed(QStringLiteral("property %1 \"%2\" became \"%3\"").arg(i).arg(before.name, after.name), written);
            if (withPlainLineBreaks(after.text()) != withPlainLineBreaks(before.text()))
                changed(QStringLiteral("the text of %1 \"%2\" became \"%3\"").arg(before.name, before.text(), after.text()), written);
        }
        if (vcard::write(reread) != written)
            changed(QStringLiteral("a second write differs"), written);
    }
    return 0;
}
