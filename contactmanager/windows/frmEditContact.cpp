/*
 * The contact editor dialog: it shapes its form from the table mapping, fills the boxes and
 * picture from a row read through ContactTable, and writes them back on save. ShowWithContact and
 * ShowWithNewContact set the new-contact flag, the key, the picture bytes and the boxes, then
 * present picks exec or a self-deleting modeless show. Typing, picture loads and removals set the
 * changed flag that enables Save. save checks the boxes, inserts or updates and emits
 * contactSaved. reject asks whether to save pending changes. The picture is kept as the stored
 * bytes in m_picture and shown as a thumbnail, with a placeholder image when they hold no picture.
 */
#include "frmEditContact.h"

#include "ui_frmEditContact.h"

#include "contactmanager/core/ContactPicture.h"
#include "contactmanager/core/ContactTable.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/MessageBox.h"
#include "common/Paths.h"
#include "common/Shell.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/WindowFunctions.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>

namespace kestrin::contacts {

namespace {

// Typing limits for the names and extra information; the number fields (index Number1Field and up)
// get NumberLimit. ShowWithContact raises either limit for a longer stored value.
constexpr int TextLimit = 100;
constexpr int NumberLimit = 30;

} // namespace

// A standalone editor gets no parent, so it is a top-level window of its own rather than one owned
// by the list.
frmEditContact::frmEditContact(QSqlDatabase db, QWidget* owner, bool standalone)
    : QDialog(standalone ? nullptr : owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_ui(std::make_unique<Ui::frmEditContact>())
    , m_db(std::move(db))
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
    TranslateForm(*this);
    SetTahomaFont(this);
    applyMapping();
    m_ui->btnDelete->setVisible(!standalone);

    // The default picker; the picture button's handler calls through this member when clicked, so
    // a replacement set after construction is the one used.
    choosePictureFile = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, translated(QStringLiteral("Choose image")), QString(),
                                            pictureFileFilter());
    };

    // textEdited fires only for user edits, not for setText, so filling the boxes when a contact
    // is shown does not mark the contact changed.
    for (int field = 0; field < ContactFieldCount; ++field)
        connect(box(field), &QLineEdit::textEdited, this, [this] { setChanged(true); });
    // Only a completed save closes the window; a failed check or write leaves it open with its
    // edits.
    connect(m_ui->btnSave, &QPushButton::clicked, this, [this] {
        if (save())
            accept();
    });
    // Cancel goes through the overridden reject, so it asks about unsaved changes; the Escape key
    // reaches the same reject.
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &frmEditContact::reject);
    connect(m_ui->btnDelete, &QPushButton::clicked, this, &frmEditContact::btnDelete_Click);
    connect(m_ui->btnPicture, &QToolButton::clicked, this, [this] {
        const QString path = choosePictureFile(this);
        if (!path.isEmpty())
            loadPictureFile(path);
    });
    connect(m_ui->mnuRemoveImage, &QAction::triggered, this, &frmEditContact::removePicture);
    connect(m_ui->btnPicture, &QWidget::customContextMenuRequested, this, [this](const QPoint& where) {
        QMenu menu(this);
        menu.addAction(m_ui->mnuRemoveImage);
        menu.exec(m_ui->btnPicture->mapToGlobal(where));
    });
    // Routes the picture button's key presses through eventFilter, where Delete removes the
    // picture.
    m_ui->btnPicture->installEventFilter(this);
    showPicture();
    // Save starts disabled until something changes.
    setChanged(false);
}

frmEditContact::~frmEditContact() = default;

QString frmEditContact::pictureFileFilter()
{
    // The dialog writes each kind as "description (patterns)": the descriptions name no patterns.
    return QStringList{translated(QStringLiteral("Supported formats")) + QStringLiteral(" (*.bmp *.jpg *.jpeg *.gif *.png)"),
                       translated(QStringLiteral("Bitmap")) + QStringLiteral(" (*.bmp)"),
                       translated(QStringLiteral("JPG image")) + QStringLiteral(" (*.jpg *.jpeg)"),
                       translated(QStringLiteral("GIF Image")) + QStringLiteral(" (*.gif)"),
                       translated(QStringLiteral("All files")) + QStringLiteral(" (*)")}
        .join(QStringLiteral(";;"));
}

