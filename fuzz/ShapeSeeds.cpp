// fuzz_shapes DIR: writes the shape seeds of the fuzz targets whose largest input DIR names
// (fuzz_<target>.max_len) into DIR/shapes/<target>/. A shape seed is many alike units of the
// target's format, as many as its largest input holds: the size where a cost that grows faster
// than the input shows, which random mutation does not reach by itself. Each target gets a
// folder, empty when no shape is listed for it here.

#include "common/wire/WirePicture.h"
#include "main/engine/UpdateAnswer.h"
#include "platform/registry/Registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

using Unit = std::function<QByteArray(int index)>;

// head, as many units as fit before tail within maxLen, then tail.
QByteArray filled(qsizetype maxLen, const QByteArray& head, const Unit& unit, const QByteArray& tail = {})
{
    QByteArray bytes = head;
    for (int index = 0;; ++index) {
        const QByteArray next = unit(index);
        if (bytes.size() + next.size() + tail.size() > maxLen)
            break;
        bytes += next;
    }
    return bytes + tail;
}

QByteArray number(int index)
{
    return QByteArray::number(index);
}

// A number of fixed width, so that text order is number order.
QByteArray padded(int index)
{
    return QByteArray::number(index).rightJustified(7, '0');
}

using Shape = std::function<QByteArray(qsizetype maxLen)>;
using Shapes = std::vector<std::pair<const char*, Shape>>;

// --- wire messages --------------------------------------------------------------------------

// An old call of its own: every one is stored.
QByteArray oldCall(int index)
{
    return "20070315143005|20070315143505|501|0301" + number(index) + "|Caller|{guid}|5551|Called|{guid}|1|1|x|y\xFF";
}

const Shapes clientMessages{
    // The first byte picks the read size: 1 byte at a time.
    {"pings", [](qsizetype max) { return filled(max, QByteArray(1, '\0'), [](int) { return QByteArray("ping", 5); }); }},
    {"listen-records", [](qsizetype max) {
         return filled(max, "\xFFlisten\r\n", [](int i) { return "5551|" + number(i) + "\xFF"; }, QByteArray(1, '\0'));
     }},
    {"fields", [](qsizetype max) { return filled(max, "\x0Flisten", [](int) { return QByteArray("\r\nx"); }); }},
};

const Shapes serverMessages{
    {"old-calls", [](qsizetype max) { return filled(max, "accepted\r\n", oldCall, QByteArray(1, '\0')); }},
    {"fields-over-the-cap", [](qsizetype) {
         QByteArray message = "incomingcall";
         for (int field = 0; field <= kestrin::wire::MaxCallMessageFields; ++field)
             message += "\r\n";
         return message + '\0';
     }},
    {"devices", [](qsizetype max) {
         return filled(max, "outgoingdevices\r\n", [](int i) { return number(500 + i) + "|Line " + number(i) + "\xFF"; },
                       QByteArray(1, '\0'));
     }},
    {"calls", [](qsizetype max) {
         return filled(max, {}, [](int i) {
             return "incomingcall\r\n" + number(i) + "\r\n0301234\r\n5551\r\nMe\r\nCaller\r\n1\r\nx" + '\0' + "answered\r\n"
                 + number(i) + '\0' + "disconnect\r\n" + number(i) + '\0';
         });
     }},
    {"picture-lines", [](qsizetype max) {
         return filled(max, "incomingcall\r\n1\r\n0301\r\n5551\r\nMe\r\nCaller\r\n1\r\nx" + QByteArray("\r\n").repeated(10) + "\r\njpg",
                       [](int) { return "\r\n" + QByteArray(76, 'A'); }, QByteArray(1, '\0'));
     }},
};

// The same shapes after a first byte that picks the read size, as a target that splits its input
// into reads takes them.
Shapes afterReadSize(char readSize, const Shapes& shapes)
{
    Shapes prefixed;
    for (const auto& [name, shape] : shapes)
        prefixed.emplace_back(name, [readSize, shape](qsizetype max) { return readSize + shape(max - 1); });
    return prefixed;
}

