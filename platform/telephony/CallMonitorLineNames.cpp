#include "CallMonitorLineNames.h"

#include "platform/registry/Registry.h"

#include <QMap>

namespace kestrin::telephony {

namespace {

using registry::Hive;
using registry::RawValue;
using registry::Root;

// In the options under a host's plain name: the port-qualified name of the router line whose
// options they are.
const QString OwnerValue = QStringLiteral("RouterLine");

QString plainName(const RouterConfig& router)
{
    return QStringLiteral("Router call monitor (%1)").arg(router.host);
}

QString portName(const RouterConfig& router)
{
    return QStringLiteral("Router call monitor (%1:%2)").arg(router.host).arg(router.port);
}

// The routers without a Name by host (case-folded), each in list order.
QMap<QString, QList<const RouterConfig*>> unnamedByHost(const QList<RouterConfig>& routers)
{
    QMap<QString, QList<const RouterConfig*>> hosts;
    for (const RouterConfig& router : routers) {
        if (router.name.isEmpty())
            hosts[router.host.toCaseFolded()].append(&router);
    }
    return hosts;
}

// The options of the lines, as subkeys of one user-hive key.
class LineOptions {
public:
    explicit LineOptions(const QString& key)
        : m_key(key)
        , m_hive(registry::hive(Root::CurrentUser))
    {
    }

    bool has(const QString& line) const { return m_hive.keyExists(path(line)); }

    QString owner(const QString& line) const
    {
        const std::optional<RawValue> value = m_hive.value(path(line), OwnerValue);
        return value && value->type == registry::RegSz ? QString::fromUtf8(value->data) : QString();
    }

    void setOwner(const QString& line, const QString& owner)
    {
        if (this->owner(line) != owner)
            m_hive.setValue(path(line), RawValue{OwnerValue, registry::RegSz, owner.toUtf8()});
    }

    // The options of line from and of its numbers' lines ("<from> <number>") go to the same
    // names under to; a name that has options already keeps them, and the old ones stay.
    void move(const QString& from, const QString& to, QList<MovedLineOptions>& moved)
    {
        const QString numbers = from + u' ';
        for (const QString& line : m_hive.subkeys(m_key)) {
            if (line.compare(from, Qt::CaseInsensitive) == 0)
                moveOne(line, to, moved);
            else if (line.startsWith(numbers, Qt::CaseInsensitive))
                moveOne(line, to + line.mid(from.size()), moved);
        }
    }

private:
    QString path(const QString& line) const { return m_key + u'\\' + line; }

    void moveOne(const QString& from, const QString& to, QList<MovedLineOptions>& moved)
    {
        if (has(to))
            return;
        QList<RawValue> options = m_hive.values(path(from));
        options.removeIf([](const RawValue& value) { return value.name.compare(OwnerValue, Qt::CaseInsensitive) == 0; });
        const bool done = m_hive.transaction([&] {
            if (!options.isEmpty() && !m_hive.createKey(path(to)))
                return false;
            for (const RawValue& value : options) {
                if (!m_hive.setValue(path(to), value))
                    return false;
            }
            return m_hive.deleteTree(path(from));
        });
        // Options of nobody's choosing (only whose they are) go without a word.
        if (done && !options.isEmpty())
            moved.append({from, to});
    }

    QString m_key;
    Hive& m_hive;
};

} // namespace

QList<QStringList> routerLineNames(const QList<RouterConfig>& routers)
{
    const QMap<QString, QList<const RouterConfig*>> hosts = unnamedByHost(routers);
    QList<QStringList> names;
    for (const RouterConfig& router : routers) {
        QString name = router.name;
        if (name.isEmpty())
            name = hosts.value(router.host.toCaseFolded()).size() > 1 ? portName(router) : plainName(router);
        QStringList lines{name};
        for (const QString& number : router.numbers)
            lines.append(QStringLiteral("%1 %2").arg(name, number));
        names.append(lines);
    }
    return names;
}

QList<MovedLineOptions> keepRouterLineOptions(const QList<RouterConfig>& routers, const QString& optionsKey)
{
    LineOptions options(optionsKey);
    QList<MovedLineOptions> moved;
    for (const QList<const RouterConfig*>& sharing : unnamedByHost(routers)) {
        const QString plain = plainName(*sharing.first());
        QString owner = options.has(plain) ? options.owner(plain) : QString();
        // Options that do not name their router were kept when the plain name went to the
        // first router of the host.
        if (options.has(plain) && owner.isEmpty())
            owner = portName(*sharing.first());
        if (sharing.size() > 1) {
            if (options.has(plain))
                options.move(plain, owner, moved);
            continue;
        }
        const QString own = portName(*sharing.first());
        if (options.has(plain) && owner.compare(own, Qt::CaseInsensitive) != 0) {
            options.move(plain, owner, moved);
            if (options.has(plain))
                continue; // another router's options that could not move stay theirs
        }
        if (!options.has(plain) && options.has(own))
            options.move(own, plain, moved);
        options.setOwner(plain, own);
    }
    return moved;
}

} // namespace kestrin::telephony