// The array order maps field indices 0 to ContactFieldCount - 1 onto the boxes, so it must follow
// the field numbering; field must lie in that range.
QLineEdit* frmEditContact::box(int field) const
{
    const std::array<QLineEdit*, ContactFieldCount> boxes{
        m_ui->txtFirstName, m_ui->txtLastName, m_ui->txtExtra,   m_ui->txtNumber1,
        m_ui->txtNumber2,   m_ui->txtNumber3,  m_ui->txtNumber4, m_ui->txtNumber5};
    return boxes[field];
}

void frmEditContact::applyMapping()
{
    // A field whose mapping names no column is hidden with its label; the picture button and label
    // are hidden when the mapping has no picture column.
    const ContactTableMapping mapping = ContactTableMapping::read();
    const std::array<QLabel*, ContactFieldCount> labels{
        m_ui->lblFirstName, m_ui->lblLastName, m_ui->lblExtra,   m_ui->lblNumber1,
        m_ui->lblNumber2,   m_ui->lblNumber3,  m_ui->lblNumber4, m_ui->lblNumber5};
    for (int field = 0; field < ContactFieldCount; ++field) {
        labels[field]->setText(fieldCaption(field));
        const bool mapped = !columnOf(mapping, field).isEmpty();
        labels[field]->setVisible(mapped);
        box(field)->setVisible(mapped);
        box(field)->setMaxLength(field >= Number1Field ? NumberLimit : TextLimit);
    }
    m_ui->lblPicture->setVisible(!mapping.Picture.isEmpty());
    m_ui->btnPicture->setVisible(!mapping.Picture.isEmpty());
}

// The one place that keeps m_changed and the Save button's enabled state together.
void frmEditContact::setChanged(bool changed)
{
    m_changed = changed;
    m_ui->btnSave->setEnabled(changed);
}

void frmEditContact::ShowWithContact(const QVariant& key, bool modal)
{
    std::optional<ContactRow> row;
    QByteArray picture;
    // read is false when the block failed; the picture is read only when a row exists.
    const bool read = trapErrors(QString(), [&] {
        ContactTable table(m_db);
        row = table.readOne(key);
        if (row)
            picture = table.readPicture(key);
    });
    if (!read) {
        // A modeless window is nobody's to delete but its own.
        if (!modal)
            deleteLater();
        return;
    }
    // A key that matches no row leaves the window in the new-contact state, so a save inserts a
    // row.
    m_bNewContact = !row;
    m_sContactKey = row ? row->key : QVariant();
    if (row) {
        for (int field = 0; field < ContactFieldCount; ++field) {
            QLineEdit* edit = box(field);
            // A longer stored value is kept whole, so saving another field cannot cut it.
            edit->setMaxLength(std::max(edit->maxLength(), int(row->texts[field].size())));
            edit->setText(row->texts[field]);
        }
        // Kept as stored, also bytes that show no picture: saving another field keeps them.
        m_picture = picture;
    }
    showPicture();
    m_ui->btnDelete->setEnabled(!m_bNewContact);
    setChanged(false);
    present(modal);
}

void frmEditContact::ShowWithNewContact(const QString& number, const QString& name, const QString& extra)
{
    setWindowTitle(translated(QStringLiteral("New contact")));
    // Same rule as in ShowWithContact: a prefilled text longer than its box's limit raises the
    // limit to its length.
    for (const auto& [field, text] : {std::pair{Number1Field, number}, {LastNameField, name}, {ExtraInfoField, extra}}) {
        box(field)->setMaxLength(std::max(box(field)->maxLength(), int(text.size())));
        box(field)->setText(text);
    }
    // A new contact starts without a picture and with Delete disabled.
    m_picture.clear();
    m_bNewContact = true;
    m_sContactKey = QVariant();
    showPicture();
    m_ui->btnDelete->setEnabled(false);
    setChanged(false);
    present(true);
}

void frmEditContact::present(bool modal)
{
    if (modal) {
        exec();
    } else {
        // A modeless window owns itself: closing it deletes it.
        setAttribute(Qt::WA_DeleteOnClose);
        QDialog::show();
    }
}

