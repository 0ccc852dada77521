// A language database in text form, as the language start-up and the build tool read it: the
// header, the native section and the first language.

#include "FuzzSupport.h"

#include "common/LanguageTextForm.h"

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LanguageTextForm form(fuzz::writeInputFile(QStringLiteral("langdata.txt"), fuzz::bytesOf(data, size)));
    QStringList phrases;
    QString native = QStringLiteral("NATIVE");
    form.readSection(native, native, phrases);
    QString first;
    form.readSection(first, native, phrases);
    for (const QString& language : form.languageNames()) {
        QString named = language;
        form.readSection(named, native, phrases);
    }
    return 0;
}
