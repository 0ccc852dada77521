/*
 * Copies a call's fields into the plug-in SDK's call structure and returns it. The numbers, the
 * connected state and the answered state are read through their accessors, and the others are
 * copied as fields. Later changes to the call do not reach the copy.
 */
#include "PluginCallCopy.h"

#include "CCall.h"

namespace kestrin {

sdk::PluginCall toPluginCall(const CCall& call)
{
    sdk::PluginCall copy;
    copy.lDeviceID = call.lDeviceID;
    copy.CallID = call.CallID;
    copy.DBCallID = call.DBCallID;
    copy.PictureFilename = call.PictureFilename;
    copy.IsConnected = call.IsConnected();
    copy.Answered = call.Answered();
    copy.Outgoing = call.Outgoing;
    copy.CallerID = call.CallerID();
    copy.OriginalCallerID = call.OriginalCallerID;
    copy.CallerGUID = call.CallerGUID;
    copy.CallerName = call.CallerName;
    copy.CallerExtra = call.CallerExtra;
    copy.CalledID = call.CalledID();
    copy.OriginalCalledID = call.OriginalCalledID;
    copy.CalledGUID = call.CalledGUID;
    copy.CalledName = call.CalledName;
    copy.CalledExtra = call.CalledExtra;
    copy.CallStart = call.CallStart;
    copy.CallEnd = call.CallEnd;
    return copy;
}

} // namespace kestrin
