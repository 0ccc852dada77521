/*
 * Builds the checkable language submenu and the hidden "Export texts" entry, and keeps the check
 * mark on one language column. A menu click goes through MainForm::ChangeLanguage. Any change the
 * form's LanguageSwitch reports retranslates the open windows, then refreshes self-composed texts,
 * grid captions and the status. Export writes the main window's texts first, then those of each
 * program window marked inTextExport, all through one file dialog.
 */
#include "LanguageMenu.h"

#include "FollowLanguage.h"
#include "MainWindow.h"
#include "ProgramWindows.h"

#include "common/Component.h"
#include "common/LocVesk.h"
#include "common/MessageBox.h"
#include "common/Settings.h"
#include "common/gui/TranslateForm.h"
#include "main/engine/MainForm.h"
#include "main/engine/MainFormView.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>

namespace kestrin {

// The column is what ChangeLanguage receives and what the check marks compare. An entry's index
// here equals its index in m_items, which showCheckMarks relies on.
const std::array<LanguageMenu::Language, 7> LanguageMenu::languages{{
    {"mnuSetLangEnglish", "&english", "Native"},
    {"mnuSetLangDutch", "&dutch", "Dutch"},
    {"mnuSetLangFrench", "&french", "French"},
    {"mnuSetLangGerman", "&german", "German"},
    {"mnuSetLangNorwegian", "&norwegian", "Norwegian"},
    {"mnuSetLangSwedish", "&swedish", "Swedish"},
    {"mnuSetLangSpanish", "&spanish", "Spanish"},
}};

LanguageMenu::LanguageMenu(MainForm& form, MainWindow& window, QMenu& mnuFile, QMenu& mnuOptions)
    : QObject(&window)
    , m_form(form)
    , m_window(window)
{
    auto* mnuLanguage = new QMenu(QStringLiteral("&Language"), &mnuOptions);
    mnuLanguage->setObjectName(QStringLiteral("mnuLanguage"));
    for (const Language& language : languages) {
        QAction* item = mnuLanguage->addAction(QString::fromLatin1(language.caption));
        item->setObjectName(QString::fromLatin1(language.item));
        item->setCheckable(true);
        const QString column = QString::fromLatin1(language.column);
        connect(item, &QAction::triggered, this, [this, column] { setLanguage(column); });
        m_items.append(item);
    }
    const QList<QAction*> options = mnuOptions.actions();
    // options.value(0) is null for an empty menu, and insertMenu then appends. Otherwise the
    // submenu goes before the first action.
    mnuOptions.insertMenu(options.value(0), mnuLanguage);

    m_mnuExportTexts = new QAction(QStringLiteral("Export texts"), &mnuFile);
    m_mnuExportTexts->setObjectName(QStringLiteral("mnuExportTexts"));
    m_mnuExportTexts->setVisible(false);
    connect(m_mnuExportTexts, &QAction::triggered, this, &LanguageMenu::mnuExportTexts_Click);
    const QList<QAction*> file = mnuFile.actions();
    mnuFile.insertAction(file.value(0), m_mnuExportTexts);

    // This runs for every change the switch reports, including ones not started from this menu. It
    // does not move the check marks; checkLanguageMenu does that.
    connect(&form.languageSwitch(), &LanguageSwitch::languageChanged, this, [engine = &form] {
        if (LocVesk* loc = installedLocVesk())
            RetranslateOpenWindows(*loc);
        // Then the texts the windows compose themselves.
        announceLanguageChange();
        if (MainFormView* view = engine->view())
            view->translateGridCaptions();
        engine->RefreshShowStatus();
    });
}

void LanguageMenu::checkLanguageMenu(const QString& column)
{
    m_checkedColumn = column;
    showCheckMarks();
}

void LanguageMenu::showExportTextsMenu(bool visible)
{
    m_mnuExportTexts->setVisible(visible);
}

void LanguageMenu::setLanguage(const QString& column)
{
    // When the language cannot be opened, m_checkedColumn keeps the old column, so the mark goes
    // back to the previous entry.
    if (m_form.ChangeLanguage(column))
        m_checkedColumn = column;
    showCheckMarks(); // the click itself toggled the entry
}

void LanguageMenu::showCheckMarks()
{
    // The comparison is exact, case included. A column spelt "native", for example, leaves every
    // entry unchecked.
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_items[i]->setChecked(QString::fromLatin1(languages[i].column) == m_checkedColumn);
}

void LanguageMenu::mnuExportTexts_Click()
{
    // An unset LanguageColumn reads as "Native" and passes.
    if (userText(QString(), QStringLiteral("LanguageColumn"), QStringLiteral("Native")) != QLatin1String("Native")) {
        MsgBox(translated(QStringLiteral("Please switch to native language first")), vbOKOnly);
        return;
    }
    LocVesk* loc = installedLocVesk();
    if (!loc)
        return;
    // Not a child of the window: its own texts are no texts of the window to export.
    QFileDialog dlgExportStrings;
    dlgExportStrings.setObjectName(QStringLiteral("dlgExportStrings"));
    // Every page's texts, shown yet or not.
    m_window.buildAllPages();
    // The program windows reuse this dialog, so their texts go to the file picked here.
    if (!ExportTexts(m_window, dlgExportStrings, true, *loc))
        return; // the others would go to no file, or fail as the main window's did
    for (const ProgramWindow& entry : programWindows()) {
        if (!entry.inTextExport)
            continue;
        // Each window is built only for the export and is destroyed by the unique_ptr at the end
        // of its iteration.
        const std::unique_ptr<QWidget> window = entry.build(m_form);
        // The used marks of the whole run stay: each phrase marked is on one of its windows.
        ExportTexts(*window, dlgExportStrings, false, *loc, true);
    }
}

} // namespace kestrin
