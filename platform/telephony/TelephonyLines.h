#pragma once

#include "CallMonitorLineNames.h"
#include "TapiWrapper.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace kestrin::telephony {

class VirtualTapiProvider;

// The machine's telephone lines as one TapiWrapper: the lines of each provider in turn, numbered
// on from the previous one's. Each provider keeps handles and call references in a range of its
// own, so they are unique across all lines as they stand.
class TelephonyLines : public QObject, public TapiWrapper {
    Q_OBJECT
public:
    explicit TelephonyLines(QObject* parent = nullptr);
    ~TelephonyLines() override;

    // A provider whose lines follow those added before.
    void addProvider(TapiWrapper& provider);
    // Said through message() at the first start: configuration entries not taken.
    void setConfigurationProblems(QStringList problems) { m_problems = std::move(problems); }
    // Run at the first start, before any line is listed: moves options to the lines' names now;
    // each move is said through lineOptionsMoved(), each one it could not make through
    // lineOptionsNotMoved().
    void setLineOptionsKeeper(std::function<LineOptionsMoves()> keeper) { m_keeper = std::move(keeper); }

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
    QString refusalReason(qint32 line, qint32 code) override;

signals:
    // For the program's log: what the real lines report (gone, back, unreachable, input
    // passed over) and configuration entries not taken.
    void message(const QString& text);
    // A line's options were moved from the key of its former name to that of its name now.
    void lineOptionsMoved(const QString& from, const QString& to);
    // The options of a router's line could not go to the line's name now (the settings could not
    // be written); the next start tries again.
    void lineOptionsNotMoved(const QString& router, const QString& from, const QString& to);

private:
    struct Part {
        TapiWrapper* provider = nullptr;
        qint32 firstLine = 0;
        qint32 lineCount = 0;
    };
    // The provider of a joined line and the line's number there; nullptr when there is none.
    Part* partOf(qint32 line, qint32& local);

    QList<Part> m_parts;
    QStringList m_problems;
    std::function<LineOptionsMoves()> m_keeper;
};

// Machine-hive keys of the caller-ID modems and of the routers' call monitors, one subkey each.
inline constexpr auto ModemsKey = "Software\\Telephony\\Modems";
inline constexpr auto RoutersKey = "Software\\Telephony\\Routers";

// The lines the machine's settings name: the virtual provider's, then one line per modem, then
// one per router's call monitor and per own number of it. The virtual provider stays the
// caller's: its control drives it. lineOptionsKey is the user-hive key whose subkeys hold the
// lines' options: at the first start those of a router line whose name changed follow it there.
std::unique_ptr<TelephonyLines> makeTelephonyLines(VirtualTapiProvider& virtualProvider, const QString& lineOptionsKey);

} // namespace kestrin::telephony
