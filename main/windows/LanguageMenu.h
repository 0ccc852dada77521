#pragma once

#include <QObject>
#include <QString>

#include <array>

class QAction;
class QMenu;

namespace kestrin {

class MainForm;
class MainWindow;

// The main window's language menu ("&Language" of "&Options") and "Export texts" of "&File".
class LanguageMenu : public QObject {
    Q_OBJECT
public:
    struct Language {
        const char* item;    // object name of its menu entry
        const char* caption; // native caption
        const char* column;  // language column of the language database
    };
    // In menu order.
    static const std::array<Language, 7> languages;

    // Puts "&Language" first into mnuOptions and "Export texts" first into mnuFile.
    LanguageMenu(MainForm& form, MainWindow& window, QMenu& mnuFile, QMenu& mnuOptions);

    // The entry of this column (exact case) alone carries the check mark.
    void checkLanguageMenu(const QString& column);
    void showExportTextsMenu(bool visible);
    // A click on the entry of column: the mark moves only when the language could be opened.
    void setLanguage(const QString& column);
    // Exports the texts of the main window into the database file the user picks, then those of
    // the other exported windows into the same file. Refused unless LanguageColumn is "Native";
    // stops when the main window's export did not happen (declined, cancelled or failed).
    void mnuExportTexts_Click();

private:
    void showCheckMarks();

    MainForm& m_form;
    MainWindow& m_window;
    QAction* m_mnuExportTexts;
    QList<QAction*> m_items;
    QString m_checkedColumn;
};

} // namespace kestrin
