#pragma once

#include "TapiWrapper.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>

#include <deque>
#include <list>
#include <optional>

namespace kestrin::telephony {

// One line of the virtual provider.
struct VirtualLine {
    QString name;
    qint32 mediaModes = MediaModeInteractiveVoice;
    bool canDial = true;
    QString ownNumber = {};

    friend bool operator==(const VirtualLine&, const VirtualLine&) = default;
};

// One routine call as the provider saw it.
struct JournalEntry {
    QString routine;
    QStringList arguments;
    QString result;
};

// A call the provider holds, as the control lists it.
struct VirtualCallInfo {
    qint32 line = 0;
    qint32 handle = 0;
    qint32 callRef = 0;
    qint32 state = 0;
    bool outgoing = false;
    QString callerId;
    QString calledId;
};

// A line some application has opened.
struct OpenLineInfo {
    qint32 line = 0;
    qint32 mediaMode = 0;
    qint32 privileges = 0;
};

// A telephony provider with virtual lines. The lines come from the machine-hive key
// Software\VirtualTelephony\Lines (one subkey per line, values Name, MediaModes, CanDial,
// OwnNumber), two default lines without it, none when Enabled is "0" under SwitchKey. Calls
// are driven through VirtualPhoneControl. Every event is queued on this object's thread and
// delivered alone, in order, to lines that are open at delivery time; a handler that turns the
// event loop gets the next one nested.
class VirtualTapiProvider : public QObject, public TapiWrapper {
    Q_OBJECT
public:
    static constexpr auto LinesKey = "Software\\VirtualTelephony\\Lines";
    // Its value Enabled "0" switches the virtual lines off.
    static constexpr auto SwitchKey = "Software\\VirtualTelephony";

    explicit VirtualTapiProvider(QObject* parent = nullptr);
    ~VirtualTapiProvider() override;

    qint32 TapiLineInitEx(TapiCallback callback, qint32& lineCount, const QString& appName) override;
    qint32 getMediaModes(qint32 line) override;
    QString getDeviceName(qint32 line) override;
    qint32 TapiLineOpen(qint32 line, qint32 mediaMode, qint32 privileges, qint32 apiVersion,
                        qint32 extVersion) override;
    qint32 TapiLineClose(qint32 line) override;
    qint32 TapiLineShutDown() override;
    qint32 TapiLineDial(qint32 line, const QString& number, qint32 countryCode, qint32 callParams,
                        qint32 mediaMode, qint32 bearerMode, qint32 addressMode,
                        const QString& userData) override;
    qint32 TapiLineAnswer(qint32 line, qint32 handle) override;
    qint32 TapiLineDrop(qint32 line, qint32 handle) override;
    qint32 getActiveCallFeatures(qint32 line, qint32 handle) override;
    qint32 getAdvancedFeatures(qint32 line, qint32 address, qint32 select, qint32 reserved) override;
    QString getCallRelevantInfos(qint32 line, qint32 callRef, qint32 item) override;
    QString getStrFromValue(qint32 kind, qint32 value) override;
    qint32 getDeviceIdFromName(const QString& name) override;

    // An outgoing call that no one answers or ends within this time is ended by the far side.
    static constexpr std::chrono::milliseconds DefaultUnansweredTimeout{60000};
    void setUnansweredTimeout(std::chrono::milliseconds timeout) { m_unansweredTimeout = timeout; }

    // The lines in force since the last TapiLineInitEx.
    QList<VirtualLine> lines() const { return m_lines; }
    bool isInitialised() const { return m_initialised; }

signals:
    void routineCalled(const kestrin::telephony::JournalEntry& entry);

private:
    friend class VirtualPhoneControl;

    struct Call {
        qint32 line = 0;
        qint32 handle = 0;
        qint32 callRef = 0;
        qint32 state = 0;
        bool outgoing = false;
        QHash<qint32, QString> items;
        std::optional<qint32> features;
    };

    bool isLine(qint32 line) const { return line >= 0 && line < m_lines.size(); }
    const OpenLineInfo* openLine(qint32 line) const;
    bool isOwner(qint32 line) const;
    Call* callByHandle(qint32 handle) { return found(m_byHandle, handle); }
    Call* callByRef(qint32 callRef) { return found(m_byRef, callRef); }
    void removeCall(const Call& call);
    // Ends the outgoing calls whose time to be answered has passed.
    void endUnansweredCalls();
    qint32 features(const Call& call) const;
    QString computedItem(const Call& call, qint32 item) const;

    // Phone-side operations, used by VirtualPhoneControl and the routines.
    Call& newCall(qint32 line, bool outgoing, qint32 chosenHandle = 0);
    // An outgoing call from the line's own number: dialing, then ringback.
    Call& placeCall(qint32 line, const QString& number);
    void setState(Call& call, qint32 state);
    // Queues the event; itemsOnDelivery become the call's items when the event is delivered.
    void post(const TapiEvent& event, const QHash<qint32, QString>& itemsOnDelivery = {});
    void deliverNext();
    qint32 nextRequestId() { return m_nextRequestId++; }

    // The failure the control asked for this routine's next call, else 0.
    qint32 injectedFailure(const QString& routine);
    void journal(const QString& routine, const QStringList& arguments, const QString& result);
    // Answer and drop: checks, then the call's new state.
    qint32 callRoutine(const QString& routine, qint32 line, qint32 handle, qint32 newState);
    qint32 checkCallRoutine(const QString& routine, qint32 line, qint32 handle, Call*& call);

    QList<VirtualLine> readLines() const;

    bool m_initialised = false;
    TapiCallback m_callback;
    std::optional<QList<VirtualLine>> m_configuredLines;
    QList<VirtualLine> m_lines;
    QMap<qint32, OpenLineInfo> m_openLines;
    std::list<Call> m_calls; // stable addresses, creation order
    using CallPlace = std::list<Call>::iterator;
    QHash<qint32, CallPlace> m_byHandle;
    QHash<qint32, CallPlace> m_byRef;
    static Call* found(const QHash<qint32, CallPlace>& index, qint32 key)
    {
        const auto it = index.constFind(key);
        return it == index.cend() ? nullptr : &**it;
    }
    struct Unanswered {
        qint32 callRef;
        std::chrono::steady_clock::time_point due;
    };
    std::deque<Unanswered> m_unanswered; // placed calls, oldest first
    QTimer m_unansweredCheck;
    std::chrono::milliseconds m_unansweredTimeout = DefaultUnansweredTimeout;
    struct Pending {
        TapiEvent event;
        QHash<qint32, QString> items;
    };
    std::deque<Pending> m_queue;
    QHash<QString, qint32> m_failures;
    QList<JournalEntry> m_journal; // the latest MaxJournal calls
    static constexpr qsizetype MaxJournal = 10000;
    qint32 m_nextHandle;
    qint32 m_nextCallRef;
    qint32 m_nextRequestId = 1;
};

} // namespace kestrin::telephony