// One byte a read.
const Shapes serverMessageReads = afterReadSize('\0', serverMessages);

// A client's requests to the server of the server_requests target, after its login.
const QByteArray ClientLogin = "listen\r\n\r\ns3cret\r\npc\r\n\r\n2.5.1" + QByteArray(1, '\0');

constexpr qsizetype LoginShapeBytes = 16 * 1024;

QByteArray clientMessage(const QByteArray& text)
{
    return text + '\0';
}

const Shapes clientRequests = afterReadSize('\xFF', {
    {"device-lists", [](qsizetype max) { return filled(max, ClientLogin, [](int) { return clientMessage("getoutgoingdevices"); }); }},
    {"dials", [](qsizetype max) {
         return filled(max, ClientLogin, [](int i) { return clientMessage("startcall\r\n500\r\n0301" + number(i)); });
     }},
    {"rejects", [](qsizetype max) { return filled(max, ClientLogin, [](int) { return clientMessage("rejectcall\r\n77"); }); }},
    {"pings", [](qsizetype max) { return filled(max, ClientLogin, [](int) { return clientMessage("ping"); }); }},
    // Each a login and a query of the call database: a smaller size shows a cost that outgrows it.
    {"replays", [](qsizetype max) {
         return filled(std::min(max, LoginShapeBytes), {}, [](int) {
             return clientMessage("listen\r\n\r\ns3cret\r\npc\r\n20240101000000\r\n2.5.1");
         });
     }},
});

// The same shapes no larger than bytes. Where each unit is a database write or an item read as a
// whole, sound code needs longer than the time-out under the sanitizers for a full-size input;
// a cost that grows faster than the input shows at this size already.
Shapes capped(qsizetype bytes, const Shapes& shapes)
{
    Shapes smaller;
    for (const auto& [name, shape] : shapes)
        smaller.emplace_back(name, [bytes, shape](qsizetype max) { return shape(std::min(max, bytes)); });
    return smaller;
}

constexpr qsizetype DatabaseShapeBytes = 64 * 1024;
constexpr qsizetype ItemShapeBytes = 256 * 1024;

// --- settings files -------------------------------------------------------------------------

const QByteArray RegHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

const Shapes regFiles{
    {"deepest-key", [](qsizetype max) {
         const QByteArray key = "[HKEY_CURRENT_USER" + QByteArray("\\k").repeated(kestrin::registry::MaxKeyDepth) + "]\r\n";
         return filled(max, RegHeader + key, [](int i) { return "\"v" + number(i) + "\"=\"x\"\r\n"; });
     }},
    {"many-values", [](qsizetype max) {
         return filled(max, RegHeader + "[HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin\\Options]\r\n",
                       [](int i) { return "\"Value" + number(i) + "\"=\"text " + number(i) + "\"\r\n"; });
     }},
    {"many-keys", [](qsizetype max) {
         return filled(max, RegHeader, [](int i) {
             return "[HKEY_LOCAL_MACHINE\\Software\\K" + number(i) + "]\r\n\"v\"=dword:00000001\r\n\r\n";
         });
     }},
    {"long-hex", [](qsizetype max) {
         return filled(max, RegHeader + "[HKEY_CURRENT_USER\\Software]\r\n\"bin\"=hex:00",
                       [](int) { return QByteArray(",00").repeated(24) + ",\\\r\n  00"; }, "\r\n");
     }},
};

// --- language text --------------------------------------------------------------------------

