/*
 * A translator that answers only for the Qt texts listed in qtTexts, in the language of the
 * installed localization. translate builds a key from context and English text, checks it against
 * the set of known keys and, on the UI thread, first renews its copy of the phrases when the
 * localization, its state stamp or its width test has changed since the last copy. Lookups then
 * read that copy under a read lock and fall back to Qt's English when no phrase is there. Texts
 * not listed get a null answer, so Qt goes on to its other translators or its source text.
 */
#include "QtTextTranslator.h"

#include "common/LocVesk.h"

#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QThread>

namespace kestrin {

namespace {

struct QtText {
    const char* context;
    const char* english;
};

// Qt's texts on the boxes, file dialogs, input boxes and menus the programs show, by the Qt class
// that asks for them. Shortcut texts ("Alt+Left") are left out: Qt reads them back as keys.
constexpr QtText qtTexts[] = {
    {"QPlatformTheme", "OK"},
    {"QPlatformTheme", "Cancel"},
    {"QPlatformTheme", "&Yes"},
    {"QPlatformTheme", "&No"},
    {"QPlatformTheme", "Abort"},
    {"QPlatformTheme", "Retry"},
    {"QPlatformTheme", "Ignore"},
    {"QPlatformTheme", "Open"},
    {"QPlatformTheme", "Save"},
    // GNOME, Xfce, MATE, Cinnamon, Unity and LXDE: the GNOME theme's own captions, the others
    // as above.
    {"QGnomeTheme", "&OK"},
    {"QGnomeTheme", "&Cancel"},
    {"QGnomeTheme", "&Save"},
    {"QGnomeTheme", "&Close"},
    {"QGnomeTheme", "Close without Saving"},
    {"QMessageBox", "Show Details..."},
    {"QMessageBox", "Hide Details..."},
    {"QFileDialog", "Look in:"},
    {"QFileDialog", "File &name:"},
    {"QFileDialog", "Files of type:"},
    {"QFileDialog", "Directory:"},
    {"QFileDialog", "&Open"},
    {"QFileDialog", "&Save"},
    {"QFileDialog", "&Choose"},
    {"QFileDialog", "Open"},
    {"QFileDialog", "Save As"},
    {"QFileDialog", "Find Directory"},
    {"QFileDialog", "Back"},
    {"QFileDialog", "Forward"},
    {"QFileDialog", "Parent Directory"},
    {"QFileDialog", "Create New Folder"},
    {"QFileDialog", "List View"},
    {"QFileDialog", "Detail View"},
    {"QFileDialog", "Go back"},
    {"QFileDialog", "Go forward"},
    {"QFileDialog", "Go to the parent directory"},
    {"QFileDialog", "Create a New Folder"},
    {"QFileDialog", "Change to list view mode"},
    {"QFileDialog", "Change to detail view mode"},
    {"QFileDialog", "Sidebar"},
    {"QFileDialog", "List of places and bookmarks"},
    {"QFileDialog", "Files"},
    {"QFileDialog", "&Rename"},
    {"QFileDialog", "&Delete"},
    {"QFileDialog", "Show &hidden files"},
    {"QFileDialog", "&New Folder"},
    {"QFileDialog", "New Folder"},
    {"QFileDialog", "Show "}, // followed by a column's name
    {"QFileDialog", "Remove"},
    {"QFileDialog", "Recent Places"},
    {"QFileDialog", "All Files (*)"},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?"},
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given."},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given."},
    {"QFileDialog", "'%1' is write protected.\nDo you want to delete it anyway?"},
    {"QFileDialog", "Are you sure you want to delete '%1'?"},
    {"QFileDialog", "Could not delete directory."},
    {"QFileSystemModel", "Name"},
    {"QFileSystemModel", "Size"},
    {"QFileSystemModel", "Type"},
    {"QFileSystemModel", "Date Modified"},
    {"QFileSystemModel", "Computer"},
    {"QAbstractFileIconProvider", "Folder"},
    {"QAbstractFileIconProvider", "Drive"},
    {"QLineEdit", "&Undo"},
    {"QLineEdit", "&Redo"},
    {"QLineEdit", "Cu&t"},
    {"QLineEdit", "&Copy"},
    {"QLineEdit", "&Paste"},
    {"QLineEdit", "Delete"},
    {"QLineEdit", "Select All"},
    // A text box's menu (a plain text edit's among them).
    {"QWidgetTextControl", "&Undo"},
    {"QWidgetTextControl", "&Redo"},
    {"QWidgetTextControl", "Cu&t"},
    {"QWidgetTextControl", "&Copy"},
    {"QWidgetTextControl", "&Paste"},
    {"QWidgetTextControl", "Delete"},
    {"QWidgetTextControl", "Select All"},
    // A scroll bar's menu.
    {"QScrollBar", "Scroll here"},
    {"QScrollBar", "Top"},
    {"QScrollBar", "Bottom"},
    {"QScrollBar", "Page up"},
    {"QScrollBar", "Page down"},
    {"QScrollBar", "Scroll up"},
    {"QScrollBar", "Scroll down"},
    {"QScrollBar", "Left edge"},
    {"QScrollBar", "Right edge"},
    {"QScrollBar", "Page left"},
    {"QScrollBar", "Page right"},
    {"QScrollBar", "Scroll left"},
    {"QScrollBar", "Scroll right"},
};

QString keyOf(const char* context, const char* english)
{
    // The unit separator is a control character none of these texts contain, so "A" with "BC" and
    // "AB" with "C" give different keys.
    return QLatin1String(context) + u'\x1f' + QString::fromUtf8(english);
}

// Qt's English text of each key.
const QHash<QString, QString>& englishOfKey()
{
    // A function-local static is built once even when the first question comes from a worker
    // thread.
    static const QHash<QString, QString> texts = [] {
        QHash<QString, QString> all;
        for (const QtText& text : qtTexts)
            all.insert(keyOf(text.context, text.english), QString::fromUtf8(text.english));
        return all;
    }();
    return texts;
}

bool onUiThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    // Without an application object no thread counts as the UI thread, and the copy is never
    // renewed.
    return application && QThread::currentThread() == application->thread();
}

} // namespace

