/*
 * Shows one call of the call history: it reads the call as a CCall record and as a row of the
 * Calls table, and shows direction, time, duration and device, and for each of the caller and the
 * called party the number, name, extra text, picture and stored contact. Each party can be looked
 * up again, called back, added as a contact, opened by a click, or given a new number by a double
 * click. ShowWithCall reuses one window, showWithCall refills it, and FillDetails can first save
 * and start lookups before fillFromRow reads the row. Lookups answer later through the engine; a
 * PartyLookup ties each answer to its party and, once the record has been saved, to the row
 * itself. Form_Unload runs once from done: it stops timers, drops lookups, saves the placement and
 * closes the contacts connection.
 */
#include "frmCallDetails.h"

#include "ui_frmCallDetails.h"

#include "main/windows/CallDetailsServices.h"
#include "main/windows/FollowLanguage.h"

#include "main/engine/CCall.h"
#include "main/engine/ContactManagerLauncher.h"
#include "main/engine/MainForm.h"
#include "main/engine/OutlookServices.h"
#include "main/engine/WaitingLookups.h"
#include "main/lookup/ContactTableMapping.h"
#include "main/lookup/LookupNumber.h"
#include "main/lookup/OutlookContactSource.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/Log.h"
#include "common/OwnedFile.h"
#include "common/Paths.h"
#include "common/TextHelpers.h"
#include "common/gui/Form_ControlPos.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/WindowFunctions.h"
#include "common/gui/WindowPlacement.h"
#include "platform/database/ContactRecord.h"
#include "platform/database/DatabaseConnection.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleHints>
#include <QTimer>

#include <utility>

namespace kestrin {

namespace {

// The settings section for the placement: Form_Load restores it and Form_Unload saves it.
const QString PlacementSection = QStringLiteral("CallDetailsWin");

// The contacts table's names as the settings give them.
ContactKeyColumns contactColumns(const ContactTableMapping& mapping)
{
    // In the order ContactKeyColumns takes them: table, primary key, picture column.
    return {mapping.DBTable, mapping.PrimKey, mapping.Picture};
}

// A number the user can look up or call.
bool isDiallable(const QString& number)
{
    // An empty number, or one holding the translated "(unknown)" text, hides the lookup and
    // call-back buttons in fillParty.
    return !number.isEmpty() && number != translated(QStringLiteral("(unknown)"));
}

Error callNotFound(qint32 callId)
{
    // Thrown by fillFromRow both when the CCall cannot load the id and when the Calls query finds
    // no row.
    return Error(-1, translated(QStringLiteral("Call %s not found in the call history"), {QString::number(callId)}));
}

// The fields of one party of a call record: the caller's or the callee's.
QString& guidOf(CCall& call, bool caller)
{
    // true picks the caller's fields, false the callee's; references are returned so the record
    // can be assigned through them.
    return caller ? call.CallerGUID : call.CalledGUID;
}
QString& nameOf(CCall& call, bool caller)
{
    return caller ? call.CallerName : call.CalledName;
}
QString& extraOf(CCall& call, bool caller)
{
    return caller ? call.CallerExtra : call.CalledExtra;
}
// The number is read and written through accessors, not a field, hence the separate setNumberOf.
QString numberOf(const CCall& call, bool caller)
{
    return caller ? call.CallerID() : call.CalledID();
}
void setNumberOf(CCall& call, bool caller, const QString& number)
{
    if (caller)
        call.setCallerID(number);
    else
        call.setCalledID(number);
}

// The answer of a look-up-again in the party's fields: emptied, then filled by a hit.
void takeLookupAnswer(CCall& call, bool caller, const LookupResult& found)
{
    // A default LookupResult gives the empty guid, name and extra written on a miss.
    const LookupResult nothing;
    const LookupResult& taken = found.found ? found : nothing;
    // Only a hit replaces the number; a miss keeps the number that was asked for and blanks the
    // rest. Example: a miss for 0123 leaves 0123 in the record with no guid, name or extra.
    if (found.found)
        setNumberOf(call, caller, found.number);
    guidOf(call, caller) = taken.guid;
    nameOf(call, caller) = taken.name;
    extraOf(call, caller) = taken.extra;
}

// The texts of a party shown as a link (blue, underlined) or plainly.
void showAsLink(QLabel* label, bool link)
{
    // Font and palette come back by value, so each is changed on a copy and set back.
    QFont font = label->font();
    font.setUnderline(link);
    label->setFont(font);
    QPalette palette = label->palette();
    // Plain text takes the default palette's colour, not the label's earlier one.
    palette.setColor(QPalette::WindowText, link ? QColor(Qt::blue) : QPalette().color(QPalette::WindowText));
    label->setPalette(palette);
    if (link)
        label->setCursor(Qt::PointingHandCursor);
    else
        label->unsetCursor();
}

} // namespace

// A look-up-again of one party's number, from the click until its answer is taken.
struct frmCallDetails::PartyLookup {
    // Whose fields the answer fills.
    Party side;
    // The call and number when the lookup was asked for; fillParty and completeRow compare both
    // before an answer is used.
    qint32 callId;
    QString number;
    // A save of the window's record passed it on: its answer completes the call's row.
    bool toRow = false;

