#include "frmCall.h"

#include "ui_frmCall.h"

#include "main/windows/FollowLanguage.h"
#include "main/windows/WindowFader.h"

#include "main/engine/CCall.h"
#include "main/engine/ContactManagerLauncher.h"
#include "main/engine/MainOptions.h"
#include "main/lookup/ContactNumberIndex.h"
#include "main/lookup/CurrentContactMapping.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/MessageBox.h"
#include "common/OwnedFile.h"
#include "common/Settings.h"
#include "common/TextHelpers.h"
#include "common/gui/Form_ControlPos.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/Twips.h"
#include "common/gui/WindowFunctions.h"
#include "common/gui/WindowPlacement.h"
#include "platform/database/ContactRecord.h"
#include "platform/database/DatabaseConnection.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kestrin {

namespace {

// The window as the call engine sees it: a child of the window, so it goes with it.
class frmCallNotification : public CallNotificationWindow {
public:
    explicit frmCallNotification(frmCall& window)
        : CallNotificationWindow(&window)
        , m_window(window)
    {
    }

    void ShowCall(const QString& CallerID, const QString& CalledID, const QString& firstName, const QString& lastName,
                  const QString& sExtra, const QString& pathToPic, const QString& strActions,
                  const std::shared_ptr<outlook::ContactItem>& oContact, const QString& CallerGUID) override
    {
        m_window.ShowCall(CallerID, CalledID, firstName, lastName, sExtra, pathToPic, strActions, oContact, CallerGUID);
    }
    void Unload() override { m_window.Unload(); }

private:
    frmCall& m_window;
};

// Sizes as designed, in twips.
constexpr int DesignedWidth = 4440;
constexpr int DesignedHeight = 1755;
constexpr int DefaultWidth = 4650;
constexpr int DefaultHeight = 1770;
constexpr int DefaultMargin = 100;
constexpr int ActionsTop = 990;
constexpr int ActionsHeight = 240;
constexpr int ActionsRightMargin = 300;
constexpr int ActionsSpacing = 120;
constexpr qreal FontPointSize = 8.25;

void placeTwips(QWidget* control, int left, int top, int width, int height)
{
    control->setGeometry(twipsToPixelsX(left), twipsToPixelsY(top), twipsToPixelsX(width), twipsToPixelsY(height));
}

// The seconds of the countdown text: its leading number to the nearest whole one, at most
// MaxCountDown; 0 (no countdown) for none, zero or less.
int countdownSeconds(const QString& text)
{
    const double seconds = std::nearbyint(leadingNumber(text));
    return seconds > frmCall::MaxCountDown ? frmCall::MaxCountDown : seconds > 0 ? int(seconds) : 0;
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

frmCall::frmCall(NotificationHost& host)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::CustomizeWindowHint
                           | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::frmCall>())
    , m_host(host)
    , m_mnuPop(new QMenu(this))
    , m_tmrClose(new QTimer(this))
    , m_fader(new WindowFader([this](int percent) { m_host.applyTransparency(*this, percent); }, this))
    , m_notification(new frmCallNotification(*this))
{
    // Above other windows by its flags; showing it never takes the focus from the user's work.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_ui->setupUi(this);
    m_lblAction = {m_ui->lblAction_0, m_ui->lblAction_1, m_ui->lblAction_2, m_ui->lblAction_3, m_ui->lblAction_4,
                   m_ui->lblAction_5, m_ui->lblAction_6, m_ui->lblAction_7, m_ui->lblAction_8};
    QFont windowFont = font();
    windowFont.setPointSizeF(FontPointSize);
    setFont(windowFont);
    placeControls();

    m_mnuPop->setObjectName(QStringLiteral("mnuPop"));
    m_mnuPop->setTitle(QStringLiteral("Popup"));
    QAction* mnuRestore = m_mnuPop->addAction(QStringLiteral("&Restore default size"));
    mnuRestore->setObjectName(QStringLiteral("mnuRestore"));
    m_mnuPop->setDefaultAction(mnuRestore);
    connect(mnuRestore, &QAction::triggered, this, &frmCall::RestorePosSize);

    m_tmrClose->setObjectName(QStringLiteral("tmrClose"));
    connect(m_tmrClose, &QTimer::timeout, this, &frmCall::tmrClose_Timer);

    // Every control reports the mouse moving over it (hover marks) and its clicks.
    setMouseTracking(true);
    QList<QWidget*> controls{m_ui->lblCallerName, m_ui->lblCallerNumber, m_ui->lblExtrainfo, m_ui->imgUser,
                             m_ui->Image1, m_ui->imgBackground, m_ui->lblCountDown, m_ui->fraActions};
    for (QLabel* label : m_lblAction)
        controls.append(label);
    for (QWidget* control : std::as_const(controls)) {
        control->setMouseTracking(true);
        control->installEventFilter(this);
    }

    TranslateForm(*this);
}

frmCall::~frmCall() = default;

void frmCall::prepare()
{
    // Painting it once, its texts filled as a call fills them, loads the fonts, text shaping and
    // style parts that its first show would; ShowCall fills every text anew.
    SetTahomaFont(this);
    m_ui->lblCallerNumber->setText(QStringLiteral("0123456789"));
    for (QLabel* text : {m_ui->lblCallerName, m_ui->lblExtrainfo})
        text->setText(QStringLiteral("Kestrin"));
    setActionText(m_lblAction[0], QStringLiteral("Kestrin"));
    m_ui->layoutActions->activate();
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    render(&image);
    for (QLabel* text : {m_ui->lblCallerNumber, m_ui->lblCallerName, m_ui->lblExtrainfo})
        text->clear();
    setActionText(m_lblAction[0], QString());

    // Its native window, place and link colours as ShowCall gives them, the stored placement read
    // into the settings cache: ShowCall does each again, for the moment it is shown, at little
    // cost. Untitled until then: a hidden native window titled like a call would stand among the
    // desktop's windows.
    setWindowTitle(QString());
    RestorePosSize();
    RestoreWindowPos(this, QLatin1String(PlacementSection), true);
    colourLinks();
}

CallNotificationWindow* frmCall::notification() const
{
    return m_notification;
}

void frmCall::placeControls()
{
    resize(twipsToPixelsX(DesignedWidth), twipsToPixelsY(DesignedHeight));
    placeTwips(m_ui->lblCallerName, 1080, 135, 2985, 225);
    placeTwips(m_ui->lblCallerNumber, 1080, 405, 3120, 225);
    placeTwips(m_ui->lblExtrainfo, 1080, 675, 3120, 225);
    placeTwips(m_ui->lblCountDown, 4050, 90, 285, 240);
    placeTwips(m_ui->imgUser, 150, 135, 790, 855);
    placeTwips(m_ui->Image1, 90, 75, 915, 1080);
    placeTwips(m_ui->imgBackground, 0, 0, 4425, 1275);
    // The links stand right-aligned in one strip: a link that empties closes its gap.
    m_ui->fraActions->setGeometry(0, twipsToPixelsY(ActionsTop), width(), twipsToPixelsY(ActionsHeight));
    m_ui->layoutActions->setContentsMargins(0, 0, twipsToPixelsX(ActionsRightMargin), 0);
    m_ui->layoutActions->setSpacing(twipsToPixelsX(ActionsSpacing));
}

void frmCall::colourLinks()
{
    // The highlight colour of the moment: the window may have been built long before.
    for (QLabel* label : m_lblAction)
        setTextColor(label, label->palette().color(QPalette::Highlight));
}

void frmCall::registerControls()
{
    // Keeps the controls in proportion while the window lives.
    auto* objControlPos = new Form_ControlPos(this);
    objControlPos->Init(this);
    for (QWidget* picture : {m_ui->Image1, m_ui->imgBackground, m_ui->imgUser})
        objControlPos->Add(picture, MoveKeep, MoveKeep, MoveScale, MoveScale, false);
    for (QWidget* text : {m_ui->lblCallerName, m_ui->lblCallerNumber, m_ui->lblExtrainfo, m_ui->lblCountDown})
        objControlPos->AddProportional(text);
    for (QLabel* label : m_lblAction)
        setActionText(label, QString());
    // The strip spans the window whatever its size; the links keep their place at its right.
    m_ui->fraActions->setGeometry(0, m_ui->fraActions->y(), width(), m_ui->fraActions->height());
    objControlPos->Add(m_ui->fraActions, MoveKeep, MoveScale, MoveFollow, MoveScale, true);
}

void frmCall::ShowCall(const QString& CallerID, const QString& CalledID, const QString& firstName,
                       const QString& lastName, const QString& sExtra, const QString& pathToPic,
                       const QString& strActions, const std::shared_ptr<outlook::ContactItem>& oContact,
                       const QString& sGuid)
{
    const MainOptions& options = m_host.options();
    m_timings = m_host.timings();
    m_contactSource = options.cmbDataConnection.currentIndex();
    m_transparency = std::clamp(options.slTransparency.value(), 0, 100);
    m_iCountDown = qint16(options.cbAutoHide.value() ? countdownSeconds(options.txtAutoHideSeconds.value()) : 0);
    m_call = m_host.callShownBy(*m_notification);
    // A picture written for the call stays while this window shows it, after the call too.
    if (m_call && m_call->pictureFileOwner && m_call->pictureFileOwner->path() == pathToPic)
        m_pictureFile = m_call->pictureFileOwner;

    RestorePosSize();
    SetTahomaFont(this);
    colourLinks();
    registerControls();
    RestoreWindowPos(this, QLatin1String(PlacementSection), true);
    showActions(strActions);

    const QString background = userText(QStringLiteral("Options"), QStringLiteral("NotifyBGImage"));
    if (FileExists(background)) {
        loadPicture(m_ui->imgBackground, background);
        m_ui->imgBackground->setVisible(!m_ui->imgBackground->pixmap().isNull());
    }

    // On screen but fully transparent while it is filled.
    if (m_transparency > 0) {
        m_fader->apply(100);
        show();
    }

    m_sContactGuid = sGuid;
    if (m_contactSource == MainOptions::DataSourceOutlook)
        m_objContact = oContact;
    else if (m_contactSource == MainOptions::DataSourceDatabase)
        m_hasContactRecord = contactRecordExists(sGuid);

    followLanguage(*this, QStringLiteral("title"), [this, CalledID] {
        setWindowTitle(CalledID.isEmpty() ? translated(QStringLiteral("Incoming call"))
                                          : translated(QStringLiteral("Incoming call for %s"), {CalledID}));
    });
    followLanguage(*m_ui->lblCallerNumber, QStringLiteral("text"), [label = m_ui->lblCallerNumber, CallerID] {
        label->setText(CallerID.isEmpty() ? translated(QStringLiteral("(unknown)")) : CallerID);
    });
    m_ui->lblCallerName->setText(firstName.isEmpty() ? lastName : firstName + u' ' + lastName);
    m_ui->lblExtrainfo->setText(sExtra);

    const QString unknownPicture = userText(QStringLiteral("Options"), QStringLiteral("NotifyUnknownImage"));
    if (FileExists(pathToPic))
        loadPicture(m_ui->imgUser, pathToPic);
    else if (FileExists(unknownPicture))
        loadPicture(m_ui->imgUser, unknownPicture);

    m_bContactLinks = m_contactSource == MainOptions::DataSourceOutlook
        || (m_contactSource == MainOptions::DataSourceDatabase && leadingNumber(options.btnEditContactsTag.value()) != 1);
    if (m_bContactLinks) {
        for (QLabel* text : {m_ui->lblCallerName, m_ui->lblCallerNumber, m_ui->lblExtrainfo})
            text->setCursor(Qt::PointingHandCursor);
    }

    if (m_objContact && m_contactSource == MainOptions::DataSourceOutlook
        && userFlag(QStringLiteral("Outlook"), QStringLiteral("OpenContact"), false))
        m_host.displayOutlookContact(m_objContact, true);

    if (m_transparency > 0) {
        m_fader->fadeTo(m_transparency, m_timings.fadeInStepMs, [this] { startCountdown(); });
    } else {
        show();
        startCountdown();
    }
}

void frmCall::showActions(const QString& strActions)
{
    if (strActions.isEmpty())
        return;
    QStringList actions = strActions.split(u'|');
    if (actions.size() > ActionCount) {
        m_host.LogStr(translated(QStringLiteral("Notification actions not shown: %s"),
                                 {actions.mid(ActionCount).join(u'|')}));
        actions.resize(ActionCount);
    }
    // Label 0 stands rightmost: it takes the last action, so the links read in list order.
    for (qsizetype i = 0; i < actions.size(); ++i)
        setActionText(m_lblAction[i], actions[actions.size() - 1 - i]);
}

void frmCall::setActionText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

void frmCall::loadPicture(QLabel* picture, const QString& file)
{
    // An unreadable picture is left out.
    const QPixmap pixmap(file);
    if (!pixmap.isNull())
        picture->setPixmap(pixmap);
}

bool frmCall::contactRecordExists(const QString& key)
{
    if (key.isEmpty())
        return false;
    // Read again only when the settings changed: reading every value cost more than the query.
    const ContactTableMapping mapping = currentContactTableMapping();
    // The lookup's read-only connection answers without opening the contacts connection anew.
    if (const std::optional<bool> known = ContactNumberIndex::shared().hasContactKey(mapping, key))
        return *known;
    DatabaseConnection& connection = m_host.contactsConnection();
    try {
        if (connection.State() == DatabaseConnection::adStateOpen)
            connection.Close();
        connection.Open(mapping.ConnectString);
    } catch (const Error&) {
        // Without the contacts database the caller has no record; a click asks for a new one.
    }
    if (connection.State() != DatabaseConnection::adStateOpen)
        return false;
    bool found = false;
    trapErrors(QString(), [&] {
        found = readContactByKey(connection.database(), {mapping.DBTable, mapping.PrimKey, mapping.Picture}, key)
                    .has_value();
    });
    try {
        connection.Close();
    } catch (const Error&) {
        // The next user opens it again.
    }
    return found;
}

void frmCall::startCountdown()
{
    if (m_iCountDown <= 0)
        return;
    m_ui->lblCountDown->setText(QString::number(m_iCountDown));
    m_ui->lblCountDown->show();
    m_tmrClose->start(m_timings.countdownTickMs);
}

void frmCall::tmrClose_Timer()
{
    --m_iCountDown;
    m_ui->lblCountDown->setText(QString::number(m_iCountDown));
    if (m_iCountDown == 0) {
        m_tmrClose->stop();
        Unload();
    }
}

void frmCall::Unload()
{
    if (m_unloading)
        return;
    m_unloading = true;
    m_tmrClose->stop();
    if (!isVisible()) {
        deleteLater();
        return;
    }
    // The shut-down stores no settings, this window's placement neither.
    if (!programEnding()) {
        try {
            SaveWindowPos(this, QLatin1String(PlacementSection));
        } catch (const Error&) {
            // A placement that cannot be stored is not worth a message at the end of a call.
        }
    }
    if (m_transparency > 0) {
        m_fader->fadeTo(100, m_timings.fadeOutStepMs, [this] { finishUnload(); });
    } else {
        hide();
        deleteLater();
    }
}

void frmCall::finishUnload()
{
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    hide();
    m_fader->apply(0);
    deleteLater();
}

void frmCall::closeEvent(QCloseEvent* event)
{
    // The close box unloads the window the one way every other close does.
    event->ignore();
    Unload();
}

void frmCall::RestorePosSize()
{
    // A window that has a native window knows its frame.
    if (!testAttribute(Qt::WA_WState_Created))
        winId();
    const QSize frame(twipsToPixelsX(DefaultWidth), twipsToPixelsY(DefaultHeight));
    resize(frame - (frameGeometry().size() - size()));
    const QRect area = GetMonitorWorkArea();
    move(area.x() + area.width() - twipsToPixelsX(DefaultMargin) - frame.width(),
         area.y() + area.height() - twipsToPixelsY(DefaultMargin) - frame.height());
}

void frmCall::CheckPopupMenu(int Button)
{
    if (Button == 2)
        m_mnuPop->popup(QCursor::pos());
}

QLabel* frmCall::actionLink(QObject* control) const
{
    const auto found = std::ranges::find(m_lblAction, control);
    return found == m_lblAction.end() ? nullptr : *found;
}

bool frmCall::isCallerText(const QObject* control) const
{
    return control == m_ui->lblCallerName || control == m_ui->lblCallerNumber || control == m_ui->lblExtrainfo;
}

bool frmCall::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        if (std::exchange(m_releaseEndsDoubleClick, false))
            return true;
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::LeftButton)
            clicked(watched);
        else if (button == Qt::RightButton
                 && (isCallerText(watched) || watched == m_ui->imgBackground || watched == m_ui->fraActions))
            CheckPopupMenu(2);
        return true;
    }
    case QEvent::MouseMove:
        mouseOver(qobject_cast<QWidget*>(watched));
        return true;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_releaseEndsDoubleClick = true;
            doubleClicked(watched);
        }
        return true;
    case QEvent::FontChange:
        // The strip's font scales with the window; its links carry fonts of their own.
        if (watched == m_ui->fraActions) {
            for (QLabel* label : m_lblAction) {
                QFont font = label->font();
                font.setPointSizeF(m_ui->fraActions->font().pointSizeF());
                label->setFont(font);
            }
        }
        return QWidget::eventFilter(watched, event);
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void frmCall::mouseMoveEvent(QMouseEvent* event)
{
    mouseOver(childAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void frmCall::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        CheckPopupMenu(2);
    QWidget::mouseReleaseEvent(event);
}

void frmCall::mouseOver(QWidget* control)
{
    if (QLabel* link = actionLink(control)) {
        setUnderline(link, true);
    } else if (isCallerText(control)) {
        if (m_bContactLinks)
            markContactLinks();
    } else if (!control || control == m_ui->fraActions || control == m_ui->Image1 || control == m_ui->imgUser) {
        resetHoverMarks();
    }
}

void frmCall::setUnderline(QLabel* label, bool underline)
{
    QFont font = label->font();
    font.setUnderline(underline);
    label->setFont(font);
}

void frmCall::markContactLinks()
{
    for (QLabel* text : {m_ui->lblCallerName, m_ui->lblCallerNumber, m_ui->lblExtrainfo}) {
        setTextColor(text, Qt::blue);
        setUnderline(text, true);
    }
}

void frmCall::resetHoverMarks()
{
    for (QLabel* text : {m_ui->lblCallerName, m_ui->lblCallerNumber, m_ui->lblExtrainfo}) {
        setTextColor(text, Qt::black);
        setUnderline(text, false);
    }
    for (QLabel* label : m_lblAction)
        setUnderline(label, false);
}

void frmCall::clicked(QObject* control)
{
    if (isCallerText(control) || control == m_ui->imgUser || control == m_ui->Image1) {
        openContact();
    } else if (control == m_ui->lblCountDown) {
        m_tmrClose->stop();
        m_ui->lblCountDown->hide();
    } else if (QLabel* link = actionLink(control)) {
        lblAction_Click(link);
    }
}

void frmCall::doubleClicked(QObject* control)
{
    if (isCallerText(control))
        QGuiApplication::clipboard()->setText(static_cast<QLabel*>(control)->text());
}

void frmCall::lblAction_Click(QLabel* label)
{
    const QPointer<frmCall> self(this);
    const QString offered = label->text();
    QString action = offered;
    m_host.RaiseNotificationAction(action, m_call);
    // The action may have ended the call and this window with it.
    if (!self)
        return;
    resetHoverMarks();
    if (action != offered)
        setActionText(label, action);
}

void frmCall::openContact()
{
    resetHoverMarks();
    if (!m_bContactLinks)
        return;
    trapErrors(QString(), [this] {
        if (m_contactSource == MainOptions::DataSourceOutlook) {
            if (m_objContact)
                m_host.displayOutlookContact(m_objContact, false);
            else
                m_objContact = m_host.createOutlookContact(m_ui->lblCallerName->text(), m_ui->lblCallerNumber->text());
        } else if (m_contactSource == MainOptions::DataSourceDatabase) {
            m_host.contactManager().start(
                m_hasContactRecord
                    ? QStringList{QStringLiteral("/command=open"), QStringLiteral("/guid=") + m_sContactGuid}
                    : QStringList{QStringLiteral("/command=new"), QStringLiteral("/number=") + m_ui->lblCallerNumber->text(),
                                  QStringLiteral("/name=") + m_ui->lblCallerName->text()});
        }
    });
}

} // namespace kestrin
