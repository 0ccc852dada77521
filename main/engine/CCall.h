#pragma once

#include "main/engine/CallRecordContext.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

namespace kestrin {

class DatabaseConnection;
class OwnedFile;

namespace outlook {
class ContactItem;
class JournalItem;
} // namespace outlook

// The notification window of one call, as the engine sees it. The window side implements it
// as a QObject living exactly as long as the window (e.g. a child of it), so a window that
// closes itself clears the call's pointer.
class CallNotificationWindow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CallNotificationWindow() override;

    virtual void ShowCall(const QString& CallerID, const QString& CalledID, const QString& firstName,
                          const QString& lastName, const QString& sExtra, const QString& pathToPic,
                          const QString& strActions, const std::shared_ptr<outlook::ContactItem>& oContact,
                          const QString& CallerGUID) = 0;
    // Closes the window; the object goes with it.
    virtual void Unload() = 0;
};

// Tells the call history that a call was saved (refresh it if shown).
class CallHistorySignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void notifyChanged(qint32 DBCallID) { emit historyChanged(DBCallID); }

signals:
    // DBCallID: the call's row; 0 when it has none.
    void historyChanged(qint32 DBCallID);
};

// One telephone call while the program follows it, or one stored row read back by LoadCall.
// Times come from currentDateTime() (common/Log.h).
class CCall {
public:
    explicit CCall(CallRecordContext& context);
    CCall(const CCall&) = delete;
    CCall& operator=(const CCall&) = delete;

    QString OriginalCalledID;
    QString OriginalCallerID;
    qint32 lDeviceID = 0;
    bool Outgoing = false;
    QString CallerGUID;
    QString CallerName;
    QString CallerExtra;
    QString CalledGUID;
    QString CalledName;
    QString CalledExtra;
    QDateTime CallStart;
    QDateTime CallEnd;
    std::shared_ptr<outlook::ContactItem> OutlookContact;
    std::shared_ptr<outlook::JournalItem> OutlookJournalEntry;
    QString CallID;
    qint32 DBCallID = 0;
    QString PictureFilename;
    // Holds PictureFilename when it was written for this call: held while the call is live and
    // by the windows showing it (see ColCalls).
    std::shared_ptr<const OwnedFile> pictureFileOwner;
    QPointer<CallNotificationWindow> frmNotification;

    // Marks the call answered and in progress, then saves it.
    void AnswerCall();

    QString CallerID() const { return m_callerID; }
    void setCallerID(const QString& number) { m_callerID = number.trimmed(); }
    QString CalledID() const { return m_calledID; }
    void setCalledID(const QString& number) { m_calledID = number.trimmed(); }

    void HideNotification();

    // Inserts or updates the call's row in Calls; errors go to the error report. The first save
    // of a live call that was answered and is no longer connected completes its row.
    void SaveCall();
    // While one lasts, saves are held back and made as one when it ends or flushDeferredSave()
    // is called, so a ring reaches its clients before its row is written. A row inserted then
    // starts when the first held-back save was asked for, and has the id reserved then (see
    // rowId), unless another writer took it meanwhile.
    class SaveDeferral {
    public:
        explicit SaveDeferral(CCall& call);
        ~SaveDeferral();
        SaveDeferral(const SaveDeferral&) = delete;
        SaveDeferral& operator=(const SaveDeferral&) = delete;

    private:
        CCall& m_call;
    };
    // Makes a held-back save now; later saves are made at once.
    void flushDeferredSave();
    // Fills the call from the row dbID; false (nothing changed) when there is none. Later saves
    // update that row and never complete it. Errors reach the caller.
    bool LoadCall(qint32 dbID);
    // Deletes the call's row, when it has one; errors go to the error report. A later save
    // inserts a new row.
    void DeleteRow();
    // The length a save cuts the caller's or the callee's name to (its column's size); -1 when
    // it keeps any length. Errors reach the caller.
    int savedNameLength(bool caller) const;

    bool IsConnected() const { return m_isConnected; }
    // The moment a connected call stops being connected is the end its row is completed with.
    void setIsConnected(bool connected);
    bool Showing() const { return m_showing; }
    bool Answered() const { return m_answered; }
    // The program answers the call only to hang it up: its connected state is no answer.
    bool Rejecting() const { return m_rejecting; }
    void setRejecting() { m_rejecting = true; }
    // The call has a row in Calls.
    bool isSaved() const { return m_saved; }
    // The id of the call's row, or of the row a held-back save reserved for it (its start is
    // CallStart); 0 when it has neither.
    qint32 rowId() const { return m_saved ? DBCallID : m_reservedRowId; }
    // The end the call's row has, or gets at its next save once it has or is to have a row: for
    // an answered call that ended; invalid for any other.
    QDateTime rowEnd() const;

    void ShowCall(const QString& CallerID, const QString& CalledID, const QString& firstName,
                  const QString& lastName, const QString& sExtra, const QString& pathToPic,
                  const QString& strActions, const std::shared_ptr<outlook::ContactItem>& oContact);

private:
    void insertRow(DatabaseConnection& connection, const QDateTime& start);
    // False when the row is gone.
    bool updateRow(DatabaseConnection& connection);

    CallRecordContext& m_context;
    QString m_callerID;
    QString m_calledID;
    bool m_isConnected = false;
    bool m_saved = false;
    // Filled by LoadCall.
    bool m_readFromRow = false;
    bool m_answered = false;
    bool m_showing = false;
    bool m_rejecting = false;
    bool m_deferringSaves = false;
    // When the first held-back save was asked for; invalid while none is.
    QDateTime m_deferredSaveAt;
    // The id taken for the row a held-back save is to insert; kept until the insert succeeds.
    qint32 m_reservedRowId = 0;
    // When the call last stopped being connected.
    QDateTime m_endedAt;
    // Each column's value as this record last wrote or read it; a save writes what differs.
    QHash<QString, QVariant> m_rowValues;
};

// Reads ahead, on the context's just opened call database, what the first saves of a call read
// (the sizes of Calls' text columns, the highest row id, a row's state), so no ring pays for
// preparing and reading them first, and seeds the count its rows' ids are reserved from;
// writes nothing.
void prepareCallRows(CallRecordContext& context);

} // namespace kestrin
