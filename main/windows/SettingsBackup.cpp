/*
 * Backs up the program's registry settings: content exports the program key from the machine tree
 * and then from the user tree, and joins them into one UTF-16LE ".reg" text under a single header.
 * write stores that text owner-only, and the menu handler asks for the file through the injected
 * chooser and reports the outcome in a box.
 */
#include "SettingsBackup.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/MessageBox.h"
#include "common/Settings.h"
#include "platform/registry/RegFile.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStringEncoder>

namespace kestrin {

namespace {

QByteArray utf16Le(const QString& text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder(text);
}

QString programKey(const QString& root)
{
    return root + u'\\' + QLatin1String(ProgramKey);
}

} // namespace

QString SettingsBackup::askForFile(QWidget* owner)
{
    QFileDialog dialog(owner, translated(QStringLiteral("Set Backup-Filename")));
    dialog.setObjectName(QStringLiteral("dlgSaveReg"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("reg"));
    // The description carries the pattern, as Qt's filters do.
    dialog.setNameFilter(translated(QStringLiteral("Registry-Backup (*.reg)|*.reg")).section(u'|', 0, 0));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

QByteArray SettingsBackup::content()
{
    // Byte-order mark, the header line and its CR LF: what the second export leaves out.
    const QByteArray header = QByteArray("\xFF\xFE") + utf16Le(QStringLiteral("Windows Registry Editor Version 5.00\r\n"));
    const QByteArray machine = registry::exportRegFile(programKey(QStringLiteral("HKEY_LOCAL_MACHINE")));
    const QByteArray user = registry::exportRegFile(programKey(QStringLiteral("HKEY_CURRENT_USER")));
    // Both exports must begin with the same header so that the user export's first header.size()
    // bytes can be cut: 78 bytes, a 2-byte mark plus 38 characters of two bytes each.
    if (!machine.startsWith(header) || !user.startsWith(header))
        throw Error(-1, QStringLiteral("The settings export does not start with its header"));
    // The result is the whole machine export, then the user export from its first section on, then
    // a closing CR LF of 4 bytes.
    return machine + user.mid(header.size()) + utf16Le(QStringLiteral("\r\n"));
}

void SettingsBackup::write(const QString& fileName)
{
    const QByteArray bytes = content();
    // Backups hold settings, some of them scrambled passwords: owner-only from the moment a new
    // file exists, and for an old file before the new content goes in.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(fileName);
    // The permissions given to open apply only when open creates the file; setPermissions covers a
    // file that already existed, before any byte is written. Truncate drops the old content.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly) || !file.setPermissions(ownerOnly)
        || file.write(bytes) != bytes.size() || !file.flush())
        throw Error(75, QStringLiteral("%1: %2").arg(fileName, file.errorString()));
}

void SettingsBackup::mnuBackupSettings_Click(QWidget* owner)
{
    const QString fileName = m_chooseFile(owner);
    if (fileName.isEmpty())
        return;
    try {
        write(fileName);
    } catch (const std::exception&) {
        MsgBox(translated(QStringLiteral("The settings could not be saved.{\\r}%s"), {caughtError().description}),
               vbCritical);
        return;
    }
    MsgBox(translated(QStringLiteral("All Settings saved.{\\r}To restore the settings on this computer or another{\\r}"
                                     "machine, import the saved file:{\\r}kestrin-reg import \"%s\""),
                      {QDir::toNativeSeparators(fileName)}),
           vbInformation);
}

} // namespace kestrin
