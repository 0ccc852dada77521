/*
 * A dialog that maps a contacts table: its connection string, its table, and which column holds
 * the key, the names, the extra field, five numbers and the picture, plus the captions shown for
 * them. Loading reads the stored ContactTableMapping and opens the shared contacts connection with
 * its string. Choosing a table fills each column list with "(none)" at index 0 followed by the
 * table's columns, and index 0 means unmapped everywhere. Save refuses an incomplete mapping,
 * writes it and accepts. Every way of closing goes through done, which closes the contacts
 * connection.
 */
#include "frmDataConnection.h"

#include "ui_frmDataConnection.h"

#include "main/windows/ConnectionStringDialog.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/MessageBox.h"
#include "common/Settings.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/WindowFunctions.h"
#include "common/sql/CheckedTable.h"
#include "platform/database/ConnectionForm.h"
#include "platform/database/ConnectionString.h"
#include "platform/database/DatabaseConnection.h"
#include "common/sql/SchemaListing.h"

#include <QSignalBlocker>
#include <QSqlQuery>

namespace kestrin {

namespace {

// Settings section of the caption boxes.
const QString dataSection = QStringLiteral("Data");

// Selects the entry of exactly this text (case counts); false when there is none.
bool selectExactly(QComboBox* list, const QString& text)
{
    // For example, "firstname" does not select "FirstName", and a miss leaves the current choice
    // as it was.
    const int index = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        list->setCurrentIndex(index);
    return index >= 0;
}

} // namespace

// The wizard button reaches the connection-string builder only through m_buildConnectionString,
// which starts as BuildConnectionString.
frmDataConnection::frmDataConnection(DatabaseConnection& contactsConnection, bool databaseIsSource, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::frmDataConnection>())
    , m_contacts(contactsConnection)
    , m_buildConnectionString(BuildConnectionString)
{
    m_ui->setupUi(this);
    connect(m_ui->cmbDBTable, &QComboBox::currentIndexChanged, this, &frmDataConnection::cmbDBTable_Click);
    connect(m_ui->btnConnectStringWizard, &QPushButton::clicked, this, &frmDataConnection::btnConnectStringWizard_Click);
    connect(m_ui->btnDefaultCaptions, &QPushButton::clicked, this, &frmDataConnection::btnDefaultCaptions_Click);
    connect(m_ui->btnTest, &QPushButton::clicked, this, &frmDataConnection::btnTest_Click);
    connect(m_ui->btnSave, &QPushButton::clicked, this, &frmDataConnection::btnSave_Click);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    m_ui->btnSave->setDefault(true);
    load(databaseIsSource);
}

frmDataConnection::~frmDataConnection() = default;

// The order of these ten pairs is the order btnDefaultCaptions_Click's default names follow, index
// by index. The stored names come from m_stored as read in load, not from the current choices.
std::array<frmDataConnection::ColumnList, 10> frmDataConnection::columnLists() const
{
    return {{
        {m_ui->cmbPrimKey, m_stored.PrimKey},
        {m_ui->cmbFirstName, m_stored.FirstName},
        {m_ui->cmbLastName, m_stored.LastName},
        {m_ui->cmbExtraField, m_stored.ExtraField},
        {m_ui->cmbNumber1, m_stored.Number[0]},
        {m_ui->cmbNumber2, m_stored.Number[1]},
        {m_ui->cmbNumber3, m_stored.Number[2]},
        {m_ui->cmbNumber4, m_stored.Number[3]},
        {m_ui->cmbNumber5, m_stored.Number[4]},
        {m_ui->cmbPicture, m_stored.Picture},
    }};
}

void frmDataConnection::load(bool databaseIsSource)
{
    TranslateForm(*this);
    SetTahomaFont(this);
    trapErrors(QString(), [&] {
        m_stored = ContactTableMapping::read();
        for (QLineEdit* box : {m_ui->txtCaptionFirstName, m_ui->txtCaptionLastName, m_ui->txtCaptionExtrainfo,
                               m_ui->txtCaptionNumber1, m_ui->txtCaptionNumber2, m_ui->txtCaptionNumber3,
                               m_ui->txtCaptionNumber4, m_ui->txtCaptionNumber5}) {
            // The setting of a caption box: its name without "txt", "Extrainfo" spelled as stored.
            QString name = box->objectName().mid(3);
            name.replace(QStringLiteral("Extrainfo"), QStringLiteral("ExtraInfo"));
            box->setText(userText(dataSection, name, box->text()));
        }
        // The box shows the string with its password masked; m_connectString keeps the full text
        // that is used to connect.
        setConnectionText(m_stored.ConnectString);
        // The shared connection is reopened only when the stored string differs from the one it
        // has.
        if (m_connectString != m_contacts.ConnectionString()) {
            m_contacts.Close();
            m_contacts.setConnectionString(m_connectString);
            m_contacts.Open();
        }
        // No text is no database yet: nothing to open, nothing to report.
        if (databaseIsSource && m_contacts.State() != DatabaseConnection::adStateOpen && !m_connectString.isEmpty()) {
            m_contacts.setConnectionString(m_connectString);
            m_contacts.Open();
        }
        // With no open connection, the table and column lists stay in their form state.
        if (m_contacts.State() == DatabaseConnection::adStateOpen) {
            m_ui->cmbDBTable->setEnabled(true);
            fillTableList();
        }
    });
}

void frmDataConnection::setConnectionText(const QString& text)
{
    m_connectString = text;
    m_ui->txtConnectString->setText(maskConnectionPassword(text));
}

void frmDataConnection::fillTableList()
{
    {
        // The blocker keeps clear, addItems and setCurrentIndex from running cmbDBTable_Click on
        // each change; it runs once afterwards. If the stored table is missing, the first table is
        // chosen; with no tables the index stays at -1.
        const QSignalBlocker blocker(m_ui->cmbDBTable);
        m_ui->cmbDBTable->clear();
        if (m_contacts.State() == DatabaseConnection::adStateOpen)
            m_ui->cmbDBTable->addItems(listTablesAndViews(m_contacts.database()));
        m_ui->cmbDBTable->setCurrentIndex(-1);
        if (!selectExactly(m_ui->cmbDBTable, m_stored.DBTable) && m_ui->cmbDBTable->count() > 0)
            m_ui->cmbDBTable->setCurrentIndex(0);
    }
    cmbDBTable_Click();
}

void frmDataConnection::cmbDBTable_Click()
{
    // Names go into SQL only checked and quoted, so a blank in a table name does no harm.
    const QString table = m_ui->cmbDBTable->currentText();
    // With no table or a closed connection the column list is empty, so each list holds only
    // "(none)".
    const QStringList columns = table.isEmpty() || m_contacts.State() != DatabaseConnection::adStateOpen
        ? QStringList()
        : listColumns(m_contacts.database(), table);
    for (const ColumnList& entry : columnLists()) {
        entry.list->clear();
        entry.list->addItem(translated(QStringLiteral("(none)")));
        entry.list->addItems(columns);
        // The stored column is preselected when the table has one of exactly that name, otherwise
        // "(none)". After switching tables, columns with the stored names are still picked.
        if (!selectExactly(entry.list, entry.stored))
            entry.list->setCurrentIndex(0);
        // Turns the lists back on after the wizard disabled them.
        entry.list->setEnabled(true);
    }
}

void frmDataConnection::enableLists(bool enabled)
{
    m_ui->cmbDBTable->setEnabled(enabled);
    for (const ColumnList& entry : columnLists())
        entry.list->setEnabled(enabled);
}

void frmDataConnection::btnConnectStringWizard_Click()
{
    trapErrors(QString(), [&] {
        // The builder is given the current full string, and its result is taken as the new string.
        // The lists stay disabled until the table list is refilled.
        const QString text = m_buildConnectionString(m_connectString, this);
        enableLists(false);
        setConnectionText(text);
        m_contacts.Close();
        m_contacts.setConnectionString(text);
        m_contacts.Open();
        m_ui->cmbDBTable->setEnabled(true);
        fillTableList();
    });
}

void frmDataConnection::btnDefaultCaptions_Click()
{
    if (MsgBox(translated(QStringLiteral("Set all fields to their default caption and value?")), vbYesNo | vbQuestion) != vbYes)
        return;
    m_ui->txtCaptionFirstName->setText(translated(QStringLiteral("First Name")));
    m_ui->txtCaptionLastName->setText(translated(QStringLiteral("Last Name")));
    m_ui->txtCaptionExtrainfo->setText(translated(QStringLiteral("Extra info")));
    QLineEdit* numberCaptions[] = {m_ui->txtCaptionNumber1, m_ui->txtCaptionNumber2, m_ui->txtCaptionNumber3,
                                   m_ui->txtCaptionNumber4, m_ui->txtCaptionNumber5};
    // Gives captions "Number 1" to "Number 5": the translated "Number " followed by the digit.
    for (int i = 0; i < 5; ++i)
        numberCaptions[i]->setText(translated(QStringLiteral("Number ") + QString::number(i + 1)));
    // defaults[i] goes to columnLists()[i], so "ContactGUID" to the key list and "Picture" to the
    // picture list. A list whose table lacks that column keeps its current choice.
    const std::array<const char*, 10> defaults = {"ContactGUID", "FirstName", "LastName", "Company", "TelPrivate",
                                                  "TelCompany", "Mobile", "Fax", "VoIP", "Picture"};
    const auto lists = columnLists();
    for (size_t i = 0; i < lists.size(); ++i)
        selectExactly(lists[i].list, QString::fromLatin1(defaults[i]));
}

void frmDataConnection::btnTest_Click()
{
    trapErrors(QString(), [&] {
        // The test uses a connection of its own built from the current string and leaves the
        // shared one as it is.
        DatabaseConnection test;
        test.setConnectionString(m_connectString);
        test.Open();
        const QSqlDatabase db = test.database();
        const CheckedTable table(db, m_ui->cmbDBTable->currentText());
        QStringList columns;
        for (const ColumnList& entry : columnLists()) {
            // Only mapped columns are selected, each quoted by the checked table.
            if (entry.list->currentIndex() > 0)
                columns.append(table.quotedColumn(entry.list->currentText()));
        }
        // A driver's message may quote the password.
        const QString secret = parseConnectionForm(m_connectString).password;
        QSqlQuery query(db);
        // With no column mapped the statement is refused by the database itself.
        if (!query.exec(QStringLiteral("SELECT ") + columns.join(u',') + QStringLiteral(" FROM ") + table.quotedName()))
            throwSqlError(query.lastError(), secret);
        // Ends the first result before the same query object runs the count.
        query.finish();
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table.quotedName()))
            throwSqlError(query.lastError(), secret);
        // The found count is shown only when the count row is read.
        if (query.next())
            MsgBox(translated(QStringLiteral("Found %s contacts"), {query.value(0).toString()}), vbOKOnly | vbInformation);
    });
}

