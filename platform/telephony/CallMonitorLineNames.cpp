#include "CallMonitorLineNames.h"

#include "platform/registry/Registry.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <optional>

namespace kestrin::telephony {

namespace {

using registry::Hive;
using registry::RawValue;
using registry::Root;

// In the options of the line of a router without a Name: the key of the router whose options
// they are; empty once they are nobody's.
const QString OwnerValue = QStringLiteral("Router");
// What an earlier version kept there, under a host's plain name only: the port-qualified name of
// the router's line.
const QString FormerOwnerValue = QStringLiteral("RouterLine");

bool isOwnerValue(const RawValue& value)
{
    return value.name.compare(OwnerValue, Qt::CaseInsensitive) == 0
        || value.name.compare(FormerOwnerValue, Qt::CaseInsensitive) == 0;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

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

// A router whose line is named after its address, and that name now.
struct AddressedRouter {
    const RouterConfig* config = nullptr;
    QString line;
};

// A line's options to go to another name.
struct Move {
    QString from;
    QString to;
    qsizetype router = 0;
    bool ownLine = false;  // else one of its numbers' lines
    bool kept = true;      // false once its name is found taken
    bool replaces = false; // what stands under its name gives way
};

// Keeps the options of the routers' lines (user-hive subkeys of one key, named after their
// lines) with their routers, working on one state of them.
class LineOptionsKeeper {
public:
    LineOptionsKeeper(const QList<RouterConfig>& routers, const QString& key)
        : m_key(key)
        , m_hive(registry::hive(Root::CurrentUser))
    {
        const QList<QStringList> names = routerLineNames(routers);
        for (qsizetype i = 0; i < routers.size(); ++i) {
            if (routers[i].name.isEmpty())
                m_routers.append({&routers[i], names[i].first()});
        }
    }

    // Moves the options, says whose each router line's options are and drops what only said
    // whose they were. When a write fails nothing changes, and the moves it was to make are told.
    LineOptionsMoves keep()
    {
        LineOptionsMoves done;
        QList<Move> moves;
        const bool written = m_hive.transaction([&] {
            done.moved.clear();
            moves = plannedMoves();
            return applyMoves(moves, done.moved) && recordOwners(moves);
        });
        if (written)
            return done;
        done.moved.clear();
        m_hive.snapshot([&] {
            moves = plannedMoves();
            for (const Move& move : std::as_const(moves)) {
                if (move.kept && !chosenOptions(move).isEmpty())
                    done.notMoved.append(told(move));
            }
        });
        return done;
    }

private:
    static constexpr qsizetype Nobody = -1;

    // The moves to make on the options as they stand.
    QList<Move> plannedMoves()
    {
        readOwners();
        QList<Move> moves = movesToRouterLines();
        dropMovesToTakenNames(moves);
        return moves;
    }

    MovedLineOptions told(const Move& move) const { return {move.from, move.to, m_routers[move.router].config->key}; }

    // The options under the line a move leaves, without what only says whose they are.
    QList<RawValue> chosenOptions(const Move& move) const
    {
        QList<RawValue> values = m_hive.values(path(move.from));
        values.removeIf(isOwnerValue);
        return values;
    }

    QString path(const QString& line) const { return m_key + u'\\' + line; }
    bool has(const QString& line) const { return m_folded.contains(line.toCaseFolded()); }

    std::optional<QString> text(const QString& line, const QString& name) const
    {
        const std::optional<RawValue> value = m_hive.value(path(line), name);
        if (!value || value->type != registry::RegSz)
            return std::nullopt;
        return QString::fromUtf8(value->data);
    }

    // The router whose options a line says it holds (Nobody when that router is gone); nothing
    // for a line that does not say.
    std::optional<qsizetype> recordedOwner(const QString& line) const
    {
        if (const std::optional<QString> key = text(line, OwnerValue))
            return routerWhere([&](const AddressedRouter& r) { return sameName(r.config->key, *key); });
        if (const std::optional<QString> former = text(line, FormerOwnerValue))
            return routerWhere([&](const AddressedRouter& r) { return sameName(portName(*r.config), *former); });
        return std::nullopt;
    }

    // Whose options a line that does not say holds, as kept before owners were: the plain name
    // was the host's first router's, the port-qualified name that of the router at that
    // address. Nothing for a line that is no router's.
    std::optional<qsizetype> ownerByName(const QString& line) const
    {
        const qsizetype plain = routerWhere([&](const AddressedRouter& r) { return sameName(plainName(*r.config), line); });
        if (plain != Nobody)
            return plain;
        const qsizetype addressed = routerWhere([&](const AddressedRouter& r) { return sameName(portName(*r.config), line); });
        return addressed != Nobody ? std::optional(addressed) : std::nullopt;
    }

    template<typename Predicate>
    qsizetype routerWhere(Predicate matches) const
    {
        for (qsizetype i = 0; i < m_routers.size(); ++i) {
            if (matches(m_routers[i]))
                return i;
        }
        return Nobody;
    }

    // Options that do not say whose they are belong to no router that other options name as
    // this version does: they were saved under its line's name while its own could not move
    // there.
    void readOwners()
    {
        m_lines = m_hive.subkeys(m_key);
        m_folded.clear();
        m_owners.clear();
        m_displaced.clear();
        QSet<qsizetype> named;
        QStringList unrecorded;
        for (const QString& line : std::as_const(m_lines)) {
            m_folded.insert(line.toCaseFolded());
            const std::optional<qsizetype> owner = recordedOwner(line);
            if (!owner) {
                unrecorded.append(line);
                continue;
            }
            m_owners.insert(line.toCaseFolded(), *owner);
            if (text(line, OwnerValue))
                named.insert(*owner);
        }
        for (const QString& line : std::as_const(unrecorded)) {
            const std::optional<qsizetype> owner = ownerByName(line);
            if (!owner)
                continue;
            const bool displaced = named.contains(*owner);
            m_owners.insert(line.toCaseFolded(), displaced ? Nobody : *owner);
            if (displaced)
                m_displaced.insert(line.toCaseFolded());
        }
    }

    // Whose the options under a line are: Nobody also for a line that is no router's.
    qsizetype owner(const QString& line) const { return m_owners.value(line.toCaseFolded(), Nobody); }

    // The options each router has under another name than its line's, with its numbers' lines.
    // A line whose options are nobody's is the router's that has its name now, unless they
    // were displaced by the router's own.
    QList<Move> movesToRouterLines()
    {
        m_homes.fill(QString(), m_routers.size());
        QList<Move> moves;
        for (qsizetype i = 0; i < m_routers.size(); ++i) {
            const QString& line = m_routers[i].line;
            const qsizetype holder = owner(line);
            const QString source = ownLineElsewhere(i);
            const bool replaces = !source.isEmpty() && m_displaced.contains(line.toCaseFolded());
            if (has(line) && (holder == i || holder == Nobody) && !replaces) {
                m_homes[i] = line;
                continue;
            }
            if (source.isEmpty()) {
                // Another router's options under its name wait there for their own to be free.
                if (!has(line))
                    m_homes[i] = line;
                continue;
            }
            m_homes[i] = line;
            moves.append({source, line, i, true, true, replaces});
            const QString numbers = source + u' ';
            for (const QString& other : std::as_const(m_lines)) {
                if (other.startsWith(numbers, Qt::CaseInsensitive))
                    moves.append({other, line + other.mid(source.size()), i, false, true, replaces});
            }
        }
        return moves;
    }

    QString ownLineElsewhere(qsizetype router) const
    {
        for (const QString& line : std::as_const(m_lines)) {
            if (owner(line) == router && !sameName(line, m_routers[router].line))
                return line;
        }
        return {};
    }

    // A name that has options keeps them, unless they move away too (two routers that swapped
    // addresses); of two moves to one name the first goes.
    void dropMovesToTakenNames(QList<Move>& moves)
    {
        for (bool dropped = true; dropped;) {
            dropped = false;
            QSet<QString> leaving;
            for (const Move& move : std::as_const(moves)) {
                if (move.kept)
                    leaving.insert(move.from.toCaseFolded());
            }
            QSet<QString> claimed;
            for (Move& move : moves) {
                const QString to = move.to.toCaseFolded();
                if (!move.kept)
                    continue;
                if ((has(move.to) && !leaving.contains(to) && !move.replaces) || claimed.contains(to)) {
                    move.kept = false;
                    dropped = true;
                    if (move.ownLine)
                        m_homes[move.router] = move.from;
                    continue;
                }
                claimed.insert(to);
            }
        }
    }

    // All are read before any is written, so options may trade names.
    bool applyMoves(const QList<Move>& moves, QList<MovedLineOptions>& moved)
    {
        QList<QList<RawValue>> options;
        for (const Move& move : moves)
            options.append(move.kept ? chosenOptions(move) : QList<RawValue>());
        for (const Move& move : moves) {
            if (move.kept && !m_hive.deleteTree(path(move.from)))
                return false;
        }
        for (const Move& move : moves) {
            if (move.kept && move.replaces && m_hive.keyExists(path(move.to)) && !m_hive.deleteTree(path(move.to)))
                return false;
        }
        for (qsizetype i = 0; i < moves.size(); ++i) {
            // Options of nobody's choosing (only whose they are) go without a word.
            if (!moves[i].kept || options[i].isEmpty())
                continue;
            if (!m_hive.createKey(path(moves[i].to)))
                return false;
            for (const RawValue& value : std::as_const(options[i])) {
                if (!m_hive.setValue(path(moves[i].to), value))
                    return false;
            }
            moved.append(told(moves[i]));
        }
        return true;
    }

    // Each router's line says it is the router's. A line left behind becomes nobody's, and one
    // that only said whose it was goes.
    bool recordOwners(const QList<Move>& moves)
    {
        QSet<QString> homes;
        for (qsizetype i = 0; i < m_routers.size(); ++i) {
            if (m_homes[i].isEmpty())
                continue;
            homes.insert(m_homes[i].toCaseFolded());
            if (!setOwner(m_homes[i], m_routers[i].config->key))
                return false;
        }
        QSet<QString> movedAway;
        for (const Move& move : moves) {
            if (move.kept)
                movedAway.insert(move.from.toCaseFolded());
        }
        for (const QString& line : std::as_const(m_lines)) {
            const QString folded = line.toCaseFolded();
            if (!m_owners.contains(folded) || homes.contains(folded) || movedAway.contains(folded))
                continue;
            const QList<RawValue> values = m_hive.values(path(line));
            const bool onlyWhose = std::all_of(values.cbegin(), values.cend(), isOwnerValue)
                && m_hive.subkeys(path(line)).isEmpty();
            if (onlyWhose ? !m_hive.deleteKey(m_key, line) : !setOwner(line, QString()))
                return false;
        }
        return true;
    }

    bool setOwner(const QString& line, const QString& key)
    {
        if (!m_hive.setValue(path(line), RawValue{OwnerValue, registry::RegSz, key.toUtf8()}))
            return false;
        if (text(line, FormerOwnerValue))
            m_hive.deleteValue(path(line), FormerOwnerValue);
        return true;
    }

    QString m_key;
    Hive& m_hive;
    QList<AddressedRouter> m_routers;
    QStringList m_lines;                 // the lines that have options, as stored, in key order
    QSet<QString> m_folded;              // the same, case-folded
    QHash<QString, qsizetype> m_owners;  // case-folded line -> router index or Nobody
    QSet<QString> m_displaced;           // case-folded lines whose options a router's own displace
    QList<QString> m_homes;              // per router: the line that holds its options after the moves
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

LineOptionsMoves keepRouterLineOptions(const QList<RouterConfig>& routers, const QString& optionsKey)
{
    return LineOptionsKeeper(routers, optionsKey).keep();
}

} // namespace kestrin::telephony
