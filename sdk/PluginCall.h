#pragma once

#include <QDateTime>
#include <QString>

namespace kestrin::sdk {

// A copy of one call's fields for plug-ins and automation clients, in the record's order.
struct PluginCall {
    qint32 lDeviceID = 0;
    QString CallID;
    qint32 DBCallID = 0;
    QString PictureFilename;
    bool IsConnected = false;
    bool Answered = false;
    bool Outgoing = false;
    QString CallerID;
    QString OriginalCallerID;
    QString CallerGUID;
    QString CallerName;
    QString CallerExtra;
    QString CalledID;
    QString OriginalCalledID;
    QString CalledGUID;
    QString CalledName;
    QString CalledExtra;
    QDateTime CallStart;
    QDateTime CallEnd; // null until the call has ended

    friend bool operator==(const PluginCall&, const PluginCall&) = default;
};

} // namespace kestrin::sdk