    // The answer passed on: the row, found by its id, takes the party's fields from it while it
    // still holds the number asked for; its other columns stay as they are.
    void completeRow(CallRecordContext& records, const LookupResult& found) const
    {
        // A record of its own on the record context, apart from the window's m_objCall, so the row
        // can be completed after the window has gone.
        CCall row(records);
        const bool caller = side == Caller;
        // A row that is gone, or whose number has changed since, keeps its fields: the answer
        // belongs to another number.
        if (!row.LoadCall(callId) || numberOf(row, caller) != number)
            return;
        takeLookupAnswer(row, caller, found);
        row.SaveCall();
    }
};

// CustomizeWindowHint limits the frame to the hints listed: a title, a system menu and a close
// button.
frmCallDetails::frmCallDetails(MainForm& form, std::shared_ptr<CallDetailsServices> services, QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::frmCallDetails>())
    , m_form(form)
    , m_services(std::move(services))
    , m_frmOwner(owner)
{
    // Deleted once closed; the QPointer in ShowWithCall then turns null and the next call builds a
    // new window.
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->setupUi(this);
    // The first member is the column prefix fillParty joins to "ID", "Name", "Extra" and "GUID",
    // e.g. "Caller" + "ID" gives "CallerID". The timers are children of the window.
    m_parties[Caller] = {QStringLiteral("Caller"), m_ui->fraCaller, m_ui->imgCaller, m_ui->lblCallerName,
                         m_ui->lblCallerNumber, m_ui->lblCallerExtrainfo, m_ui->btnLookupCallerName,
                         m_ui->btnAddNewCallerContact, m_ui->btnCallCaller, new QTimer(this), {}};
    m_parties[Called] = {QStringLiteral("Called"), m_ui->fraCalled, m_ui->imgCalledUser, m_ui->lblCalledName,
                         m_ui->lblCalledNumber, m_ui->lblCalledExtrainfo, m_ui->btnLookupCalled,
                         m_ui->btnAddNewCalledContact, m_ui->btnCallCalled, new QTimer(this), {}};
    m_parties[Caller].openTimer->setObjectName(QStringLiteral("tmrOpenCaller"));
    m_parties[Called].openTimer->setObjectName(QStringLiteral("tmrOpenCalled"));
    Form_Load();
    connectParty(Caller);
    connectParty(Called);
    connect(m_ui->btnOk, &QPushButton::clicked, this, &frmCallDetails::btnOk_Click);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The window itself is watched so that entering its background clears the hover marks.
    installEventFilter(this);
}

frmCallDetails::~frmCallDetails() = default;

void frmCallDetails::Form_Load()
{
    TranslateForm(*this);
    SetTahomaFont(this);
    const QStyle* look = style();
    for (const PartyView& party : m_parties) {
        // The button icons come from the current style, not from files.
        party.lookup->setIcon(look->standardIcon(QStyle::SP_BrowserReload));
        party.addContact->setIcon(look->standardIcon(QStyle::SP_FileDialogNewFolder));
        party.callBack->setIcon(look->standardIcon(QStyle::SP_ArrowForward));
        // Hidden until fillFromRow and showAddContactUnlessKnown decide for the shown call.
        party.addContact->hide();
    }

    // Parented to the window, so Qt deletes it with the window.
    m_objControlPos = new Form_ControlPos(this);
    m_objControlPos->Init(this);
    for (QWidget* line : {m_ui->lbldirection, m_ui->lblCallTime, m_ui->lblDuration, m_ui->lblDevice})
        m_objControlPos->Add(line, MoveKeep, MoveKeep, MoveFollow, MoveKeep, false);
    for (const PartyView& party : m_parties) {
        m_objControlPos->Add(party.frame, MoveKeep, MoveFollow, MoveFollow, MoveKeep, false);
        for (QWidget* text : {party.name, party.number, party.extra})
            m_objControlPos->Add(text, MoveKeep, MoveKeep, MoveFollow, MoveKeep, false);
        for (QWidget* button : {party.lookup, party.addContact, party.callBack})
            m_objControlPos->Add(button, MoveFollow, MoveKeep, MoveKeep, MoveKeep, false);
    }
    for (QWidget* button : {m_ui->btnCancel, m_ui->btnOk})
        m_objControlPos->Add(button, MoveFollow, MoveFollow, MoveKeep, MoveKeep, false);
    // Placement saved by Form_Unload under the same section.
    RestoreWindowPos(this, PlacementSection, true);
}

void frmCallDetails::connectParty(Party side)
{
    PartyView& party = m_parties[side];
    // A click waits out a double click, which changes the number instead.
    party.openTimer->setSingleShot(true);
    // A left press starts the timer and the contact opens when it runs out. A double click on the
    // number stops it in changeNumber, so the number changes and the contact does not open. A
    // double click on the name, extra or picture does not stop it, so the contact still opens.
    party.openTimer->setInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // Each lambda captures its side, so both parties share one handler.
    connect(party.openTimer, &QTimer::timeout, this, [this, side] { tmrOpen_Timer(side); });
    connect(party.lookup, &QToolButton::clicked, this, [this, side] { btnLookup_Click(side); });
    connect(party.addContact, &QToolButton::clicked, this, [this, side] { btnAddNewContact_Click(side); });
    connect(party.callBack, &QToolButton::clicked, this, [this, side] { btnCall_Click(side); });
    // The four items are mapped back to their side by partyOfItem; the frame counts as background.
    for (QLabel* item : {party.picture, party.name, party.number, party.extra})
        item->installEventFilter(this);
    party.frame->installEventFilter(this);
}

frmCallDetails* frmCallDetails::ShowWithCall(MainForm& form, std::shared_ptr<CallDetailsServices> services,
                                             qint32 lCallID, QWidget* owner)
{
    // A QPointer turns null by itself when the WA_DeleteOnClose window is deleted.
    static QPointer<frmCallDetails> instance;
    // A window that is unloading, or that serves another engine, is not reused.
    if (instance && (instance->m_unloaded || &instance->m_form != &form))
        instance = nullptr;
    if (!instance) {
        instance = new frmCallDetails(form, std::move(services), owner);
    } else {
        // The reused window takes the services of this call. setParent with the window's own flags
        // keeps it a window, since setParent with only a parent resets the flags.
        instance->m_services = std::move(services);
        if (instance->parentWidget() != owner)
            instance->setParent(owner, instance->windowFlags());
    }
    instance->showWithCall(lCallID, owner);
    return instance;
}

void frmCallDetails::showWithCall(qint32 lCallID, QWidget* owner)
{
    // Kept as the owner that FillDetails later asks to save its layout and filter.
    m_frmOwner = owner;
    m_lCallID = lCallID;
    // Filled anew: what the record had not saved is gone, and so are the answers it waited for.
    forgetLookup(Caller);
    forgetLookup(Called);
    // A failed open is ignored here; GetContact and GetContactPicture try again.
    if (contactSource() == DatabaseContactSource)
        openContactsConnection();
    // No refresh and no lookups: the row is only read.
    FillDetails(false, false, false);
    // An open window is brought to the front instead of being shown again.
    if (isVisible()) {
        raise();
        activateWindow();
    } else {
        show();
    }
}

int frmCallDetails::contactSource() const
{
    // The source is the current index of the options' data-connection box, compared against
    // NoContactSource, OutlookContactSource and DatabaseContactSource.
    return m_form.options().cmbDataConnection.currentIndex();
}

bool frmCallDetails::openContactsConnection()
{
    DatabaseConnection& contacts = m_form.gContactsConnection();
    // Opened only when not already open; a failing Open gives false so callers skip their database
    // reads instead of raising.
    if (contacts.State() != DatabaseConnection::adStateOpen) {
        try {
            contacts.Open(ContactTableMapping::read().ConnectString);
        } catch (const Error&) {
            return false;
        }
    }
    return true;
}

void frmCallDetails::FillDetails(bool refreshFirst, bool lookupCaller, bool lookupCalled)
{
    // refreshFirst comes from a contact manager run that ended and from a number change; the
    // lookup flags say which party to look up again.
    const int source = contactSource();
    if (refreshFirst) {
        if (source == DatabaseContactSource) {
            DatabaseConnection& contacts = m_form.gContactsConnection();
            // Closed and opened again before reading; if opening fails nothing is refilled.
            contacts.Close();
            if (!openContactsConnection())
                return;
        }
        if (source != NoContactSource) {
            // The lookups only start here; their answers come later through takePartyLookup.
            if (lookupCalled)
                btnLookup_Click(Called);
            if (lookupCaller)
                btnLookup_Click(Caller);
        }
        // Only an owner that is a CallDetailsOwner is asked to keep its layout and filter before
        // the row changes.
        if (auto* owner = dynamic_cast<CallDetailsOwner*>(m_frmOwner.data()))
            owner->saveLayoutAndFilter();
        if (m_objCall) {
            // The save writes what lookups and number changes put in the record; lookups still
            // waiting are then told to complete the row themselves.
            m_objCall->SaveCall();
            passLookupsToRow();
        }
    }
    // Errors from fillFromRow, such as a missing call or a failed query, are caught by trapErrors
    // and not passed on to the caller.
    trapErrors(QString(), [this] { fillFromRow(); });
}

void frmCallDetails::fillFromRow()
{
    for (Party side : {Caller, Called}) {
        // Cleared first, so a failure further down leaves no contact or picture of the previous
        // call.
        m_parties[side].contact = {};
        // Shown for any contact source for now; fillParty narrows it for a party with a stored id.
        m_parties[side].addContact->setVisible(contactSource() != NoContactSource);
        setPicture(side, QString());
    }

    // A call that cannot be read is not kept: saving it would add a row.
    m_objCall.reset();
    auto call = std::make_unique<CCall>(m_form.callRecords());
    if (!call->LoadCall(m_lCallID))
        throw callNotFound(m_lCallID);
    m_objCall = std::move(call);
    // The shown fields come from a query for the same id; forward-only as one row is read.
    QSqlQuery query(m_form.gCallsConnection().database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM Calls WHERE CallID=?"));
    query.addBindValue(m_lCallID);
    if (!query.exec())
        throwSqlError(query.lastError());
    if (!query.next())
        throw callNotFound(m_lCallID);
    const QSqlRecord row = query.record();

    const bool incoming = row.value(QStringLiteral("Incoming")).toBool();
    followLanguage(*m_ui->lbldirection, QStringLiteral("text"), [label = m_ui->lbldirection, incoming] {
        label->setText(incoming ? translated(QStringLiteral("Incoming call")) : translated(QStringLiteral("Outgoing call")));
    });
    // user.bmp stands for the user's own side: the callee of an incoming call, the caller of an
    // outgoing one. fillParty may replace it with a contact picture.
    const QString userPicture = InstallDir() + QStringLiteral("user.bmp");
    if (FileExists(userPicture))
        setPicture(incoming ? Called : Caller, userPicture);

    const QDateTime start = dateTimeFromSql(row.value(QStringLiteral("CallDate")));
    m_ui->lblCallTime->setText(start.isValid() ? logTimestamp(start) : QString());
    const QDateTime end = dateTimeFromSql(row.value(QStringLiteral("CallEnd")));
    // Answered only with a valid CallEnd and the Answered flag. The duration is the seconds from
    // start to end: 10:00:00 to 10:02:30 gives 150 passed to FormatDuration.
    const bool answered = end.isValid() && row.value(QStringLiteral("Answered")).toBool();
    followLanguage(*m_ui->lblDuration, QStringLiteral("text"), [label = m_ui->lblDuration, answered, start, end] {
        label->setText(answered ? translated(QStringLiteral("Duration: %s"), {FormatDuration(double(start.secsTo(end)))})
                                : translated(QStringLiteral("Not answered")));
    });
    m_ui->lblDevice->setText(row.value(QStringLiteral("CalledDevice")).toString());

    fillParty(Caller, row);
    fillParty(Called, row);
}

void frmCallDetails::fillParty(Party side, const QSqlRecord& row)
{
    PartyView& party = m_parties[side];
    // With the prefix "Called" these are CalledID, CalledName, CalledExtra and CalledGUID.
    const QString number = row.value(party.columnPrefix + QStringLiteral("ID")).toString();
    const QString name = row.value(party.columnPrefix + QStringLiteral("Name")).toString();
    party.number->setText(number);
    party.lookup->setVisible(isDiallable(number));
    showName(side, name, number);
    party.extra->setText(row.value(party.columnPrefix + QStringLiteral("Extra")).toString());
    party.contact = {};
    // A NULL GUID column means no stored contact: no picture is fetched and the add-contact button
    // keeps what fillFromRow gave it.
    const QVariant key = row.value(party.columnPrefix + QStringLiteral("GUID"));
    if (!key.isNull()) {
        party.contact = storedContact(side, key.toString());
        // A contact marked changed no longer names this party, so its picture is not shown.
        if (!party.contact.changed)
            GetContactPicture(side, key.toString());
        showAddContactUnlessKnown(side);
    }
    party.callBack->setVisible(isDiallable(number));
    // A lookup still waiting goes on while the row holds the number it asks for.
    if (party.waiting) {
        // A lookup still waiting keeps its looking-up display only for the same call and the same
        // number in the record; any other is dropped.
        if (party.waiting->callId == m_lCallID && party.waiting->number == numberOf(*m_objCall, side == Caller))
            showLookingUp(side);
        else
            forgetLookup(side);
    }
}

void frmCallDetails::showName(Party side, const QString& name, const QString& number)
{
    // A name that only repeats the number is not shown twice, as the history leaves it out.
    followLanguage(*m_parties[side].name, QStringLiteral("text"), [label = m_parties[side].name, name, number] {
        if (name.isEmpty() && number.isEmpty())
            label->setText(translated(QStringLiteral("(unknown)")));
        else
            label->setText(name == number ? QString() : name);
    });
}

void frmCallDetails::showAddContactUnlessKnown(Party side)
{
    PartyView& party = m_parties[side];
    // No button for a party with neither name nor number, nor for one whose contact exists.
    const bool described = !party.name->text().isEmpty() || !party.number->text().isEmpty();
    party.addContact->setVisible(described && !party.contact.exists());
}

frmCallDetails::PartyContact frmCallDetails::GetContact(const QString& key)
{
    PartyContact contact;
    if (key.isEmpty())
        return contact;
    switch (contactSource()) {
    case OutlookContactSource:
        try {
            contact.item = m_services->outlookContact(key);
        } catch (const Error&) {
            contact.item = nullptr;
        }
        break;
    case DatabaseContactSource:
        if (openContactsConnection())
            contact.record = readContactByKey(m_form.gContactsConnection().database(),
                                              contactColumns(ContactTableMapping::read()), key);
        break;
    default:
        break;
    }
    return contact;
}

frmCallDetails::PartyContact frmCallDetails::storedContact(Party side, const QString& key)
{
    PartyContact contact = GetContact(key);
    // Only Outlook contacts are checked, and only with a loaded record, against the name, number
    // and saved name length of the record.
    if (key.isEmpty() || contactSource() != OutlookContactSource || !m_objCall)
        return contact;
    // An id that names nothing now says so as one that names another card.
    const bool caller = side == Caller;
    bool same = false;
    try {
        // An error in the check counts as no match.
        same = contact.item
            && isStillParty(*contact.item, key,
                            {nameOf(*m_objCall, caller), numberOf(*m_objCall, caller), m_objCall->savedNameLength(caller)});
    } catch (const Error&) {
    }
    if (!same)
        contact = {{}, nullptr, true};
    return contact;
}

void frmCallDetails::GetContactPicture(Party side, const QString& key)
{
    // An Outlook error leaves the picture as it is; the database path needs a picture column, an
    // open connection and a non-NULL field.
    switch (contactSource()) {
    case OutlookContactSource:
        try {
            setPicture(side, m_services->outlookContactPicture(key));
        } catch (const Error&) {
        }
        break;
    case DatabaseContactSource: {
        const ContactTableMapping mapping = ContactTableMapping::read();
        if (mapping.Picture.isEmpty() || !openContactsConnection())
            return;
        const QVariant field =
            readContactPicture(m_form.gContactsConnection().database(), contactColumns(mapping), key);
        if (field.isNull())
            return;
        // Read into the window at once; the file is not needed after that.
        const OwnedFile file(MakeTempFileName(QStringLiteral("tmp")));
        // An empty temporary name or a failed save leaves the picture as it is.
        if (!file.path().isEmpty() && SaveFieldToFile(field, file.path()))
            setPicture(side, file.path());
        break;
    }
    default:
        break;
    }
}

void frmCallDetails::setPicture(Party side, const QString& file)
{
    QLabel* picture = m_parties[side].picture;
    // An empty path clears the picture; a file that cannot be read gives a null pixmap, so the
    // label shows nothing either.
    if (file.isEmpty())
        picture->clear();
    else
        picture->setPixmap(QPixmap(file));
}

void frmCallDetails::btnLookup_Click(Party side)
{
    trapErrors(QString(), [this, side] { lookUpParty(side); });
}

void frmCallDetails::lookUpParty(Party side)
{
    // Without a loaded record there is no number to ask for.
    if (!m_objCall)
        return;
    PartyView& party = m_parties[side];
    // One waiting lookup per party: an earlier one is dropped first.
    forgetLookup(side);
    // Shared by the party and the callback; its address is the key under which the engine drops
    // it.
    auto lookup = std::make_shared<PartyLookup>(PartyLookup{side, m_lCallID, numberOf(*m_objCall, side == Caller)});
    party.waiting = lookup;
    showLookingUp(side);
    // The record counts as changed from the start, so OK saves it.
    m_bChanged = true;
    // Shown before the lookup runs, without running the event loop.
    party.frame->repaint();
    // The busy cursor stays until takePartyLookup or forgetLookup unsets it.
    party.frame->setCursor(Qt::BusyCursor);
    // QPointers let the callback tell whether the window or the form was deleted before the answer
    // came.
    const QPointer<frmCallDetails> window(this);
    const QPointer<MainForm> form(&m_form);
    m_form.incomingPipeline().lookups().lookUp(
        lookup->number,
        [window, form, lookup](const LookupResult* found) {
            // Only a store read and a directory that answered say the party is unknown; a failed
            // lookup keeps it.
            const LookupResult* answer = found && !found->failed ? found : nullptr;
            // Once the record has been saved, the row is completed even when the window has since
            // gone.
            if (answer && lookup->toRow && form)
                trapErrors(QString(), [&] { lookup->completeRow(form->callRecords(), *answer); });
            // Only the lookup the party still waits for is taken; a dropped or replaced one does
            // nothing to the window.
            if (window && window->m_parties[lookup->side].waiting == lookup)
                trapErrors(QString(), [&] { window->takePartyLookup(*lookup, answer); });
        },
        lookup.get());
}

void frmCallDetails::showLookingUp(Party side)
{
    PartyView& party = m_parties[side];
    // Kept so that a lookup without an answer can put them back; the contact is cleared so the
    // party cannot be opened while the lookup runs.
    party.pictureBeforeLookup = party.picture->pixmap();
    party.contactBeforeLookup = std::exchange(party.contact, {});
    // A placeholder picture; the name shows blank, or "(unknown)" when the number is empty too.
    setPicture(side, InstallDir() + QStringLiteral("unknown.bmp"));
    showName(side, QString(), party.number->text());
    party.extra->clear();
}

void frmCallDetails::takePartyLookup(const PartyLookup& lookup, const LookupResult* found)
{
    const Party side = lookup.side;
    PartyView& party = m_parties[side];
    // Reset first, so a second answer to the same lookup fails the check in the callback.
    party.waiting.reset();
    party.frame->unsetCursor();
    if (!m_objCall)
        return;
    CCall& call = *m_objCall;
    const bool caller = side == Caller;
    // Null means no answer or a failed lookup.
    if (!found) {
        // Nothing came: the party shows again what its record still holds.
        party.picture->setPixmap(party.pictureBeforeLookup);
        party.contact = party.contactBeforeLookup;
        showName(side, nameOf(call, caller), numberOf(call, caller));
        party.extra->setText(extraOf(call, caller));
        return;
    }
    // The clear and the hit land together.
    takeLookupAnswer(call, caller, *found);
    m_bChanged = true;
    // On a miss the labels keep the cleared state showLookingUp gave them, which matches the
    // blanked record.
    if (!found->found)
        return;
    party.number->setText(found->number);
    showName(side, found->name, found->number);
    party.extra->setText(found->extra);
    // The picture and contact come from the id found, without the checks of storedContact.
    GetContactPicture(side, found->guid);
    party.contact = GetContact(found->guid);
    showAddContactUnlessKnown(side);
}

void frmCallDetails::forgetLookup(Party side)
{
    PartyView& party = m_parties[side];
    // The party is left with no waiting lookup; with none there is nothing to do.
    const std::shared_ptr<PartyLookup> lookup = std::exchange(party.waiting, nullptr);
    if (!lookup)
        return;
    party.frame->unsetCursor();
    // A lookup passed on to the row stays with the engine so its answer still completes the row;
    // any other is dropped there.
    if (!lookup->toRow)
        m_form.incomingPipeline().lookups().drop(lookup.get());
}

void frmCallDetails::passLookupsToRow()
{
    // Run after each SaveCall of the window's record, so answers still to come reach the saved
    // row.
    for (const PartyView& party : m_parties) {
        if (party.waiting)
            party.waiting->toRow = true;
    }
}

void frmCallDetails::btnAddNewContact_Click(Party side)
{
    // Without a loaded record there are no texts to take.
    if (!m_objCall)
        return;
    trapErrors(QString(), [this, side] {
        // The record's texts: the name label may show "(unknown)" in place of an empty name.
        const bool caller = side == Caller;
        const QString number = numberOf(*m_objCall, caller);
        const QString name = nameOf(*m_objCall, caller);
        const QString extra = extraOf(*m_objCall, caller);
        switch (contactSource()) {
        case OutlookContactSource: {
            // Example: a caller with number 0123 and no name gets the last name "Unknown caller
            // 0123"; an empty number is given as "(unknown)".
            QString lastName = name;
            if (lastName.isEmpty())
                lastName = caller ? translated(QStringLiteral("Unknown caller %s"), {number})
                                  : translated(QStringLiteral("Unknown called contact %s"), {number});
            m_form.outlookServices().createContact(
                lastName, number.isEmpty() ? translated(QStringLiteral("(unknown)")) : number, true);
            break;
        }
        case DatabaseContactSource:
            // Tracked through runContactManager, so the end of the run refreshes this party.
            runContactManager(side, {QStringLiteral("/command=new"), QStringLiteral("/number=") + number,
                                     QStringLiteral("/name=") + name, QStringLiteral("/extra=") + extra});
            break;
        default:
            break;
        }
    });
}

void frmCallDetails::tmrOpen_Timer(Party side)
{
    PartyView& party = m_parties[side];
    // A card no longer matching the call is refused with an error; without a contact nothing
    // opens.
    if (party.contact.changed) {
        RaiseError(translated(QStringLiteral("The contact stored with this call no longer bears its name or number: "
                                             "it is not opened. Look the number up again to find the contact.")));
        return;
    }
    if (!party.contact.exists())
        return;
    resetHoverMarks();
    trapErrors(QString(), [this, side, &party] {
        if (party.contact.item) {
            m_services->displayOutlookContact(party.contact.item);
            return;
        }
        // A database contact is opened in the contact manager by the value of its primary-key
        // column.
        const QString key = party.contact.record->value(ContactTableMapping::read().PrimKey).toString();
        runContactManager(side, {QStringLiteral("/command=open"), QStringLiteral("/guid=") + key});
    });
}

void frmCallDetails::runContactManager(Party side, const QStringList& arguments)
{
    // The launcher is one per form, so UniqueConnection keeps a second run from connecting the
    // slot twice.
    ContactManagerLauncher& launcher = ContactManagerLauncher::of(m_form);
    connect(&launcher, &ContactManagerLauncher::finished, this, &frmCallDetails::contactManagerFinished,
            Qt::UniqueConnection);
    const quint64 run = launcher.start(arguments);
    // A zero run id is not tracked.
    if (run != 0)
        m_pendingRuns.insert(run, {side, m_lCallID});
}

void frmCallDetails::contactManagerFinished(quint64 run)
{
    // Runs started by anything else are ignored.
    const auto pending = m_pendingRuns.constFind(run);
    if (pending == m_pendingRuns.cend())
        return;
    const PendingRun ended = *pending;
    m_pendingRuns.erase(pending);
    // The window may show another call by now: that call's party was not edited.
    if (ended.callId == m_lCallID && !m_unloaded)
        FillDetails(true, ended.side == Caller, ended.side == Called);
}

void frmCallDetails::changeNumber(Party side)
{
    PartyView& party = m_parties[side];
    // Stops the open timer the first press started, so the double click does not also open the
    // contact.
    party.openTimer->stop();
    const QString current = party.number->text();
    const QPointer<frmCallDetails> alive(this);
    const QString prompt = translated(QStringLiteral("New number"));
    const QString title = translated(QStringLiteral("Change the number"));
    // Held here: the window, and its hold on them, may go while the box is open.
    const std::shared_ptr<CallDetailsServices> services = m_services;
    const QString answer = services->InputBox(this, prompt, title, current);
    // The box ran the event loop: the window may be gone, or show another call.
    if (!alive || !m_objCall || answer.isEmpty() || answer == current)
        return;
    // The party's lookup asked for the number it had.
    forgetLookup(side);
    // Written into the record and the label; FillDetails then saves the record and reads it back.
    setNumberOf(*m_objCall, side == Caller, answer);
    party.number->setText(answer);
    FillDetails(true, false, false);
    m_bChanged = true;
}

void frmCallDetails::btnCall_Click(Party side)
{
    // Calling back needs monitoring to be active in the main form.
    if (!m_form.monitoring().Active()) {
        RaiseError(translated(QStringLiteral("Please start Kestrin serivces first from the main window.")));
        return;
    }
    // The dial dialog runs the event loop as well.
    const std::shared_ptr<CallDetailsServices> services = m_services;
    services->StartCall(m_parties[side].number->text());
}

void frmCallDetails::btnOk_Click()
{
    // Saved only when something changed and a record is loaded; lookups still waiting then
    // complete the row.
    if (m_bChanged && m_objCall) {
        m_objCall->SaveCall();
        passLookupsToRow();
    }
    // Goes through the done override, which runs Form_Unload.
    done(Accepted);
}

int frmCallDetails::partyOfItem(const QObject* watched) const
{
    // -1 for the frames, the window and any other object.
    for (int side : {Caller, Called}) {
        const PartyView& party = m_parties[side];
        if (watched == party.picture || watched == party.name || watched == party.number || watched == party.extra)
            return side;
    }
    return -1;
}

bool frmCallDetails::eventFilter(QObject* watched, QEvent* event)
{
    const int side = partyOfItem(watched);
    if (side < 0) {
        // Over the window or a frame, away from the parties' texts.
        const bool background = watched == this || watched == m_ui->fraCaller || watched == m_ui->fraCalled;
        // Entering the background clears the marks; entering a party's item marks it only when its
        // contact exists.
        if (background && event->type() == QEvent::Enter)
            resetHoverMarks();
        return QDialog::eventFilter(watched, event);
    }
    const Party party = Party(side);
    switch (event->type()) {
    case QEvent::Enter:
        if (m_parties[party].contact.exists())
            markParty(party);
        break;
    case QEvent::MouseButtonPress:
        // Every left press restarts the timer; a single click opens the contact once the
        // double-click interval has passed.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            m_parties[party].openTimer->start();
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == m_parties[party].number && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            changeNumber(party);
            // Consumed, so the label sees no double click.
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void frmCallDetails::markParty(Party side)
{
    const PartyView& party = m_parties[side];
    for (QLabel* text : {party.name, party.number, party.extra})
        showAsLink(text, true);
    party.picture->setCursor(Qt::PointingHandCursor);
}

void frmCallDetails::resetHoverMarks()
{
    for (const PartyView& party : m_parties) {
        for (QLabel* text : {party.name, party.number, party.extra})
            showAsLink(text, false);
        party.picture->unsetCursor();
    }
}

// OK and Cancel both end here, since reject calls done; m_unloaded keeps Form_Unload to one run.
void frmCallDetails::done(int result)
{
    if (!m_unloaded)
        Form_Unload();
    QDialog::done(result);
}

void frmCallDetails::Form_Unload()
{
    // Set first, so contactManagerFinished and ShowWithCall see the window as unloading.
    m_unloaded = true;
    for (Party side : {Caller, Called}) {
        m_parties[side].openTimer->stop();
        forgetLookup(side);
    }
    // An error while saving the placement is caught by trapErrors and does not stop the unload.
    trapErrors(QString(), [this] { SaveWindowPos(this, PlacementSection); });
    DatabaseConnection& contacts = m_form.gContactsConnection();
    // The contacts connection of the form is closed when it is open.
    if (contacts.State() == DatabaseConnection::adStateOpen)
        contacts.Close();
}

} // namespace kestrin
