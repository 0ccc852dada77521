#pragma once

#include <QByteArray>
#include <QDialog>
#include <QSqlDatabase>
#include <QVariant>

#include <functional>
#include <memory>

class QLineEdit;

namespace Ui {
class frmEditContact;
}

namespace kestrin::contacts {

// The contact editor: one contact's names, extra information, five numbers and picture.
// Modal it runs in exec(); modeless it deletes itself when closed. A save or delete that does
// not complete leaves the window open with its edits.
class frmEditContact : public QDialog {
    Q_OBJECT
public:
    // standalone: started for one contact by the command line (no Delete, a window of its own).
    frmEditContact(QSqlDatabase db, QWidget* owner, bool standalone);
    ~frmEditContact() override;

    // Shows the contact of the key (the new-contact state when no row has it); a failing read
    // is reported and nothing is shown. Modal: returns when the window has closed; modeless,
    // the window deletes itself when it closes or shows nothing.
    void ShowWithContact(const QVariant& key, bool modal);
    // Shows a new contact with the number, last name and extra information filled in, modal.
    void ShowWithNewContact(const QString& number, const QString& name, const QString& extra);

    bool Changed() const { return m_changed; }
    void setChanged(bool changed);

    // The picture file the user picks; the file dialog unless a test replaces it.
    std::function<QString(QWidget* parent)> choosePictureFile;
    // The file dialog's filter: each kind with its patterns, shown once.
    static QString pictureFileFilter();
    // Takes the picture of the file; a file that is no picture is reported and changes nothing.
    void loadPictureFile(const QString& path);
    void removePicture();

    // Writes the contact after its checks; false when a check or the database stopped it.
    bool save();

public slots:
    void reject() override;

signals:
    // The contact's row was written (key null: the database's key could not be read back).
    void contactSaved(const QVariant& key);
    void contactDeleted(const QVariant& key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyMapping();
    void present(bool modal);
    QLineEdit* box(int field) const;
    void showPicture();
    void btnDelete_Click();

    std::unique_ptr<Ui::frmEditContact> m_ui;
    QSqlDatabase m_db;
    bool m_bNewContact = true;
    QVariant m_sContactKey;
    bool m_changed = false;
    // The picture column's bytes as they will be saved; null for no picture.
    QByteArray m_picture;
};

} // namespace kestrin::contacts
