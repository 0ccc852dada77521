/*
 * Settings dialog of the server connection. EditConnection fills the fields from the stored
 * settings and runs modally. OK checks the server and port through refusal(), then saves every
 * field and accepts; Cancel rejects and saves nothing. A sound file can be picked from a file
 * dialog and played from its path.
 */
#include "frmConnect.h"

#include "ui_frmConnect.h"

#include "ConnectionSettings.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/Settings.h"
#include "common/Sound.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/WindowFunctions.h"

#include <QFileDialog>
#include <QStyle>

namespace kestrin::serverconnection {

frmConnect::frmConnect(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::frmConnect>())
{
    m_ui->setupUi(this);
    m_ui->btnPlaySound->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_ui->btnChooseSound->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    // The port box goes through SetNumbersOnly, and refusal() still checks the port's range.
    SetNumbersOnly(m_ui->txtServerPort);
    TranslateForm(*this);
    SetTahomaFont(this);
    // With the size constraint, the dialog takes the size its layout needs and keeps it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_ui->btnOk, &QPushButton::clicked, this, &frmConnect::btnOk_Click);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->btnChooseSound, &QToolButton::clicked, this, &frmConnect::btnChooseSound_Click);
    connect(m_ui->btnPlaySound, &QToolButton::clicked, this, &frmConnect::btnPlaySound_Click);
}

frmConnect::~frmConnect() = default;

bool frmConnect::EditConnection()
{
    m_ui->txtServer->setText(storedServer());
    m_ui->txtServerPort->setText(storedPortText());
    m_ui->txtPassword->setText(storedPassword());
    m_ui->cbAutoReconnect->setChecked(storedAutoConnect());
    m_ui->txtSoundFile->setText(storedSoundFile());
    // True only after btnOk_Click has saved the fields and accepted.
    return exec() == QDialog::Accepted;
}

QString frmConnect::refusal()
{
    // Returns the text of the first problem found and puts the focus on that field; it returns an
    // empty text when there is none.
    if (m_ui->txtServer->text().trimmed().isEmpty()) {
        m_ui->txtServer->setFocus();
        return translated(QStringLiteral("No Kestrin server entered!{\\r}Please enter a server to connect to."));
    }
    bool ok = false;
    // An empty or non-numeric text fails toUInt. "0" and "70000" both parse but lie outside the
    // range, so both are refused.
    const uint port = m_ui->txtServerPort->text().toUInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        m_ui->txtServerPort->setFocus();
        return translated(QStringLiteral("Please enter a port from 1 to 65535."));
    }
    return {};
}

void frmConnect::btnOk_Click()
{
    if (const QString problem = refusal(); !problem.isEmpty()) {
        RaiseError(problem);
        return;
    }
    const QString section = pluginSection();
    // The server is saved trimmed, as it was checked; the port is saved as the text typed.
    SaveUserSetting(section, QStringLiteral("Server"), m_ui->txtServer->text().trimmed());
    SaveUserSetting(section, QStringLiteral("Port"), m_ui->txtServerPort->text());
    SaveUserSetting(section, QStringLiteral("Password"), m_ui->txtPassword->text(), true);
    SaveUserSetting(section, QStringLiteral("AutoConnect"),
                    m_ui->cbAutoReconnect->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // The sound goes under the device section, not the plugin section like the other fields.
    SaveUserSetting(deviceSection(), QStringLiteral("Sound"), m_ui->txtSoundFile->text());
    accept();
}

void frmConnect::btnChooseSound_Click()
{
    // The dialog opens at the current sound path. A cancelled choice returns an empty name, and
    // the field keeps its text.
    const QString file = QFileDialog::getOpenFileName(
        this, translated(QStringLiteral("Choose soundfile")), m_ui->txtSoundFile->text(),
        translated(QStringLiteral("Supported files (*.wav *.mp3 *.mid);;All files (*)")));
    if (!file.isEmpty())
        m_ui->txtSoundFile->setText(file);
}

void frmConnect::btnPlaySound_Click()
{
    // A path that names no existing file plays nothing.
    if (FileExists(m_ui->txtSoundFile->text()))
        PlayMediaFile(m_ui->txtSoundFile->text(), QStringLiteral("sound"));
}

} // namespace kestrin::serverconnection
