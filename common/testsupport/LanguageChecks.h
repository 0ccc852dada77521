#pragma once

// What the language tests of every program look at on a window shown in one language: texts
// left in the native language or missing from the language file, Qt's own English texts (box
// buttons, file dialogs), an access key used twice, a caption cut off; and a picture of each
// window per language.

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QDialog;
class QMenu;
class QWidget;

namespace kestrin {
class LocVesk;
class MessageBoxBackend;
}

namespace kestrin::testing {

// The languages of the language menu besides the native one, by their column names.
const QStringList& menuLanguages();

// A data function's rows: the column "language", a row per language of the language menu.
void addLanguageRows();

// The shipped language database of the build tree.
QString shippedLanguageDatabase();

// Opens the shipped language database in the column on loc as the programs do; false with
// loc.sErrDescription() saying why.
bool openShippedLanguage(LocVesk& loc, const QString& column);

// The faults a user would see on windows shown in one language, gathered window by window.
class LanguageInspection {
public:
    explicit LanguageInspection(QString language);

    // Texts not to report: data a window shows (a caller's name).
    void allow(const QStringList& texts) { m_allowed += texts; }

    // Every caption, title, tool tip, tab, item and menu text of the window: Qt's own English
    // text where the language file translates it, a phrase of the language file left native, or
    // a text the file lacks (but allowed ones, the program's own name and title, and texts
    // without letters); and access keys used twice within a menu or among what one Alt key
    // reaches (menu bar, the window's own controls, the page shown).
    void checkTexts(QWidget& window, const QString& name);
    // The same for a box, or a file dialog or input box of Qt, as a program shows it (what a
    // dialog's lists show, folders and the program's file kinds, is data), and its picture.
    void checkDialog(QDialog& dialog, const QString& name);
    // Shown captions of the area (a window, one page of it, a tab bar) narrower than their text.
    void checkFit(QWidget& area, const QString& where);
    // Keeps a picture of the widget as screenshots/<language>_<name>.png beside the test
    // program; on a real display as xvfb-<language>_<name>.png, showing what the screen shows of
    // a shown window. False when it could not be saved.
    bool keepPicture(QWidget& widget, const QString& name);
    // The same for each menu of the window, as <name>_<menu>: the menus of its menu bar, its
    // pop-up menus. False when one could not be saved.
    bool keepMenuPictures(QWidget& window, const QString& name);

    const QStringList& faults() const { return m_faults; }
    QString report() const { return m_faults.join(u'\n'); }

private:
    enum class Verdict { Translated, QtEnglish, LeftNative, NotInFile };
    Verdict verdict(const QString& text) const;
    bool isQtText(QStringView text) const;
    bool isComposedByQt(const QString& text, const QString& prefix) const;
    bool isQtEnglish(const QString& text) const;
    void addFault(const QString& fault);

    struct Pattern {
        QRegularExpression native;
        QRegularExpression translated;
    };

    QString m_language;
    QHash<QString, QString> m_translations; // native phrase -> its translation, marks converted
    QSet<QString> m_translatedTexts;
    QList<Pattern> m_patterns; // the phrases holding "%s"
    QStringList m_qtEnglish;   // Qt's own texts, as Qt writes them
    QStringList m_allowed;
    QStringList m_faults;
};

// Shows the programs' real boxes while it lives, in place of the test's recording ones.
class RealMessageBoxes {
public:
    RealMessageBoxes();
    ~RealMessageBoxes();
    RealMessageBoxes(const RealMessageBoxes&) = delete;
    RealMessageBoxes& operator=(const RealMessageBoxes&) = delete;

private:
    std::shared_ptr<MessageBoxBackend> m_previous;
};

// Runs open, which shows a modal dialog and waits for it; hands the dialog to look as soon as it
// is shown, then closes it with Escape. False when no dialog came up.
bool lookAtModalDialog(const std::function<void()>& open, const std::function<void(QDialog&)>& look);

// Right-clicks the widget as a user does; hands the menu it brings up to look, then closes it.
// False when no menu came up.
bool lookAtContextMenu(QWidget& widget, const std::function<void(QMenu&)>& look);

// The captions of a dialog's buttons (a box's), sorted.
QStringList buttonCaptions(QDialog& dialog);

// Opens each language of the language menu on loc as a program's start does and shows the
// program's windows in it (show looks at them); the faults of all languages.
QStringList inspectEachStartLanguage(LocVesk& loc, const std::function<void(LanguageInspection&)>& show);

} // namespace kestrin::testing
