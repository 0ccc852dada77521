/*
 * Turns a router's call monitor stream into events. LineSplitter cuts the bytes into lines, and
 * feed hands each non-blank line to parseLine. parseLine splits the line on ';' through Fields,
 * picks the Layout whose keyword matches the second field, and checks the field count and the
 * connection id. It then reads the fields of that kind. A line failing any check becomes an
 * Ignored event holding its text, and an overlong line becomes an Overlong event without text.
 */
#include "CallMonitorParser.h"

#include "CallerText.h"

#include <array>

namespace kestrin::telephony {

namespace {

struct Layout {
    const char* keyword;
    CallMonitorEvent::Kind kind;
    qsizetype minFields; // date, keyword and connId included
};

// minFields counts the pieces the line splits into, so a missing trunk passes: "d;RING;1;a;b"
// splits into 5 and gives an empty trunk, and a trailing ';' only adds an empty last piece.
constexpr Layout Layouts[] = {
    {"RING", CallMonitorEvent::Ring, 5},
    {"CALL", CallMonitorEvent::Call, 6},
    {"CONNECT", CallMonitorEvent::Connect, 5},
    {"DISCONNECT", CallMonitorEvent::Disconnect, 4},
};

// The fields of a line, as views into it: the first ones read, the rest only counted.
class Fields {
public:
    explicit Fields(QByteArrayView line)
    {
        qsizetype from = 0;
        while (true) {
            const qsizetype end = line.indexOf(';', from);
            // Fields past the seventh are counted but not kept: "a;b" counts 2, "a;b;" counts 3
            // with an empty third.
            if (m_count < qsizetype(m_first.size()))
                m_first[m_count] = line.sliced(from, (end < 0 ? line.size() : end) - from);
            ++m_count;
            if (end < 0)
                break;
            from = end + 1;
        }
    }

    qsizetype count() const { return m_count; }
    // An empty view for a field the line lacks.
    QByteArrayView value(qsizetype index) const
    {
        // An index past the count, or past the seven kept, reads as empty rather than out of
        // range.
        return index < qMin(m_count, qsizetype(m_first.size())) ? m_first[index] : QByteArrayView();
    }

private:
    std::array<QByteArrayView, 7> m_first; // date, keyword, connection id and the most any layout reads
    qsizetype m_count = 0;
};

CallMonitorEvent ignored(QByteArrayView line)
{
    CallMonitorEvent event;
    event.text = callerName(line);
    return event;
}

} // namespace

void CallMonitorParser::feed(QByteArrayView bytes, const EventHandler& take)
{
    m_splitter.feed(bytes, [&take](const LineSplitter::Line& line) {
        if (line.overlong) {
            CallMonitorEvent event;
            event.kind = CallMonitorEvent::Overlong;
            take(event);
        } else if (!line.text.trimmed().isEmpty()) {
            take(parseLine(line.text));
        }
    });
}

CallMonitorEvent CallMonitorParser::parseLine(QByteArrayView line)
{
    const Fields fields(line);
    const QByteArrayView keyword = fields.value(1).trimmed();
    const Layout* layout = nullptr;
    for (const Layout& candidate : Layouts) {
        // The match is exact and case-sensitive after trimming, so "ring" is ignored.
        if (keyword == candidate.keyword)
            layout = &candidate;
    }
    if (!layout || fields.count() < layout->minFields)
        return ignored(line);
    bool ok = false;
    // A connection id that is not a number, or is negative such as "-1", makes the whole line
    // ignored.
    const qint32 connectionId = fields.value(2).trimmed().toInt(&ok);
    if (!ok || connectionId < 0)
        return ignored(line);

    CallMonitorEvent event;
    event.kind = layout->kind;
    event.connectionId = connectionId;
    const auto field = [&fields](qsizetype index) { return fields.value(index); };
    switch (layout->kind) {
    case CallMonitorEvent::Ring:
        event.caller = callerNumber(field(3));
        event.called = callerNumber(field(4));
        event.trunk = callerName(field(5));
        break;
    case CallMonitorEvent::Call:
        event.extension = callerNumber(field(3));
        event.caller = callerNumber(field(4));
        event.called = callerNumber(field(5));
        event.trunk = callerName(field(6));
        break;
    case CallMonitorEvent::Connect:
        event.extension = callerNumber(field(3));
        event.caller = callerNumber(field(4));
        break;
    case CallMonitorEvent::Disconnect:
        // A missing or unreadable duration reads as 0, and a negative one is raised to 0.
        event.seconds = qMax(0, field(3).trimmed().toInt());
        break;
    default:
        break;
    }
    return event;
}

} // namespace kestrin::telephony
