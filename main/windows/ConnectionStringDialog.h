#pragma once

#include "platform/database/ConnectionForm.h"

#include <QDialog>

#include <memory>

namespace Ui {
class ConnectionStringDialog;
}

namespace kestrin {

// Edits a connection text field by field in one of the forms the database layer opens: an
// SQLite file, a PostgreSQL server, an ODBC data source, or the raw text. Passwords show masked.
class ConnectionStringDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConnectionStringDialog(QWidget* owner);
    ~ConnectionStringDialog() override;

    // Splits the text into the fields of its form; a text no form holds opens as raw text.
    void setConnectionString(const QString& text);
    // The text the fields give now.
    QString connectionString() const;

private:
    ConnectionForm form() const;
    void btnBrowse_Click();
    void btnTest_Click();

    std::unique_ptr<Ui::ConnectionStringDialog> m_ui;
    // The raw text as given: its box shows it with the password masked, and an unedited box
    // gives this text back.
    QString m_rawText;
};

// Lets the user build a connection text in a ConnectionStringDialog starting from text. When the
// user cancels: text unchanged, or "" when text was blank.
QString BuildConnectionString(const QString& text, QWidget* owner);

} // namespace kestrin
