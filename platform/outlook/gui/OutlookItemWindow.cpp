/*
 * Shows one item in a non-modal window. showItem chooses the contact or the journal page by the
 * item's dynamic type and fills the widgets through its getters, and Save copies the edited
 * contact fields back before saving the item. installOutlookItemWindows installs a display handler
 * that opens one such window for each displayed item. Read failures are reported through
 * trapErrors rather than opening a half-filled window.
 */
#include "OutlookItemWindow.h"

#include "ui_OutlookItemWindow.h"

#include "platform/outlook/OutlookSession.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/LocVesk.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/WindowFunctions.h"

#include <QLocale>
#include <QPointer>

namespace kestrin::outlook {

namespace {

QString timeText(const QDateTime& when)
{
    // An unset, invalid time leaves the box empty; a valid one is shown in local time in the
    // locale's short format.
    return when.isValid() ? QLocale().toString(when.toLocalTime(), QLocale::ShortFormat) : QString();
}

} // namespace

OutlookItemWindow::OutlookItemWindow(QWidget* owner)
    : QWidget(owner, Qt::Window)
    , m_ui(std::make_unique<Ui::OutlookItemWindow>())
{
    m_ui->setupUi(this);
    // The window frees itself when closed, which lets the display handler give up its ownership.
    setAttribute(Qt::WA_DeleteOnClose);
    TranslateForm(*this);
    SetTahomaFont(this);
    connect(m_ui->btnSave, &QPushButton::clicked, this, &OutlookItemWindow::btnSave_Click);
    connect(m_ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
}

void OutlookItemWindow::showItem(std::shared_ptr<Item> item)
{
    // m_item is stored only after the page was filled, so when a getter throws on an unreadable
    // item, or the item is neither kind, m_item stays unset.
    if (const auto contact = std::dynamic_pointer_cast<ContactItem>(item))
        showContact(*contact);
    else if (const auto entry = std::dynamic_pointer_cast<JournalItem>(item))
        showJournal(*entry);
    else
        throw Error(ErrorUnreadable, QStringLiteral("Items of the class %1 cannot be shown").arg(item->MessageClass()));
    m_item = std::move(item);
}

OutlookItemWindow::~OutlookItemWindow() = default;

std::array<QLineEdit*, PhoneFieldCount> OutlookItemWindow::phoneBoxes() const
{
    return {m_ui->txtPrimary, m_ui->txtBusiness, m_ui->txtBusiness2, m_ui->txtBusinessFax, m_ui->txtCar,
            m_ui->txtCompanyMain, m_ui->txtHome2, m_ui->txtHome, m_ui->txtHomeFax, m_ui->txtMobile};
}

void OutlookItemWindow::showContact(const ContactItem& contact)
{
    m_ui->stkPages->setCurrentWidget(m_ui->pgContact);
    m_ui->txtFirstName->setText(contact.FirstName());
    m_ui->txtLastName->setText(contact.LastName());
    m_ui->txtCompanyName->setText(contact.CompanyName());
    // phoneBoxes and AllPhoneFields share one order, so index i pairs each box with its field.
    for (std::size_t i = 0; i < PhoneFieldCount; ++i)
        phoneBoxes()[i]->setText(contact.phone(AllPhoneFields[i]));
}

void OutlookItemWindow::showJournal(const JournalItem& entry)
{
    setWindowTitle(translated(QStringLiteral("Outlook Journal entry")));
    m_ui->stkPages->setCurrentWidget(m_ui->pgJournal);
    // Journal entries are read only, so their page offers no Save.
    m_ui->btnSave->hide();
    m_ui->txtSubject->setText(entry.Subject());
    m_ui->txtStart->setText(timeText(entry.Start()));
    m_ui->txtEnd->setText(timeText(entry.End()));
    m_ui->txtBody->setPlainText(entry.Body());
}

void OutlookItemWindow::btnSave_Click()
{
    const auto contact = std::dynamic_pointer_cast<ContactItem>(m_item);
    // Each field is trimmed before it is set, so " 0170 2 " is stored as "0170 2"; any error from
    // the setters or Save is reported by trapErrors rather than leaving the click handler.
    trapErrors({}, [&] {
        contact->setFirstName(m_ui->txtFirstName->text().trimmed());
        contact->setLastName(m_ui->txtLastName->text().trimmed());
        contact->setCompanyName(m_ui->txtCompanyName->text().trimmed());
        for (std::size_t i = 0; i < PhoneFieldCount; ++i)
            contact->setPhone(AllPhoneFields[i], phoneBoxes()[i]->text().trimmed());
        contact->Save();
    });
}

void installOutlookItemWindows(QWidget* owner)
{
    // guard becomes null once owner is destroyed, and hadOwner distinguishes that case from no
    // owner given: a handler whose owner has gone opens nothing, while one installed without an
    // owner opens top-level windows.
    setDisplayHandler([guard = QPointer<QWidget>(owner), hadOwner = owner != nullptr](const std::shared_ptr<Item>& item) {
        if (hadOwner && !guard)
            return;
        trapErrors({}, [&] {
            auto window = std::make_unique<OutlookItemWindow>(guard);
            window->showItem(item);
            window->show();
            // The window now owns itself and is deleted when closed; if showItem threw, the
            // unique_ptr deleted the unshown window instead.
            window.release()->raise(); // deletes itself when closed
        });
    });
}

} // namespace kestrin::outlook
