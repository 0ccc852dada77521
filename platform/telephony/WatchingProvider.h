#pragma once

#include "TapiWrapper.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <list>
#include <utility>

namespace kestrin::telephony {

// Lines that only watch what a source reports (a caller-ID modem, a router's call monitor):
// listed, opened and reporting calls like any line, but unable to dial, answer or drop. A kind
// of source brings its lines' names and opens and closes the source; this keeps the calls and
// hands their events over as the wrapper promises. Handles and call references come from the
// kind's own ranges, so they stay unique beside the other providers'.
class WatchingProvider : public QObject, public TapiWrapper {
    Q_OBJECT
public:
    ~WatchingProvider() override;

    qint32 TapiLineInitEx(TapiCallback callback, qint32& lineCount, const QString& appName) final;
    qint32 getMediaModes(qint32 line) final;
    QString getDeviceName(qint32 line) final;
    qint32 TapiLineOpen(qint32 line, qint32 mediaMode, qint32 privileges, qint32 apiVersion,
                        qint32 extVersion) final;
    qint32 TapiLineClose(qint32 line) final;
    qint32 TapiLineShutDown() final;
    qint32 TapiLineDial(qint32 line, const QString& number, qint32 countryCode, qint32 callParams,
                        qint32 mediaMode, qint32 bearerMode, qint32 addressMode, const QString& userData) final;
    qint32 TapiLineAnswer(qint32 line, qint32 handle) final;
    qint32 TapiLineDrop(qint32 line, qint32 handle) final;
    qint32 getActiveCallFeatures(qint32 line, qint32 handle) final;
    qint32 getAdvancedFeatures(qint32 line, qint32 address, qint32 select, qint32 reserved) final;
    QString getCallRelevantInfos(qint32 line, qint32 callRef, qint32 item) final;
    QString getStrFromValue(qint32 kind, qint32 value) final;
    qint32 getDeviceIdFromName(const QString& name) final;
    QString refusalReason(qint32 line, qint32 code) final;

signals:
    // For the program's log: a source gone, back, unreachable, or input passed over.
    void message(const QString& text);

protected:
    struct Call {
        qint32 line = 0;
        qint32 handle = 0;
        qint32 callRef = 0;
        qint32 state = 0;
        QMap<qint32, QString> items; // a few per call: a small map
    };

    WatchingProvider(qint32 firstHandle, qint32 firstCallRef, QObject* parent);

    // The lines' names, asked once at the first start.
    virtual QStringList startLines() = 0;
    // The line counts as open already. Answers 0, or a TapiError with the reason for the user.
    virtual qint32 lineOpened(qint32 line, QString& refusal) = 0;
    // The line no longer counts as open.
    virtual void lineClosed(qint32 line) = 0;
    // Every line is closed: let go of every source.
    virtual void shuttingDown() = 0;

    bool isOpen(qint32 line) const { return m_openLines.contains(line); }
    bool anyOpen(const std::function<bool(qint32 line)>& matches) const;

    Call& newCall(qint32 line, QMap<qint32, QString> items);
    Call* callByHandle(qint32 handle);
    void setState(Call& call, qint32 state);
    // The call's caller id and name as they stand now, as a caller-id event.
    void reportCallerId(const Call& call);
    // A live call ends: disconnected first when the source said nothing of its end, then idle.
    void endCall(qint32 handle, bool disconnectedFirst = false);
    // True the first time, until reported is cleared: for what is said once.
    static bool once(bool& reported) { return !std::exchange(reported, true); }

private:
    bool isLine(qint32 line) const { return m_initialised && line >= 0 && line < m_names.size(); }
    Call* callByRef(qint32 callRef);
    void post(const TapiEvent& event);
    void deliverNext();

    QStringList m_names;
    QMap<qint32, qint32> m_openLines; // line -> media mode
    QHash<qint32, QString> m_refusals;
    std::list<Call> m_calls;
    std::deque<TapiEvent> m_queue;
    QTimer m_delivery; // a zero timer: one event per run of the event loop
    TapiCallback m_callback;
    bool m_initialised = false;
    qint32 m_nextHandle;
    qint32 m_nextCallRef;
};

} // namespace kestrin::telephony