void frmEditContact::loadPictureFile(const QString& path)
{
    // The QImage is null when the file cannot be read or is no image; then m_picture and the
    // changed flag stay as they were.
    const QImage image(path);
    if (image.isNull()) {
        RaiseError(translated(QStringLiteral("The file \"%s\" is no picture."), {path}));
        return;
    }
    m_picture = storedPictureBytes(image);
    showPicture();
    setChanged(true);
}

void frmEditContact::removePicture()
{
    m_picture = QByteArray();
    showPicture();
    setChanged(true);
}

// Empty bytes, or bytes that decode to no image, show the install directory's placeholder;
// m_picture itself is left as it is.
void frmEditContact::showPicture()
{
    const QImage picture = pictureFromStoredBytes(m_picture);
    const QImage shown = picture.isNull() ? QImage(InstallDir() + QStringLiteral("unknown.bmp")) : picture;
    m_ui->btnPicture->setIcon(QPixmap::fromImage(thumbnailOf(shown)));
}

// Two checks run before any write: one of first name, last name or extra information, and one of
// the numbers, must be non-blank. A box holding only spaces counts as blank, since it is trimmed.
bool frmEditContact::save()
{
    const auto allBlank = [this](int first, int last) {
        for (int field = first; field <= last; ++field) {
            if (!box(field)->text().trimmed().isEmpty())
                return false;
        }
        return true;
    };
    if (allBlank(FirstNameField, ExtraInfoField)) {
        MsgBox(translated(QStringLiteral("Please enter either Firstname, Lastname or Extra info")), vbInformation,
               component().title);
        return false;
    }
    if (allBlank(Number1Field, ContactFieldCount - 1)) {
        MsgBox(translated(QStringLiteral("Please enter at least one telephone-number")), vbInformation, component().title);
        return false;
    }
    ContactRow row;
    for (int field = 0; field < ContactFieldCount; ++field)
        row.texts[field] = box(field)->text();
    // A null array stores NULL: no picture.
    const QByteArray picture = m_picture.isEmpty() ? QByteArray() : m_picture;
    QVariant key;
    const bool saved = trapErrors(QString(), [&] {
        ContactTable table(m_db);
        // A new contact takes the key that insert returns; an existing one is updated under the
        // key it was shown with.
        if (m_bNewContact) {
            key = table.insert(row, picture);
        } else {
            table.update(m_sContactKey, row, picture);
            key = m_sContactKey;
        }
    });
    if (!saved)
        return false;
    // After the first save of a new contact, later saves update that same row.
    m_bNewContact = false;
    m_sContactKey = key;
    setChanged(false);
    emit contactSaved(key);
    return true;
}

void frmEditContact::btnDelete_Click()
{
    // Any answer other than Yes leaves the contact and the window as they were.
    if (MsgBox(translated(QStringLiteral("Are you sure to DELETE the selected contact?")), vbYesNo | vbQuestion,
               component().title)
        != vbYes)
        return;
    const bool deleted = trapErrors(QString(), [this] { ContactTable(m_db).remove({m_sContactKey}); });
    if (!deleted)
        return;
    // Clearing the flag makes Changed() report nothing pending once the row is gone.
    setChanged(false);
    emit contactDeleted(m_sContactKey);
    accept();
}

void frmEditContact::reject()
{
    // With no changes, or when the answer is No, the window closes and the edits are dropped.
    if (m_changed) {
        const int answer = MsgBox(translated(QStringLiteral("Save changes?")), vbYesNo | vbQuestion, component().title);
        // A save that does not complete keeps the window open with its edits.
        if (answer == vbYes && !save())
            return;
    }
    QDialog::reject();
}

void frmEditContact::keyPressEvent(QKeyEvent* event)
{
    // F1 opens the support page; every other key goes to QDialog.
    if (event->key() == Qt::Key_F1) {
        OpenSupportPage(QStringLiteral("editcontact"));
        return;
    }
    QDialog::keyPressEvent(event);
}

bool frmEditContact::eventFilter(QObject* watched, QEvent* event)
{
    // Delete on the picture button removes the picture, and returning true keeps the button from
    // handling the key as well.
    if (watched == m_ui->btnPicture && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        removePicture();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kestrin::contacts
