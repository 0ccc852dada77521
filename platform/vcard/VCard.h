#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kestrin::vcard {

// One parameter of a content line: upper-case name, its values unquoted. A vCard 2.1 bare
// parameter ("HOME") reads as TYPE=HOME.
struct Parameter {
    QString name;
    QStringList values;
};

// One content line ("group.NAME;PARAM=x:value") after unfolding. value holds the text as
// written on the line (escapes kept), already decoded from quoted-printable and its charset.
struct Property {
    QString group;
    QString name;
    QList<Parameter> parameters;
    QString value;

    // The values of parameter name (any case), all of them.
    QStringList parameterValues(const QString& name) const;
    // The TYPE values, upper-case (2.1 bare parameters, 3.0 lists, 4.0 quoted lists).
    QStringList types() const;
    bool hasType(const QString& type) const;
    // Marked as the preferred one of its kind: TYPE=pref (2.1, 3.0) or PREF=1 (4.0).
    bool isPreferred() const;
    // The value unescaped ("\n", "\,", "\;", "\\").
    QString text() const;
    // The value split on unescaped ";", each part unescaped (N, ADR, ORG).
    QStringList components() const;
    // Inline binary content (BASE64/b encoding, or a "data:" URI with base64); empty for any
    // other value, such as a link to a file or a web address, which is never followed.
    QByteArray inlineData() const;

    // Builders: the value escaped for writing.
    static Property fromText(const QString& name, const QString& text);
    static Property fromComponents(const QString& name, const QStringList& components);
};

// A card or calendar component: the content lines between its BEGIN and END.
struct Component {
    QString kind;  // "VCARD", "VJOURNAL", ...
    QList<Property> properties;
    std::vector<Component> children;

    // The first property of that name (any case), or null.
    const Property* first(const QString& name) const;
    QList<Property> all(const QString& name) const;
    void removeAll(const QString& name);
};

// A card or component a reader refused, or the first text found outside any: the line of the
// fault (from 1), why, and the card's name when the reader got that far.
struct RejectedCard {
    int line = 0;
    QString reason;
    QString name;

    // "Hans Müller (line 970)", or "line 970" for a card not named yet.
    QString where() const;
};

// The most refusals a reading lists one by one; the others are only counted.
constexpr int MaxListedRefusals = 200;

// The physical lines a top component stands on: its BEGIN line to its END line, from 1.
struct LineRange {
    int first = 0;
    int last = 0;
};

// The outcome of reading a file: every well-formed top component with its lines, and the
// dropped ones (a line without ":", an unterminated or unbalanced component, text outside any).
struct ReadResult {
    std::vector<Component> components;
    std::vector<LineRange> lines;  // one per component
    // The first refusals (at most MaxListedRefusals), in file order.
    QList<RejectedCard> refused;
    // Every refusal, the listed ones included.
    int rejected = 0;
    // The data ends inside a component, or in its BEGIN or END line: a file caught while it is
    // written, whose later components are still to come.
    bool cutOff = false;
};

// Reads vCard 2.1/3.0/4.0 or iCalendar text. The data is UTF-8 or, when it starts with the
// byte-order mark of one, UTF-16 LE or BE; a byte-order mark at the start of any line is dropped,
// so files joined one after the other read whole. A value is decoded by the CHARSET its line
// names, else as UTF-8 when it is valid UTF-8, else as Windows-1252; in a file read as UTF-16 a
// value is text already, and only its quoted-printable bytes follow the CHARSET. A BEGIN:VCARD
// inside an open card ends that card as refused and starts the next, as in readCards.
ReadResult read(const QByteArray& data);

// The outcome of reading a file of cards: the good cards, the refused ones, or why the whole
// file was not read.
struct CardFile {
    std::vector<Component> cards;
    // The first refusals (at most MaxListedRefusals), in file order.
    QList<RejectedCard> rejected;
    // Every refusal, the listed ones included.
    int refusedCount = 0;
    QString error;
};

// The most card text a file may give (photos and other skipped lines not counted).
constexpr qsizetype MaxCardFileSize = 16 * 1024 * 1024;
// The most a file may hold in all, skipped lines included.
constexpr qint64 MaxCardFileReadSize = 256 * 1024 * 1024;
constexpr qsizetype MaxContentLineLength = 64 * 1024;

// Reads a file of vCards 2.1, 3.0 or 4.0 by the grammar, in the encodings read() takes: each
// card between BEGIN:VCARD and its END:VCARD with a VERSION of these three and only well-formed
// content lines of at most 64 KiB unfolded. The cards keep what is read for names and numbers:
// lines of PHOTO, LOGO, SOUND, KEY and any X-... name are passed over, of any length, and so
// are the unindented lines of a 2.1 BASE64 value up to its blank line, and any other line over
// 64 KiB of a property that is not read for names and numbers; the card stays. A card that
// breaks a rule is refused with its line and reason, and reading goes on at the next
// BEGIN:VCARD; each stretch of text outside any card is reported as well. Cards that keep more
// than 16 MiB in all, or data over 256 MiB, are refused whole.
CardFile readCards(const QByteArray& data);
// How far a read has come: the bytes read so far and the source's size (0 when it has none).
using ReadProgress = std::function<void(qint64 read, qint64 size)>;

// The same for a file, read a piece at a time; each piece read is reported to progress.
// Anything but a regular file (a folder, a named pipe, a device) is refused before it is
// opened.
CardFile readCardFile(const QString& path, const ReadProgress& progress = {});

// Escapes text for a value: "\\", ";", ",", line breaks as "\n".
QString escapeText(const QString& text);

// Writes the component as content lines, CRLF, folded at 75 octets without splitting a
// UTF-8 sequence. Quoted-printable and charset parameters are dropped (values are UTF-8);
// parameter values holding ":;," are quoted. With a valueCharset, every line whose value holds
// a character outside ASCII says CHARSET=valueCharset: for text that is then encoded in it.
QByteArray write(const Component& component, const QByteArray& valueCharset = {});

// Makes "VERSION:3.0" the card's first property: the form write() gives values in.
void setVersion30(Component& card);

} // namespace kestrin::vcard
