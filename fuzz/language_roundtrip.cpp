// A language text through kestrin-langdb: built (strictly), exported, built again. Whatever the
// build takes must come back from the export: the same languages, each phrase with its
// translations. A text the build refuses ends the input.

#include "FuzzSupport.h"

#include "tools/kestrin-langdb/LanguageDatabaseFile.h"

#include "common/Error.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace kestrin;
using langdb::LanguageTable;

namespace {

// The table as export writes it: sorted by the native phrase.
LanguageTable sorted(LanguageTable table)
{
    std::stable_sort(table.rows.begin(), table.rows.end(),
                     [](const LanguageRow& a, const LanguageRow& b) { return a.native < b.native; });
    return table;
}

bool operator==(const LanguageRow& a, const LanguageRow& b)
{
    return a.native == b.native && a.translations == b.translations;
}

[[noreturn]] void changed(const char* what, const QString& detail)
{
    std::fprintf(stderr, "the language text changed on its way through export: %s %s\n", what, qPrintable(detail));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::writeInputFile(QStringLiteral("langdb/input.txt"), fuzz::bytesOf(data, size));
    const QString built = fuzz::environment().path(QStringLiteral("langdb/built.db"));
    LanguageTable read;
    try {
        read = langdb::readTextForm(text);
        langdb::writeDatabase(read, built);
    } catch (const langdb::Failure&) {
        return 0; // refused, as the tool refuses it
    } catch (const Error&) {
        return 0; // a language name no column can have, refused as the tool refuses it
    }
    const QString exported = fuzz::environment().path(QStringLiteral("langdb/exported.txt"));
    LanguageTable again;
    try {
        langdb::exportText(built, exported);
        again = langdb::readTextForm(exported);
    } catch (const langdb::Failure& failure) {
        changed("it cannot be built again:", failure.message);
    } catch (const Error& error) {
        changed("it cannot be exported:", error.info().description);
    }
    const LanguageTable before = sorted(read);
    if (again.languages != before.languages)
        changed("languages", before.languages.join(u',') + QStringLiteral(" became ") + again.languages.join(u','));
    for (qsizetype i = 0; i < std::max(before.rows.size(), again.rows.size()); ++i) {
        if (i >= before.rows.size() || i >= again.rows.size() || !(before.rows.at(i) == again.rows.at(i)))
            changed("phrase", i < before.rows.size() ? before.rows.at(i).native : again.rows.at(i).native);
    }
    return 0;
}