QString QtTextTranslator::translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                                    int /*n*/) const
{
    // A null context or text gets no translation.
    if (!context || !sourceText)
        return {};
    const QString key = keyOf(context, sourceText);
    const auto english = englishOfKey().constFind(key);
    if (english == englishOfKey().cend())
        return {};
    // Only the UI thread renews the copy; questions from other threads read the last copy taken.
    if (onUiThread())
        takePhrasesIfChanged();
    // The read lock pairs with the write lock under which a new copy is swapped in.
    const QReadLocker lock(&m_lock);
    // Qt's English stands against any other translation of it loaded in the process: the
    // language menu decides.
    return m_translations.value(key, *english);
}

QStringList QtTextTranslator::englishTexts()
{
    QStringList texts;
    for (const QtText& text : qtTexts)
        texts.append(QString::fromUtf8(text.english));
    // The same English under several contexts, such as "&Undo" for QLineEdit and
    // QWidgetTextControl, is listed once.
    texts.removeDuplicates();
    return texts;
}

QString QtTextTranslator::phraseOf(const QString& englishText)
{
    // "%1 already exists.\nDo you want to replace it?" becomes "%1 already exists.{\n}Do you want
    // to replace it?".
    return QString(englishText).replace(u'\n', QLatin1String("{\\n}"));
}

void QtTextTranslator::takePhrasesIfChanged() const
{
    // Without a localization the stamp is 0 and the width test off, and the copy below stays
    // empty.
    LocVesk* loc = installedLocVesk();
    const quint64 state = loc ? loc->stateStamp() : 0;
    const bool widthTest = loc && loc->bTestStrWidth;
    // A box the localization shows while it is read (debug mode) keeps the texts taken before.
    if (m_taking || (m_taken && loc == m_source && state == m_sourceState && widthTest == m_sourceWidthTest))
        return;
    // Set for the duration of the copy and reset on return, so a translate call from a box shown
    // during getTranslation returns early and uses the old copy instead of starting another one.
    const QScopedValueRollback taking(m_taking, true);
    // The new copy is built outside the lock, so other threads keep reading the old one during the
    // lookups; with no localization it stays empty and every text falls back to English.
    QHash<QString, QString> translations;
    if (loc) {
        for (auto text = englishOfKey().cbegin(); text != englishOfKey().cend(); ++text)
            translations.insert(text.key(), loc->getTranslation(phraseOf(text.value())));
    }
    const QWriteLocker lock(&m_lock);
    // The swap is the only step done under the write lock.
    m_translations.swap(translations);
    m_source = loc;
    m_sourceState = state;
    m_sourceWidthTest = widthTest;
    m_taken = true;
}

void installQtTextTranslation()
{
    QCoreApplication* application = QCoreApplication::instance();
    const QString name = QStringLiteral("kestrinQtTexts");
    // A translator already installed under this name ends the call, so repeated calls install one
    // translator per application.
    if (!application || application->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly))
        return;
    // Parented to the application, so it is deleted along with it.
    auto* translator = new QtTextTranslator(application);
    translator->setObjectName(name);
    // Installed last, it is asked first.
    QCoreApplication::installTranslator(translator);
}

} // namespace kestrin