// A text form of phrases and languages, each section in the order the engine searches.
QByteArray languageText(int phrases, int languages)
{
    QByteArray body = "[NATIVE]\r\n";
    for (int i = 1; i <= phrases; ++i)
        body += 'L' + number(i) + "=Phrase " + padded(i) + "\r\n";
    QByteArray header = "[Localization Vesk]\r\nNumberOfLanguages=" + number(languages) + "\r\nNumberOfStrings="
        + number(phrases) + "\r\n";
    for (int k = 1; k <= languages; ++k) {
        header += "Language" + number(k) + "=Language " + number(k) + "\r\nLanguage" + number(k) + "_Offset="
            + number(int(body.size())) + "\r\n";
        body += "[Language " + number(k) + "]\r\n";
        for (int i = 1; i <= phrases; ++i)
            body += 'L' + number(i) + "=Phrase " + padded(i) + " in " + number(k) + "\r\n";
    }
    return header + "\r\n" + body;
}

// The most units of `grow` whose text fits maxLen.
int mostThatFit(qsizetype maxLen, const std::function<QByteArray(int)>& text)
{
    int low = 1;
    int high = 2;
    while (text(high).size() <= maxLen)
        high *= 2;
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        (text(middle).size() <= maxLen ? low : high) = middle;
    }
    return low;
}

const Shapes languageTexts{
    {"many-phrases", [](qsizetype max) {
         return languageText(mostThatFit(max, [](int n) { return languageText(n, 1); }), 1);
     }},
    {"many-languages", [](qsizetype max) {
         return languageText(2, mostThatFit(max, [](int n) { return languageText(2, n); }));
     }},
};

// --- cards ----------------------------------------------------------------------------------

const Shapes cards{
    {"many-properties", [](qsizetype max) {
         return filled(max, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\n",
                       [](int i) { return "TEL;TYPE=HOME:+49 30 " + number(i) + "\r\n"; }, "END:VCARD\r\n");
     }},
    {"many-cards", [](qsizetype max) {
         return filled(max, {}, [](int i) {
             return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe" + number(i) + ";Jane\r\nTEL;HOME;VOICE:030" + number(i)
                 + "\r\nEND:VCARD\r\n";
         });
     }},
    {"quoted-printable", [](qsizetype max) {
         return filled(max, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nNOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:",
                       [](int) { return QByteArray("=C3=A4=0D=0A=\r\n"); }, "x\r\nEND:VCARD\r\n");
     }},
    {"journal-entries", [](qsizetype max) {
         return filled(max, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n", [](int i) {
             return "BEGIN:VJOURNAL\r\nSUMMARY:Call " + number(i) + "\r\nDTSTART:20070315T143005Z\r\nX-KESTRIN-LINK:Contacts/"
                 + number(i) + ".vcf\r\nEND:VJOURNAL\r\n";
         }, "END:VCALENDAR\r\n");
     }},
    {"journal-links", [](qsizetype max) {
         return filled(max, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VJOURNAL\r\nSUMMARY:Call\r\n",
                       [](int i) { return "X-KESTRIN-LINK:Contacts/" + number(i) + ".vcf\r\n"; },
                       "END:VJOURNAL\r\nEND:VCALENDAR\r\n");
     }},
};

// --- other files and answers ----------------------------------------------------------------

const Shapes friendsFiles{
    {"many-friends", [](qsizetype max) {
         return filled(max, "{\"status\":1,\"friends\":[{\"handle\":\"first\"}", [](int i) {
             return ",{\"handle\":\"h" + number(i) + "\",\"fullName\":\"Name " + number(i) + "\",\"phoneHome\":\"+4930" + number(i)
                 + "\"}";
         }, "]}");
     }},
};

// Fetched answers: the Content-Type on the first line, the body after it. An update answer is
// read up to its own limit only.
const QByteArray UpdateHead = "text/xml\n<?xml version=\"1.0\"?><Kestrin><ActVersion>1.0</ActVersion>";

qsizetype updateAnswerSize(qsizetype maxLen)
{
    return std::min(maxLen, qsizetype(QByteArray("text/xml\n").size()) + kestrin::UpdateAnswerMaxBytes);
}

