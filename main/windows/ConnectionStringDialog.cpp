/*
 * Edits a database connection text in a fixed-size dialog. A combo box picks one of four forms,
 * and a stacked widget shows that form's fields. setConnectionString splits the text with
 * parseConnectionForm and fills only the fields of the chosen form. form() reads back only the
 * fields of the form now chosen in the combo box, and connectionText turns them into text. The
 * combo index serves as ConnectionForm::Kind and as the stack page, so all three must keep the
 * same order. BuildConnectionString wraps the dialog for callers.
 */
#include "ConnectionStringDialog.h"

#include "ui_ConnectionStringDialog.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/MessageBox.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/WindowFunctions.h"
#include "platform/database/ConnectionString.h"
#include "platform/database/DatabaseConnection.h"

#include <QFileDialog>
#include <QFileInfo>

namespace kestrin {

ConnectionStringDialog::ConnectionStringDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::ConnectionStringDialog>())
{
    m_ui->setupUi(this);
    TranslateForm(*this);
    SetTahomaFont(this);
    // The chosen kind's index selects the page of the same index.
    connect(m_ui->cmbKind, &QComboBox::currentIndexChanged, m_ui->stkForms, &QStackedWidget::setCurrentIndex);
    connect(m_ui->btnBrowse, &QPushButton::clicked, this, &ConnectionStringDialog::btnBrowse_Click);
    connect(m_ui->btnTest, &QPushButton::clicked, this, &ConnectionStringDialog::btnTest_Click);
    connect(m_ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    m_ui->btnOk->setDefault(true);
}

ConnectionStringDialog::~ConnectionStringDialog() = default;

void ConnectionStringDialog::setConnectionString(const QString& text)
{
    const ConnectionForm form = parseConnectionForm(text);
    // Fields of the other forms are cleared, so switching the kind after opening shows empty
    // boxes, not stale values.
    m_ui->txtFile->setText(form.kind == ConnectionForm::SqliteFile ? form.file : QString());
    const bool postgres = form.kind == ConnectionForm::PostgreSql;
    m_ui->txtHost->setText(postgres ? form.host : QString());
    m_ui->txtPort->setText(postgres ? form.port : QString());
    m_ui->txtDatabase->setText(postgres ? form.database : QString());
    m_ui->txtUser->setText(postgres ? form.user : QString());
    m_ui->txtPassword->setText(postgres ? form.password : QString());
    const bool odbc = form.kind == ConnectionForm::Odbc;
    m_ui->txtOdbc->setText(odbc ? form.odbc : QString());
    m_ui->txtOdbcUser->setText(odbc ? form.user : QString());
    m_ui->txtOdbcPassword->setText(odbc ? form.password : QString());
    // The unmasked raw text is kept here; the box only ever receives its masked form.
    m_rawText = form.kind == ConnectionForm::RawText ? form.raw : QString();
    m_ui->txtRaw->setText(maskConnectionPassword(m_rawText));
    // Both are set because the combo emits no change when the index is already current, and then
    // the stack would not follow.
    m_ui->cmbKind->setCurrentIndex(form.kind);
    m_ui->stkForms->setCurrentIndex(form.kind);
}

ConnectionForm ConnectionStringDialog::form() const
{
    ConnectionForm form;
    // This cast relies on the combo's item order matching Kind.
    form.kind = static_cast<ConnectionForm::Kind>(m_ui->cmbKind->currentIndex());
    switch (form.kind) {
    case ConnectionForm::SqliteFile:
        form.file = m_ui->txtFile->text().trimmed();
        break;
    case ConnectionForm::PostgreSql:
        form.host = m_ui->txtHost->text().trimmed();
        form.port = m_ui->txtPort->text().trimmed();
        form.database = m_ui->txtDatabase->text().trimmed();
        form.user = m_ui->txtUser->text().trimmed();
        // Passwords are taken as typed, without trimming, unlike the other fields.
        form.password = m_ui->txtPassword->text();
        break;
    case ConnectionForm::Odbc:
        form.odbc = m_ui->txtOdbc->text().trimmed();
        form.user = m_ui->txtOdbcUser->text().trimmed();
        form.password = m_ui->txtOdbcPassword->text();
        break;
    case ConnectionForm::RawText: {
        const QString shown = m_ui->txtRaw->text();
        // When the box still shows exactly the masked stored text, the unmasked original is
        // returned; after any edit the box's text is returned as it stands.
        form.raw = shown == maskConnectionPassword(m_rawText) ? m_rawText : shown;
        break;
    }
    }
    return form;
}

QString ConnectionStringDialog::connectionString() const
{
    return connectionText(form());
}

void ConnectionStringDialog::btnBrowse_Click()
{
    // Browsing starts in the folder of the current file; an empty box leaves the start folder to
    // the file dialog.
    const QString start = m_ui->txtFile->text().isEmpty() ? QString() : QFileInfo(m_ui->txtFile->text()).absolutePath();
    const QString file = QFileDialog::getOpenFileName(this, translated(QStringLiteral("Database file")), start);
    // Cancelling the file dialog returns an empty name, which keeps the previous text.
    if (!file.isEmpty())
        m_ui->txtFile->setText(file);
}

void ConnectionStringDialog::btnTest_Click()
{
    // Tests the fields as they are now. If Open or Close raises an error, the success message is
    // skipped and trapErrors takes the error.
    trapErrors(QString(), [&] {
        DatabaseConnection connection;
        connection.setConnectionString(connectionString());
        connection.Open();
        connection.Close();
        MsgBox(translated(QStringLiteral("The connection could be opened.")), vbOKOnly | vbInformation);
    });
}

QString BuildConnectionString(const QString& text, QWidget* owner)
{
    ConnectionStringDialog dialog(owner);
    dialog.setConnectionString(text);
    if (dialog.exec() == QDialog::Accepted)
        return dialog.connectionString();
    // On cancel, the text is returned as given, except that text made only of spaces becomes
    // empty; for example, "  " gives "".
    return text.trimmed().isEmpty() ? QString() : text;
}

} // namespace kestrin
