#include "Component.h"

#include "LocVesk.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kestrin {

namespace {

QString executableName()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty()) {
        // Asked before the application object exists: the kernel still knows the file.
        const QString file = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                          : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        name = QFileInfo(file).fileName();
    }
    return name;
}

// Fills each "%s" with the next value; inserted values are never searched again, so a value
// that holds "%s" stays as it is. Surplus values are dropped, surplus placeholders stay.
// Until a language is loaded, texts keep their words and only lose their line-break marks.
QString untranslated(const QString& text, const QStringList& values)
{
    QString result = ConvertCrLf(text);
    return SubstituteParameters(result, int(values.size()), values);
}

ComponentContext makeDefaultContext()
{
    ComponentContext context;
    context.name = executableName();
    context.title = context.name;
    context.translate = untranslated;
    return context;
}

} // namespace

ComponentContext& component()
{
    static ComponentContext context = makeDefaultContext();
    return context;
}

QString translated(const QString& text, const QStringList& values)
{
    const auto& translate = component().translate;
    return translate ? translate(text, values) : untranslated(text, values);
}

QString ConvertCrLf(const QString& text)
{
    QString result = text;
    result.replace(QLatin1String("{\\r}"), QLatin1String("\r"));
    result.replace(QLatin1String("{\\n}"), QLatin1String("\n"));
    return result;
}

} // namespace kestrin
