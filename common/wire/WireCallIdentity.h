#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kestrin::wire {

// Which of a server's calls a message or an old-call record is: the id of the server's row of
// the call and the start stored in it, as "id/yyyymmddhhnnss". It outlives the server's restarts
// and its live call ids; the start tells a call apart from a later one that was given the id
// of a deleted row. A server that stores no row sends none.
//
// Older peers read every message as before: in "incomingcall" and "outgoingcall" it takes
// field 8, which is one of the empty fields before a picture and which they do not read; in
// "answered" and "disconnect" it is field 2, after the call id; an old-call record carries it
// as sub-field 14, after the 13 they read.
inline constexpr int CallIdentityField = 8;
inline constexpr int CallStateIdentityField = 2;
inline constexpr int RecordIdentitySubField = 14;
// "disconnect" carries, after the identity, the end the server's row stores ("yyyymmddhhnnss",
// empty when it stores none), so a client that hears of the call only after it ended keeps the
// server's times. Older peers read fields 1 and 2 only and read the message as before.
inline constexpr int CallStateEndField = 3;

// Empty for a row id below 1 or a start that is no moment.
QString callIdentity(qint64 rowId, const QDateTime& start);
// The server's start of the call an identity names; invalid for a text of another form or a
// start that is no real moment (a 30 February, an hour 25).
QDateTime callIdentityStart(const QString& identity);

// The fields of "incomingcall" or "outgoingcall" with identity in its field; unchanged for an
// empty identity. Fields before it that the message does not carry are sent empty.
QStringList withCallIdentity(QStringList fields, const QString& identity);

} // namespace kestrin::wire
