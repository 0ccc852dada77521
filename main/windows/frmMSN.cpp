/*
 * Edits one MSN entry in a modal dialog. EditMSN loads the entry's three texts into the boxes,
 * remembers the entry and the other entries' names, and runs the dialog. An event filter selects a
 * box's text on focus and checks the box when the focus leaves it, sending the focus back on
 * failure. btnOk_Click repeats the same checks before writing the texts into the entry.
 * m_validating keeps a refusal's message box from setting off another check.
 */
#include "frmMSN.h"

#include "ui_frmMSN.h"

#include "common/Component.h"
#include "common/MessageBox.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/WindowFunctions.h"

#include <QEvent>
#include <QTimer>

namespace kestrin {

namespace {

// A name becomes a settings key: no key separator, no control characters.
bool isKeyName(const QString& name)
{
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c == u'\\' || c.category() == QChar::Other_Control; });
}

} // namespace

frmMSN::frmMSN(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::frmMSN>())
{
    m_ui->setupUi(this);
    TranslateForm(*this);
    SetTahomaFont(this);
    for (QLineEdit* box : {m_ui->txtMSN, m_ui->txtName, m_ui->txtClients})
        box->installEventFilter(this);
    connect(m_ui->btnOk, &QPushButton::clicked, this, &frmMSN::btnOk_Click);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

frmMSN::~frmMSN() = default;

bool frmMSN::EditMSN(CMSN& entry, bool showClients, const QStringList& otherNames)
{
    m_ui->txtMSN->setText(entry.MSN);
    m_ui->txtName->setText(entry.Name);
    m_ui->txtClients->setText(entry.Clients);
    m_ui->txtClients->setVisible(showClients);
    m_ui->lblClients->setVisible(showClients);
    // The pointer is valid only while exec runs; clearing it afterwards means a late OK click
    // writes nothing.
    m_entry = &entry;
    m_otherNames = otherNames;
    const bool confirmed = exec() == Accepted;
    m_entry = nullptr;
    return confirmed;
}

bool frmMSN::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    // Deferred to the event loop so the selection is made after the focus change has finished.
    if (box && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, box, &QLineEdit::selectAll);
    // Checks run only while the dialog is shown and no refusal box is up; a failed box gets the
    // focus back on the next turn of the event loop.
    if (box && event->type() == QEvent::FocusOut && isVisible() && !m_validating && !validateBox(box))
        QTimer::singleShot(0, box, [box] { box->setFocus(); });
    return QDialog::eventFilter(watched, event);
}

bool frmMSN::validateBox(QLineEdit* box)
{
    box->setText(box->text().trimmed());
    if (box == m_ui->txtName)
        return nameAccepted();
    if (box->text().isEmpty())
        box->setText(QStringLiteral("*"));
    return true;
}

bool frmMSN::nameAccepted()
{
    const QString name = m_ui->txtName->text();
    QString refusal;
    // Only the first failing rule is reported. Other names match case-insensitively, so "Office"
    // is refused while "office" exists.
    if (name.isEmpty())
        refusal = translated(QStringLiteral("Name of MSN may not be empty"));
    else if (!isKeyName(name))
        refusal = translated(QStringLiteral("Name of MSN may not contain \\ or control characters"));
    else if (m_otherNames.contains(name, Qt::CaseInsensitive))
        refusal = translated(QStringLiteral("There is already an MSN named %s"), {name});
    if (refusal.isEmpty())
        return true;
    // The box keeps the focus; the message box must not trigger another check.
    m_validating = true;
    MsgBox(refusal, vbOKOnly | vbCritical);
    m_validating = false;
    return false;
}

void frmMSN::btnOk_Click()
{
    // Enter confirms without leaving the box: every box is checked here too.
    for (QLineEdit* box : {m_ui->txtMSN, m_ui->txtClients, m_ui->txtName}) {
        if (!box->isVisibleTo(this))
            continue;
        if (!validateBox(box)) {
            box->setFocus();
            return;
        }
    }
    if (!m_entry)
        return;
    m_entry->MSN = m_ui->txtMSN->text();
    m_entry->Name = m_ui->txtName->text();
    m_entry->Clients = m_ui->txtClients->text();
    accept();
}

} // namespace kestrin
