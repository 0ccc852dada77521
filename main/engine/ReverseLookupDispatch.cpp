#include "ReverseLookupDispatch.h"

#include "main/engine/devices/OptionFields.h"
#include "main/engine/plugins/ReversePlugins.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/TextHelpers.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace kestrin {

ReverseLookupDispatch::ReverseLookupDispatch(std::function<ColReversePlugins*()> plugins,
                                             const OptionList& cmbReversePlugin,
                                             std::function<void(const QString& line)> LogStr)
    : m_plugins(std::move(plugins))
    , m_cmbReversePlugin(cmbReversePlugin)
    , m_log(std::move(LogStr))
{
}

bool ReverseLookupDispatch::QueryReversePlugin(QString& sNumber, QString& sName, QString& sImage, QString& sExtra)
{
    const bool result = ask(sNumber, sName, sImage, sExtra);
    sName = plainStorableText(sName, MaxTextLength);
    sExtra = plainStorableText(sExtra, MaxTextLength);
    sImage = readablePicture(sImage, MaxPictureBytes);
    return result;
}

bool ReverseLookupDispatch::ask(QString& sNumber, QString& sName, QString& sImage, QString& sExtra)
{
    const QString digits = PureTelNumber(sNumber).remove(u'+');
    if (digits.size() < MinDigits) {
        m_log(translated(QStringLiteral("No reverse lookup: CallerID too short for reverse lookup")));
        return false;
    }
    ColReversePlugins* plugins = m_plugins ? m_plugins() : nullptr;
    const QString selectedKey = m_cmbReversePlugin.currentProgId();
    const std::shared_ptr<CReversePlugin> selected =
        plugins && !selectedKey.isEmpty() && plugins->Exists(selectedKey) ? plugins->Item(selectedKey) : nullptr;
    // Nothing selected is nothing to ask, not an error.
    if (!selected)
        return false;

    bool result = false;
    trapErrors(QString(), [&] {
        if (askPlugin(*selected, sNumber, sName, sImage, sExtra)) {
            result = true;
            return;
        }
        QString prefix = sNumber;
        if (prefix.startsWith(u'+'))
            prefix.remove(0, 1);
        else if (prefix.startsWith(QStringLiteral("00")))
            prefix.remove(0, 2);
        else
            return;
        for (qsizetype position = 1; position <= plugins->Count(); ++position) {
            const std::shared_ptr<CReversePlugin> holder = plugins->Item(position);
            if (!countryCodeMatches(holder->CountryCode, prefix))
                continue;
            if (holder->CountryCode != selected->CountryCode && askPlugin(*holder, sNumber, sName, sImage, sExtra)) {
                result = true;
                return;
            }
            sExtra = holder->Countryname;
            result = true;
        }
    });
    return result;
}

bool ReverseLookupDispatch::askPlugin(const CReversePlugin& holder, QString& sNumber, QString& sName,
                                      QString& sImage, QString& sExtra)
{
    m_log(translated(QStringLiteral("Reverse-Lookup: %s in %s (Country: %s)"),
                     {sNumber, holder.ComKey, QString::number(holder.CountryCode)}));
    return holder.objPlugin->ReverseLookup(sNumber, sName, sImage, sExtra).value();
}

bool countryCodeMatches(qint16 countryCode, const QString& prefix)
{
    if (countryCode == 0)
        return true;
    const QString code = QString::number(countryCode);
    return countryCode > 0 && code.size() <= 3 && prefix.startsWith(code);
}

QString plainStorableText(const QString& text, qsizetype maxLength)
{
    QString plain = text.left(maxLength);
    // A character outside the basic plane is not cut in half.
    if (plain.size() == maxLength && plain.back().isHighSurrogate())
        plain.chop(1);
    std::replace_if(plain.begin(), plain.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; },
                    QChar(u' '));
    return plain;
}

QString readablePicture(const QString& path, qint64 maxBytes)
{
    if (path.isEmpty())
        return {};
    const QFileInfo file(path);
    if (!file.isFile() || file.size() > maxBytes)
        return {};
    QImageReader reader(path);
    return reader.read().isNull() ? QString() : path;
}

} // namespace kestrin
