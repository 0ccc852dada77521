#include "frmStartCall.h"

#include "ui_frmStartCall.h"

#include "main/engine/MainForm.h"

#include "common/Error.h"
#include "common/Settings.h"
#include "common/TextHelpers.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/WindowFunctions.h"
#include "common/gui/WindowPlacement.h"

#include <QPointer>
#include <QSignalBlocker>

namespace kestrin {

namespace {

const QString Section = QStringLiteral("StartCallWin");
const QString LastCalled = QStringLiteral("LastCalled");

// The dialog open now; there is at most one.
QPointer<frmStartCall>& openDialog()
{
    static QPointer<frmStartCall> dialog;
    return dialog;
}

} // namespace

frmStartCall::frmStartCall(MainForm& form, QWidget* owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::frmStartCall>())
    , m_form(form)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->setupUi(this);
    Form_Load();

    connect(m_ui->txtNumber, &QLineEdit::textChanged, this, &frmStartCall::txtNumber_Change);
    connect(m_ui->btnStart, &QPushButton::clicked, this, &frmStartCall::btnStart_Click);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

frmStartCall::~frmStartCall() = default;

void frmStartCall::StartCall(MainForm& form, QWidget* owner, const QString& sNumber)
{
    if (QPointer<frmStartCall>& open = openDialog()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new frmStartCall(form, owner);
    openDialog() = dialog;
    dialog->fillNumber(sNumber);
    // Deletes the dialog when it closes.
    dialog->exec();
}

void frmStartCall::Form_Load()
{
    TranslateForm(*this);
    SetTahomaFont(this);
    RestoreWindowPos(this, Section, false);
}

void frmStartCall::fillNumber(const QString& sNumber)
{
    const QString digits = PureTelNumber(sNumber);
    // The box cleans what it is given further, keeping "#" and "*".
    m_ui->txtNumber->setText(digits.isEmpty() ? sNumber : digits);
    if (m_ui->txtNumber->text().isEmpty())
        m_ui->txtNumber->setText(userText(Section, LastCalled));
}

void frmStartCall::txtNumber_Change(const QString& text)
{
    const QString cleaned = pureTelNumber2(text);
    if (cleaned == text)
        return;
    QLineEdit* box = m_ui->txtNumber;
    // The cursor stays behind the characters that were kept before it, so a letter typed
    // mid-number leaves it where the user was typing.
    const int cursor = pureTelNumber2(text.left(box->cursorPosition())).size();
    const QSignalBlocker blocker(box);
    box->setText(cleaned);
    box->setCursorPosition(cursor);
}

void frmStartCall::btnStart_Click()
{
    const QString number = m_ui->txtNumber->text();
    trapErrors(QString(), [&] { SaveUserSetting(Section, LastCalled, number); });
    const QPointer<frmStartCall> alive(this);
    // The engine reports its own failures; a box it shows runs the event loop.
    m_form.monitoring().StartCall(number);
    if (alive)
        done(Accepted);
}

void frmStartCall::done(int result)
{
    trapErrors(QString(), [this] { SaveWindowPos(this, Section); });
    QDialog::done(result);
}

} // namespace kestrin