void frmDataConnection::btnSave_Click()
{
    const auto atNone = [](const QComboBox* list) { return list->currentIndex() == 0; };
    QString refusal;
    // The checks run in order and the first failure is reported. For example, with no key chosen
    // that refusal shows, even if no number is mapped either.
    if (atNone(m_ui->cmbPrimKey))
        refusal = QStringLiteral("Please select the primary key of the table");
    else if (atNone(m_ui->cmbFirstName) && atNone(m_ui->cmbLastName))
        refusal = QStringLiteral("Please select at least a firstname or lastname");
    else if (atNone(m_ui->cmbNumber1) && atNone(m_ui->cmbNumber2) && atNone(m_ui->cmbNumber3)
             && atNone(m_ui->cmbNumber4) && atNone(m_ui->cmbNumber5))
        refusal = QStringLiteral("Please select at least one field for a number");
    if (!refusal.isEmpty()) {
        // The dialog stays open, so the user can fix the choice.
        RaiseError(translated(refusal));
        return;
    }
    trapErrors(QString(), [&] {
        // An unmapped list is stored as an empty column name.
        const auto column = [](const QComboBox* list) { return list->currentIndex() > 0 ? list->currentText() : QString(); };
        ContactTableMapping mapping;
        mapping.ConnectString = m_connectString;
        mapping.DBTable = m_ui->cmbDBTable->currentText();
        mapping.PrimKey = column(m_ui->cmbPrimKey);
        mapping.FirstName = column(m_ui->cmbFirstName);
        mapping.LastName = column(m_ui->cmbLastName);
        mapping.ExtraField = column(m_ui->cmbExtraField);
        mapping.Picture = column(m_ui->cmbPicture);
        const QComboBox* numbers[] = {m_ui->cmbNumber1, m_ui->cmbNumber2, m_ui->cmbNumber3, m_ui->cmbNumber4, m_ui->cmbNumber5};
        const QLineEdit* numberCaptions[] = {m_ui->txtCaptionNumber1, m_ui->txtCaptionNumber2, m_ui->txtCaptionNumber3,
                                             m_ui->txtCaptionNumber4, m_ui->txtCaptionNumber5};
        for (int i = 0; i < ContactTableMapping::NumberCount; ++i) {
            mapping.Number[i] = column(numbers[i]);
            mapping.CaptionNumber[i] = numberCaptions[i]->text();
        }
        mapping.CaptionFirstName = m_ui->txtCaptionFirstName->text();
        mapping.CaptionLastName = m_ui->txtCaptionLastName->text();
        mapping.CaptionExtraInfo = m_ui->txtCaptionExtrainfo->text();
        // accept follows save in the same lambda, so a save that throws leaves the dialog open.
        mapping.save();
        accept();
    });
}

bool frmDataConnection::SetConnection()
{
    // True only after a successful save; Cancel and the close button give false.
    return exec() == Accepted;
}

void frmDataConnection::done(int result)
{
    // Runs for every close path, so the contacts connection is closed whichever way the dialog
    // ends.
    m_contacts.Close();
    QDialog::done(result);
}

} // namespace kestrin
