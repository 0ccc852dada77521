// A connection text as the data-connection dialog and the database layer read it. A text the
// dialog splits into a form must come back as the same form from the text the form writes.

#include "FuzzSupport.h"

#include "platform/database/ConnectionForm.h"
#include "platform/database/ConnectionString.h"

#include <QSqlDatabase>

#include <cstdio>
#include <cstdlib>

using namespace kestrin;

namespace {

bool sameForm(const ConnectionForm& a, const ConnectionForm& b)
{
    return a.kind == b.kind && a.file == b.file && a.host == b.host && a.port == b.port && a.database == b.database
        && a.user == b.user && a.password == b.password && a.odbc == b.odbc && a.raw == b.raw;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    const ConnectionForm form = parseConnectionForm(text);
    const QString written = connectionText(form);
    if (form.kind != ConnectionForm::RawText && !sameForm(parseConnectionForm(written), form)) {
        std::fprintf(stderr, "the form of \"%s\" reads back differently from \"%s\"\n", qPrintable(text),
                     qPrintable(written));
        std::abort();
    }
    (void)connectionParts(text);
    (void)maskConnectionPassword(text);
    (void)jetDataSource(text);
    try {
        const QString name = connectionFromString(text).connectionName();
        QSqlDatabase::removeDatabase(name);
    } catch (const std::exception&) {
        // Refused texts raise the layer's error, as they should.
    }
    return 0;
}
