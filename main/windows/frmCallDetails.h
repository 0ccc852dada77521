#pragma once

#include <QDialog>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSqlRecord>

#include <array>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QTimer;
class QToolButton;

namespace Ui {
class frmCallDetails;
}

namespace kestrin {

class CCall;
class CallDetailsServices;
class Form_ControlPos;
class MainForm;
struct LookupResult;

namespace outlook {
class ContactItem;
} // namespace outlook

// What a window that opens the details window offers it.
class CallDetailsOwner {
public:
    virtual ~CallDetailsOwner() = default;
    // Keeps the owner's layout, placement and filter; called before an edit is written back.
    virtual void saveLayoutAndFilter() = 0;
};

// The call details window: one stored call with its two parties. The user looks a party up
// again, changes its number, adds or opens its contact and calls it back; changes go back to
// the call's row. There is one such window; a second request fills it anew. It unloads
// (deletes itself) when closed.
class frmCallDetails : public QDialog {
    Q_OBJECT
public:
    // Builds and translates the window; it shows no call yet.
    frmCallDetails(MainForm& form, std::shared_ptr<CallDetailsServices> services, QWidget* owner);
    ~frmCallDetails() override;

    // Fills the one details window with the row lCallID of Calls and shows it modeless, owned
    // by owner (which may be a CallDetailsOwner); it reaches beyond itself through services.
    // Returns that window.
    static frmCallDetails* ShowWithCall(MainForm& form, std::shared_ptr<CallDetailsServices> services,
                                        qint32 lCallID, QWidget* owner);

    // Every way of closing ends here: the placement is kept, then the window unloads.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Party { Caller = 0, Called = 1 };

    // A party's contact: a row of the contacts table or an Outlook item; neither when none, or
    // when the call's key names a contact that is no longer the party (changed).
    struct PartyContact {
        std::optional<QSqlRecord> record;
        std::shared_ptr<outlook::ContactItem> item;
        bool changed = false;
        bool exists() const { return record.has_value() || item != nullptr; }
    };

    struct PartyLookup;

    // The controls of one frame and the contact shown in it.
    struct PartyView {
        QString columnPrefix; // "Caller" or "Called"
        QGroupBox* frame = nullptr;
        QLabel* picture = nullptr;
        QLabel* name = nullptr;
        QLabel* number = nullptr;
        QLabel* extra = nullptr;
        QToolButton* lookup = nullptr;
        QToolButton* addContact = nullptr;
        QToolButton* callBack = nullptr;
        QTimer* openTimer = nullptr;
        PartyContact contact;
        // The look-up-again whose answer the party waits for; null when none.
        std::shared_ptr<PartyLookup> waiting;
        // What the party showed before it was shown being looked up.
        QPixmap pictureBeforeLookup;
        PartyContact contactBeforeLookup;
    };

    void Form_Load();
    void connectParty(Party side);
    void showWithCall(qint32 lCallID, QWidget* owner);
    void FillDetails(bool refreshFirst, bool lookupCaller, bool lookupCalled);
    void fillFromRow();
    void fillParty(Party side, const QSqlRecord& row);
    void showName(Party side, const QString& name, const QString& number);

    int contactSource() const;
    // Opens the contacts connection when it is closed; false (and closed) when that fails.
    bool openContactsConnection();
    PartyContact GetContact(const QString& key);
    // The contact of the key the call stored for side, while it is still that party.
    PartyContact storedContact(Party side, const QString& key);
    void GetContactPicture(Party side, const QString& key);
    void setPicture(Party side, const QString& file);
    void showAddContactUnlessKnown(Party side);

    void btnLookup_Click(Party side);
    // Shows the party being looked up and looks its number up; the window goes on while a
    // directory is asked, and the record keeps the party until the answer comes.
    void lookUpParty(Party side);
    void showLookingUp(Party side);
    // The answer the party waits for (null when the lookup failed) goes into the record.
    void takePartyLookup(const PartyLookup& lookup, const LookupResult* found);
    // The party no longer waits for its lookup; the answer is dropped unless a save passed it on
    // to the row.
    void forgetLookup(Party side);
    // The record was saved with the lookups still waiting: their answers complete the row.
    void passLookupsToRow();
    void btnAddNewContact_Click(Party side);
    void tmrOpen_Timer(Party side);
    void changeNumber(Party side);
    void btnCall_Click(Party side);
    void btnOk_Click();

    // Starts the contact manager; when it ends, the window is filled anew with a lookup of side.
    void runContactManager(Party side, const QStringList& arguments);
    void contactManagerFinished(quint64 run);

    void markParty(Party side);
    void resetHoverMarks();
    // The party whose picture or texts watched is; -1 for other objects.
    int partyOfItem(const QObject* watched) const;

    void Form_Unload();

    std::unique_ptr<Ui::frmCallDetails> m_ui;
    MainForm& m_form;
    std::shared_ptr<CallDetailsServices> m_services;
    qint32 m_lCallID = 0;
    QPointer<QWidget> m_frmOwner;
    std::unique_ptr<CCall> m_objCall;
    std::array<PartyView, 2> m_parties;
    bool m_bChanged = false;
    bool m_unloaded = false;
    Form_ControlPos* m_objControlPos = nullptr;
    // Contact manager runs still going: the party to look up afterwards and the call it was for.
    struct PendingRun {
        Party side;
        qint32 callId;
    };
    QHash<quint64, PendingRun> m_pendingRuns;
};

} // namespace kestrin
