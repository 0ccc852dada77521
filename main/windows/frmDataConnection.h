#pragma once

#include "main/lookup/ContactTableMapping.h"

#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QComboBox;

namespace Ui {
class frmDataConnection;
}

namespace kestrin {

class DatabaseConnection;

// "Dataconnection": points the database contact source at a table of any database, maps its
// columns to the contact fields, names the captions and saves all of it to section "Data".
// Works on the contact source's connection while open and closes it when it goes.
class frmDataConnection : public QDialog {
    Q_OBJECT
public:
    // contactsConnection: the contact source's connection; databaseIsSource: the main window's
    // contact source is the database, so the connection is opened even on an unchanged text.
    frmDataConnection(DatabaseConnection& contactsConnection, bool databaseIsSource, QWidget* owner);
    ~frmDataConnection() override;

    // Shows the dialog modally; true after a successful save.
    bool SetConnection();

    // How the connection text is edited; BuildConnectionString by default.
    void setConnectionBuilder(std::function<QString(const QString& text, QWidget* owner)> builder)
    {
        m_buildConnectionString = std::move(builder);
    }

    // Every way of closing ends here.
    void done(int result) override;

private:
    struct ColumnList {
        QComboBox* list;
        QString stored; // the column it selects at each table change
    };

    void load(bool databaseIsSource);
    void fillTableList();
    void cmbDBTable_Click();
    void btnConnectStringWizard_Click();
    void btnDefaultCaptions_Click();
    void btnTest_Click();
    void btnSave_Click();
    void setConnectionText(const QString& text);
    void enableLists(bool enabled);
    // The lists in the order key, first name, last name, extra information, numbers, picture.
    std::array<ColumnList, 10> columnLists() const;

    std::unique_ptr<Ui::frmDataConnection> m_ui;
    DatabaseConnection& m_contacts;
    // Section "Data" as the dialog found it.
    ContactTableMapping m_stored;
    // The text the box shows masked.
    QString m_connectString;
    std::function<QString(const QString&, QWidget*)> m_buildConnectionString;
};

} // namespace kestrin
