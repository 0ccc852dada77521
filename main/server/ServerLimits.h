#pragma once

#include <QtGlobal>

#include <functional>

namespace kestrin {

// How much the caller-ID server takes from its clients; tests shrink them.
struct ServerLimits {
    int maxClients = 256;               // accepted sessions
    int maxWaiting = 32;                // sessions not yet accepted
    int maxWaitingPerAddress = 8;
    qint64 listenDueMs = 30 * 1000;     // from "connect" to "listen"
    qint64 silenceMs = 120 * 1000;      // from the last sign of life to "timeout"
    int keepAliveIntervalMs = 10 * 1000;
    qint64 maxUnsentBytes = 8 * 1024 * 1024;   // a client holding more unread is dropped
    qint64 maxUnsentWhileReading = 256 * 1024; // above it, a client's requests wait unread
    int messagesPerTurn = 64;                  // a client's messages carried out in one go
    int wrongPasswordDelayMs = 1000;
    int closeGraceMs = 5000;            // a closing socket's bytes may leave until then
    int logWindowMs = 10 * 1000;               // refusals: one line per window
    int sessionLogLines = 20;                  // lines a session's messages cause, per window
    int connectionLogLines = 20;               // connection requests per window
    int maxDialsPerSession = 2;                // live dials a client asked for
    int maxDials = 8;                          // live dials of all clients
    qint64 dialLifetimeMs = 90 * 1000;         // a dial no call end was seen for stops counting
    qint64 refusedDialLifetimeMs = 10 * 1000;  // a dial the server refused counts this long
    int replayRowsPerTurn = 100;               // old calls read and sent in one go at most,
    int replayTurnMs = 10;                     // and for no longer than this after the first
    qint64 replayUnsentBytes = 64 * 1024;      // the next old calls wait while more is unread
    int replayWaitMs = 20 * 1000;              // the longest a replay waits for a call's start
};

// Milliseconds on a clock that never goes back.
using MonotonicClock = std::function<qint64()>;

} // namespace kestrin