const Shapes updateAnswers{
    {"nested", [](qsizetype max) {
         // The root is the first level.
         const int depth = kestrin::UpdateAnswerMaxDepth - 1;
         return filled(updateAnswerSize(max), UpdateHead,
                       [depth](int) { return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth); },
                       "</Kestrin>");
     }},
    {"many-values", [](qsizetype max) {
         return filled(updateAnswerSize(max), UpdateHead + "<SetRegVal>", [](int i) {
             return "<RegVal id=\"" + number(i) + "\"><Path>Plugins\\P" + number(i % 16) + "</Path><Name>N" + number(i)
                 + "</Name><Val>v</Val></RegVal>";
         }, "</SetRegVal></Kestrin>");
     }},
};

// Fetched pages: the Content-Type on the first line, the body after it.
const Shapes pages{
    {"tags-and-references", [](qsizetype max) {
         return filled(max, "text/html; charset=windows-1252\n<html><body>",
                       [](int) { return QByteArray("<b>M&uuml;ller &amp; S\xF6hne&#65;&#x42;</b>&nbsp;"); }, "</body></html>");
     }},
    {"german-listing", [](qsizetype max) {
         return filled(max, "text/html; charset=utf-8\n<a class=\"preview iname\" href=\"#\"><span>",
                       [](int) { return QByteArray("<b>M&uuml;ller</b>&nbsp;"); },
                       "</span></a><div class=\"strasse\">Hauptstr. 1</div>");
     }},
    {"german-markers", [](qsizetype max) {
         return filled(max, "text/html\n", [](int) { return QByteArray("<a class=\"preview\"><div class=\"strasse\">"); });
     }},
    {"american-listings", [](qsizetype max) {
         return filled(max, "text/html; charset=iso-8859-1\n<html><body>", [](int i) {
             return "<a href=\"/x?src=sp\" target=\"_blank\" rel=\"nofollow\" >JOHN DOE " + number(i)
                 + "</a><br>1 Main St<br>New York, NY&nbsp;10001</span>";
         }, "</body></html>");
     }},
};

const Shapes connectionTexts{
    {"many-pairs", [](qsizetype max) {
         return filled(max, "Provider=PostgreSQL;Data Source=db;", [](int i) { return "Key" + number(i) + "=\"a;b\";"; });
     }},
};

// The first byte picks the read size.
const Shapes phoneLines{
    // A listing after each ring would answer with every call so far: output that grows as the
    // square of the input by the protocol's nature, not by a fault.
    {"rings", [](qsizetype max) {
         return filled(max, QByteArray(1, '\x1F'), [](int i) { return "ring 0 0301" + number(i) + "\n"; });
     }},
    {"endless-line", [](qsizetype max) { return QByteArray(1, '\0') + QByteArray(max - 1, 'x'); }},
};

// A modem's block of lines of one key, one seed per key; the first byte splits the input.
Shapes modemBlocks()
{
    Shapes shapes;
    for (const char* key : {"DATE", "TIME", "NMBR", "NAME", "MESG"}) {
        shapes.emplace_back(key, [key](qsizetype max) {
            return filled(max, QByteArray(1, '\0') + "RING\r\n\r\n",
                          [key](int i) { return QByteArray(key) + '=' + number(i % 10000) + "\r\n"; });
        });
    }
    return shapes;
}

const Shapes modemStreams = modemBlocks();

// Router lines of calls that each take a new connection id.
const Shapes callMonitorStreams{
    {"new-connections", [](qsizetype max) {
         return filled(max, QByteArray(1, '\0'), [](int i) {
             return "14.12.26 20:01:02;RING;" + number(i) + ";0301" + number(i) + ";5551;SIP0;\r\n14.12.26 20:01:05;CONNECT;"
                 + number(i) + ";10;0301" + number(i) + ";\r\n";
         });
     }},
};

