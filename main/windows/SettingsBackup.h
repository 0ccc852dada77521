#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QWidget;

namespace kestrin {

// "&Backup settings": both trees of the program key in one ".reg" file, the machine key's
// sections before the user key's, that the settings tool imports again ("kestrin-reg import").
class SettingsBackup {
public:
    // Asks for the target file; empty when the user cancelled.
    using ChooseFile = std::function<QString(QWidget* owner)>;

    // The save dialog "Set Backup-Filename".
    static QString askForFile(QWidget* owner);

    explicit SettingsBackup(ChooseFile chooseFile = askForFile)
        : m_chooseFile(std::move(chooseFile))
    {
    }
    void setChooseFile(ChooseFile chooseFile) { m_chooseFile = std::move(chooseFile); }

    // Asks for the file and writes the backup; the outcome is shown in a box.
    void mnuBackupSettings_Click(QWidget* owner);

    // The file: the machine key's export, the user key's without its header, CR LF; all
    // UTF-16LE. Throws Error when the user key's export does not start with the header.
    static QByteArray content();
    // Writes the file owner-only, replacing it. Throws Error naming the file on failure.
    static void write(const QString& fileName);

private:
    ChooseFile m_chooseFile;
};

} // namespace kestrin
