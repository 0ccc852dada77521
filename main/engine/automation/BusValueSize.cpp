/*
 * Measures a value a client sent over the bus by walking it recursively with one SizeCounter per
 * call. Texts add their characters, byte arrays their bytes, and every other leaf adds one. The
 * walk stops once the running total passes the limit. The returned total can therefore exceed the
 * limit by the last item added: with limit 5, the list ["abc", "defg", "x"] counts 3, then 7,
 * which has passed, so "x" is skipped and 7 is returned. QDBusVariant is unwrapped, and
 * QDBusArgument arrays, structures and maps are read element by element, so data the bus left
 * unconverted is measured like converted lists and maps.
 */
#include "BusValueSize.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>

#include <algorithm>

namespace kestrin {

namespace {

class SizeCounter {
public:
    explicit SizeCounter(qsizetype limit)
        : m_limit(limit)
    {
    }

    qsizetype total() const { return m_total; }

    void add(const QVariant& value)
    {
        // Checking on entry lets every nested add from a list, map or argument return at once
        // after the limit has been passed.
        if (passed())
            return;
        // The containers QtDBus has already converted are matched by type id. The D-Bus wrapper
        // types are compared by metatype after the switch.
        switch (value.metaType().id()) {
        case QMetaType::QString:
            addLength(value.toString().size());
            return;
        case QMetaType::QByteArray:
            addLength(value.toByteArray().size());
            return;
        case QMetaType::QStringList:
            // Checked after each text, so a long string list stops at the first text that carries
            // the total past the limit.
            for (const QString& text : value.toStringList()) {
                addLength(text.size());
                if (passed())
                    return;
            }
            return;
        case QMetaType::QVariantList:
            // The list loop has no check of its own: once the limit is passed, each nested add
            // returns at once.
            for (const QVariant& item : value.toList())
                add(item);
            return;
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            // Each key counts its characters before its value is added. For example, {"ab": "xyz"}
            // counts 2 + 3 = 5.
            for (auto entry = map.cbegin(); entry != map.cend() && !passed(); ++entry) {
                addLength(entry.key().size());
                add(entry.value());
            }
            return;
        }
        default:
            break;
        }
        const QMetaType type = value.metaType();
        if (type == QMetaType::fromType<QDBusVariant>())
            add(value.value<QDBusVariant>().variant());
        else if (type == QMetaType::fromType<QDBusArgument>())
            addArgument(value.value<QDBusArgument>());
        else if (type == QMetaType::fromType<QDBusObjectPath>())
            addLength(value.value<QDBusObjectPath>().path().size());
        else if (type == QMetaType::fromType<QDBusSignature>())
            addLength(value.value<QDBusSignature>().signature().size());
        else
            addLength(1);
    }

private:
    // Strictly greater, so a total exactly equal to the limit has not passed it.
    bool passed() const { return m_total > m_limit; }
    // Every item counts at least one, so an empty text or byte array still adds 1, and a list of
    // many empty items cannot measure zero.
    void addLength(qsizetype length) { m_total += std::max<qsizetype>(1, length); }

    // What the bus left unconverted: arrays, structures and maps, walked element by element.
    void addArgument(const QDBusArgument& argument)
    {
        switch (argument.currentType()) {
        case QDBusArgument::ArrayType:
            argument.beginArray();
            addElements(argument);
            return;
        case QDBusArgument::StructureType:
            argument.beginStructure();
            addElements(argument);
            return;
        case QDBusArgument::MapType:
            argument.beginMap();
            // Each entry adds its key and then its value, both read as variants, so nested
            // containers recurse through add.
            while (!argument.atEnd() && !passed()) {
                argument.beginMapEntry();
                add(argument.asVariant());
                add(argument.asVariant());
                argument.endMapEntry();
            }
            return;
        default:
            // A basic value is read as a variant and counted by the type checks in add.
            add(argument.asVariant());
            return;
        }
    }

    void addElements(const QDBusArgument& container)
    {
        while (!container.atEnd() && !passed())
            add(container.asVariant());
    }

    qsizetype m_limit;
    qsizetype m_total = 0;
};

} // namespace

qsizetype busValueSize(const QVariant& value, qsizetype limit)
{
    SizeCounter counter(limit);
    counter.add(value);
    return counter.total();
}

} // namespace kestrin