// Each message a call stored or reported, each value a write to the hive, each language a
// section of its own, each card an item.
const Shapes serverMessagesActedOn = capped(DatabaseShapeBytes, serverMessages);
const Shapes regFilesImported = capped(DatabaseShapeBytes, regFiles);
const Shapes languageTextsRead = capped(ItemShapeBytes, languageTexts);
const Shapes cardItems = capped(ItemShapeBytes, cards);

// Components opened and never closed, then empty cards, at the largest size: a reader that
// walked every open component at each BEGIN:VCARD took the product of their numbers. Half the
// input each, where that product is largest; no card is an item, so sound code reads it fast.
Shapes withOpenComponentsThenEmptyCards(Shapes shapes)
{
    shapes.emplace_back("open-components-then-empty-cards", [](qsizetype max) {
        const QByteArray open = filled(max / 2, {}, [](int) { return QByteArray("BEGIN:X\n"); });
        return filled(max, open, [](int) { return QByteArray("BEGIN:VCARD\nEND:VCARD\n"); });
    });
    return shapes;
}

const Shapes cardFiles = withOpenComponentsThenEmptyCards(cardItems);

const QHash<QString, const Shapes*> shapesOf{
    {QStringLiteral("wire_server"), &clientMessages},
    {QStringLiteral("server_requests"), &clientRequests},
    {QStringLiteral("wire_plugin"), &serverMessageReads},
    {QStringLiteral("server_message"), &serverMessagesActedOn},
    {QStringLiteral("regfile"), &regFilesImported},
    {QStringLiteral("regfile_roundtrip"), &regFilesImported},
    {QStringLiteral("language_text"), &languageTextsRead},
    {QStringLiteral("language_roundtrip"), &languageTextsRead},
    {QStringLiteral("vcard"), &cardFiles},
    {QStringLiteral("vcard_roundtrip"), &cardFiles},
    {QStringLiteral("contact_store"), &cardFiles},
    {QStringLiteral("contact_store_save"), &cardFiles},
    {QStringLiteral("address_book"), &cardFiles},
    {QStringLiteral("friends_file"), &friendsFiles},
    {QStringLiteral("update_answer"), &updateAnswers},
    {QStringLiteral("reverse_common"), &pages},
    {QStringLiteral("dasoertliche"), &pages},
    {QStringLiteral("verizonweb"), &pages},
    {QStringLiteral("connection_string"), &connectionTexts},
    {QStringLiteral("phone_control"), &phoneLines},
    {QStringLiteral("modem_stream"), &modemStreams},
    {QStringLiteral("call_monitor_stream"), &callMonitorStreams},
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: fuzz_shapes DIR   (DIR holds fuzz_<target>.max_len; shapes go to DIR/shapes/<target>/)\n", stderr);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QFileInfoList limits = dir.entryInfoList({QStringLiteral("fuzz_*.max_len")}, QDir::Files);
    if (limits.isEmpty()) {
        std::fprintf(stderr, "fuzz_shapes: no fuzz_<target>.max_len in %s\n", argv[1]);
        return 1;
    }
    for (const QFileInfo& limit : limits) {
        const QString target = limit.completeBaseName().mid(5);
        QFile file(limit.filePath());
        const qsizetype maxLen = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
        const QString folder = dir.filePath(QStringLiteral("shapes/") + target);
        if (maxLen <= 0 || !QDir().mkpath(folder)) {
            std::fprintf(stderr, "fuzz_shapes: cannot make the shapes of %s\n", qPrintable(target));
            return 1;
        }
        const Shapes* shapes = shapesOf.value(target);
        for (const auto& [name, shape] : shapes ? *shapes : Shapes()) {
            const QByteArray bytes = shape(maxLen);
            if (bytes.size() > maxLen || !writeFile(folder + u'/' + QLatin1String(name), bytes)) {
                std::fprintf(stderr, "fuzz_shapes: cannot write the shape %s of %s\n", name, qPrintable(target));
                return 1;
            }
        }
    }
    return 0;
}
