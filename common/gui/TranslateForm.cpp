/*
 * Walks a window's object tree and either rewrites its visible texts through a LocVesk or exports
 * them into a language database. Each text is reached as a TextSlot, a read and write pair made by
 * the slot builders for captions, tool tips, font families, list items, tab texts and headers.
 * Translation and export both start from nativeText, which compares what a slot shows with a pair
 * stored as a dynamic property on the owning object. controlsOf fixes the walk order. Each control
 * first gets its list texts and then, unless it is a file dialog, its named properties.
 */
#include "TranslateForm.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/LocVesk.h"
#include "common/MessageBox.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

namespace kestrin {

namespace {

// Set on every window TranslateForm has walked, so that a language switch finds them again.
constexpr auto translatedWindowMark = "kestrinTranslatedWindow";

// One text of an object that can be read and written back. owner and key name the dynamic
// property under which the text's native form is remembered.
struct TextSlot {
    // Empty in a slot built by {} for an object without that text; translateSlot and exportSlot
    // test it before any other use.
    std::function<QString()> read;
    std::function<void(const QString&)> write;
    // The object whose dynamic property keeps the native text. For list items and headers this is
    // the list control, not the item.
    QObject* owner = nullptr;
    QByteArray key;
};

// nativeKey("item", 3) gives "kestrinNative.item3". The default index -1 adds no number, so there
// is one key per property and one per list position.
QByteArray nativeKey(const char* text, int index = -1)
{
    QByteArray key = QByteArrayLiteral("kestrinNative.") + text;
    if (index >= 0)
        key += QByteArray::number(index);
    return key;
}

// Texts that Qt shows go through one line-break rule: Qt breaks no line at a lone CR.
template <class Setter>
std::function<void(const QString&)> onScreen(Setter setter)
{
    // Only the written text is converted. translateSlot reads the shown text back afterwards, so
    // later passes compare against the converted form.
    return [setter](const QString& text) { setter(screenLineBreaks(text)); };
}

// An action without a tool tip of its own reports its text as tool tip; that is no text to
// translate or export.
QString ownToolTip(const QAction* action)
{
    QString derived = action->text();
    derived.remove(QStringLiteral("..."));
    // Removing at i moves the next character into place i, and the loop then steps past it:
    // "&&Save" becomes "&Save" and "&File" becomes "File".
    for (qsizetype i = 0; i < derived.size(); ++i) {
        if (derived.at(i) == u'&')
            derived.remove(i, 1);
    }
    const QString toolTip = action->toolTip();
    // A match means the action has no tool tip of its own, and the empty result makes
    // translateSlot skip it.
    return toolTip == derived.trimmed() ? QString() : toolTip;
}

TextSlot toolTipSlot(QObject* object)
{
    const QByteArray key = nativeKey("toolTip");
    // Actions are tried before widgets; any other object gets an empty slot.
    if (auto* action = qobject_cast<QAction*>(object))
        return {[action] { return ownToolTip(action); }, onScreen([action](const QString& t) { action->setToolTip(t); }), object, key};
    if (auto* widget = qobject_cast<QWidget*>(object))
        return {[widget] { return widget->toolTip(); }, onScreen([widget](const QString& t) { widget->setToolTip(t); }), object, key};
    return {};
}

TextSlot captionSlot(QObject* object)
{
    const QByteArray key = nativeKey("caption");
    // Order matters where classes overlap: menus, group boxes, buttons and labels are tried before
    // the window title. A separator action has no caption.
    if (auto* action = qobject_cast<QAction*>(object)) {
        if (action->isSeparator())
            return {};
        return {[action] { return action->text(); }, onScreen([action](const QString& t) { action->setText(t); }), object, key};
    }
    if (auto* menu = qobject_cast<QMenu*>(object))
        return {[menu] { return menu->title(); }, onScreen([menu](const QString& t) { menu->setTitle(t); }), object, key};
    if (auto* group = qobject_cast<QGroupBox*>(object))
        return {[group] { return group->title(); }, onScreen([group](const QString& t) { group->setTitle(t); }), object, key};
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        return {[button] { return button->text(); }, onScreen([button](const QString& t) { button->setText(t); }), object, key};
    if (auto* label = qobject_cast<QLabel*>(object))
        return {[label] { return label->text(); }, onScreen([label](const QString& t) { label->setText(t); }), object, key};
    auto* widget = qobject_cast<QWidget*>(object);
    // A docked dock widget is no window, yet its title is shown. The window titles of other child
    // widgets are left alone.
    if (widget && (widget->isWindow() || qobject_cast<QDockWidget*>(widget)))
        return {[widget] { return widget->windowTitle(); }, onScreen([widget](const QString& t) { widget->setWindowTitle(t); }),
                object, key};
    return {};
}

TextSlot fontSlot(QObject* object)
{
    const QByteArray key = nativeKey("font");
    // Only the family changes; the size, weight and style of the current font stay.
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        return {[widget] { return widget->font().family(); },
                [widget](const QString& family) {
                    QFont font = widget->font();
                    font.setFamily(family);
                    widget->setFont(font);
                },
                object, key};
    }
    if (auto* action = qobject_cast<QAction*>(object)) {
        return {[action] { return action->font().family(); },
                [action](const QString& family) {
                    QFont font = action->font();
                    font.setFamily(family);
                    action->setFont(font);
                },
                object, key};
    }
    return {};
}

// The property of an object that a name of the property list stands for; a slot without
// functions when the object has none.
TextSlot propertySlot(QObject* object, const QString& name)
{
    // Names match case-insensitively, so "Caption" and "CAPTION" both give the caption slot. FONT
    // and FONT.NAME share one slot and one key, so listing both translates twice from the same
    // remembered native form.
    const QString upper = name.toUpper();
    if (upper == QLatin1String("CAPTION"))
        return captionSlot(object);
    if (upper == QLatin1String("TOOLTIPTEXT"))
        return toolTipSlot(object);
    if (upper == QLatin1String("FONT") || upper == QLatin1String("FONT.NAME"))
        return fontSlot(object);
    // TEXT applies to line edits only and is written without the line-break conversion.
    if (upper == QLatin1String("TEXT")) {
        if (auto* edit = qobject_cast<QLineEdit*>(object))
            return {[edit] { return edit->text(); }, [edit](const QString& t) { edit->setText(t); }, object, nativeKey("text")};
    }
    return {};
}

template <class Tabs>
void appendTabSlots(QList<TextSlot>& items, Tabs* tabs)
{
    // Each tab gives two slots, its text and its tool tip, keyed by tab index. The index is
    // captured, so a slot reads whatever tab sits at that index when it is called.
    for (int i = 0; i < tabs->count(); ++i) {
        items.append({[tabs, i] { return tabs->tabText(i); }, onScreen([tabs, i](const QString& t) { tabs->setTabText(i, t); }),
                      tabs, nativeKey("tab", i)});
        items.append({[tabs, i] { return tabs->tabToolTip(i); },
                      onScreen([tabs, i](const QString& t) { tabs->setTabToolTip(i, t); }), tabs, nativeKey("tabToolTip", i)});
    }
}

// "Description|pattern|…" as Qt's "Description (pattern);;…".
QString qtNameFilter(const QString& filter)
{
    // "Text|*.txt|All|*.*" gives "Text (*.txt);;All (*.*)".
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // The test i + 1 < size drops an odd last part that has no pattern.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters.append(parts.at(i) + QStringLiteral(" (") + parts.at(i + 1) + u')');
    return filters.join(QStringLiteral(";;"));
}

// The texts of controls that hold lists of them. A file dialog is complete after its title
// and filter; the others go on to their properties.
struct ListTexts {
    QList<TextSlot> items;
    // Set for every recognised list control, file dialog included; stays false when nothing
    // matched.
    bool isList = false;
    // Only a file dialog sets this. Its title slot stands in for the caption property, and
    // translateControlStrings applies the direction itself because translateObject is then
    // skipped.
    bool complete = false;
};

ListTexts listTexts(QObject* object)
{
    ListTexts texts;
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
        for (int i = 0; i < combo->count(); ++i)
            texts.items.append({[combo, i] { return combo->itemText(i); },
                                onScreen([combo, i](const QString& t) { combo->setItemText(i, t); }), combo, nativeKey("item", i)});
    } else if (auto* list = qobject_cast<QListWidget*>(object)) {
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            texts.items.append({[item] { return item->text(); }, onScreen([item](const QString& t) { item->setText(t); }), list,
                                nativeKey("item", i)});
        }
    } else if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
        QTreeWidgetItem* header = tree->headerItem();
        // header may be null; the loop condition tests it before each column.
        for (int column = 0; header && column < header->columnCount(); ++column)
            texts.items.append({[header, column] { return header->text(column); },
                                onScreen([header, column](const QString& t) { header->setText(column, t); }), tree,
                                nativeKey("header", column)});
    } else if (auto* table = qobject_cast<QTableWidget*>(object)) {
        for (int column = 0; column < table->columnCount(); ++column) {
            // Columns without a header item are skipped, so the keys can have gaps.
            if (QTableWidgetItem* header = table->horizontalHeaderItem(column))
                texts.items.append({[header] { return header->text(); }, onScreen([header](const QString& t) { header->setText(t); }),
                                    table, nativeKey("header", column)});
        }
    } else if (auto* tabWidget = qobject_cast<QTabWidget*>(object)) {
        appendTabSlots(texts.items, tabWidget);
    } else if (auto* tabBar = qobject_cast<QTabBar*>(object)) {
        appendTabSlots(texts.items, tabBar);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(object)) {
        texts.items.append({[dialog] { return dialog->windowTitle(); },
                            onScreen([dialog](const QString& t) { dialog->setWindowTitle(t); }), dialog, nativeKey("caption")});
        // Read as one text joined with ";;" and written back through setNameFilter without
        // line-break conversion.
        texts.items.append({[dialog] { return dialog->nameFilters().join(QStringLiteral(";;")); },
                            [dialog](const QString& t) { dialog->setNameFilter(t); }, dialog, nativeKey("filter")});
        texts.complete = true;
    } else {
        // No list control: no slots, and both flags stay false.
        return texts;
    }
    texts.isList = true;
    return texts;
}

bool isExcluded(QObject* object, const LocVesk& loc)
{
    // An empty exclusion mark excludes nothing. Otherwise the "tag" property, read as a string,
    // must start with the mark.
    const QString mark = loc.sTagExclude();
    return !mark.isEmpty() && object->property("tag").toString().startsWith(mark);
}

// Qt's own parts of a control (a tab widget's bar, the buttons a tool bar makes for its actions)
// are reached through the control.
bool isInnerPart(QObject* object)
{
    // Only the bar that its QTabWidget reports as its own is skipped; its tabs are reached through
    // appendTabSlots on the tab widget.
    if (auto* bar = qobject_cast<QTabBar*>(object)) {
        auto* tabs = qobject_cast<QTabWidget*>(bar->parent());
        return tabs && tabs->tabBar() == bar;
    }
    // A tool button showing a default action is skipped, because the action itself is collected.
    if (auto* button = qobject_cast<QToolButton*>(object))
        return button->defaultAction() != nullptr;
    return false;
}

// Controls whose children are Qt's own: a file dialog's, a combo box's or a list's insides.
bool keepsChildrenToItself(QObject* object)
{
    // Such a control is still collected; only its children are not walked. QAbstractItemView
    // covers the list, tree and table widgets, whose items listTexts reaches.
    return qobject_cast<QFileDialog*>(object) || qobject_cast<QComboBox*>(object) || qobject_cast<QAbstractItemView*>(object)
        || qobject_cast<QAbstractSpinBox*>(object);
}

void collectControls(QObject* parent, QList<QObject*>& controls, QSet<QObject*>& seen)
{
    // Depth-first in children() order, each control before its children. Objects that are neither
    // widgets nor actions are not collected, but their children are still walked.
    for (QObject* child : parent->children()) {
        if (isInnerPart(child))
            continue;
        if (qobject_cast<QWidget*>(child) || qobject_cast<QAction*>(child)) {
            controls.append(child);
            // seen lets controlsOf skip actions that were already collected when it adds the
            // actions that widgets show.
            seen.insert(child);
        }
        if (!keepsChildrenToItself(child))
            collectControls(child, controls, seen);
    }
}

// The controls of a window in creation order, then the actions its widgets show that were
// created elsewhere.
QList<QObject*> controlsOf(QWidget& window)
{
    QList<QObject*> controls;
    QSet<QObject*> seen{&window};
    // A window that keeps its children to itself, such as a file dialog, yields only actions.
    if (!keepsChildrenToItself(&window))
        collectControls(&window, controls, seen);
    // The window's own actions are included as well.
    QList<QWidget*> widgets{&window};
    for (QObject* control : std::as_const(controls)) {
        if (auto* widget = qobject_cast<QWidget*>(control))
            widgets.append(widget);
    }
    for (QWidget* widget : std::as_const(widgets)) {
        for (QAction* action : widget->actions()) {
            // An action shown by several widgets is added once.
            if (!seen.contains(action)) {
                seen.insert(action);
                controls.append(action);
            }
        }
    }
    return controls;
}

// --- translation ---------------------------------------------------------------------------

// The text in the native language: what an earlier pass remembered while the slot still shows
// what that pass left there, else the text itself (new, or set since by the program).
QString nativeText(const TextSlot& slot)
{
    const QString shown = slot.read();
    const QStringList remembered = slot.owner->property(slot.key.constData()).toStringList();
    // After a pass turns "Open" into "Öffnen", the property holds {"Open", "Öffnen"}. Reading
    // "Öffnen" then yields "Open", while reading "Save" (set by the program since) yields "Save".
    return remembered.size() == 2 && remembered.at(1) == shown ? remembered.at(0) : shown;
}

// Translates from the native form, so that any language follows any other.
void translateSlot(const TextSlot& slot, LocVesk& loc)
{
    // A slot without functions: the object lacks this property.
    if (!slot.read)
        return;
    const QString native = nativeText(slot);
    // Empty text is neither translated nor remembered.
    if (native.isEmpty())
        return;
    slot.write(loc.getTranslation(native));
    // The shown text is read back rather than taken from the translation, because write may
    // convert line breaks and nativeText compares against the read form.
    slot.owner->setProperty(slot.key.constData(), QStringList{native, slot.read()});
}

// Applies eSetRightToLeft; false when the object has no direction to set.
bool applyDirection(QObject* object, const LocVesk& loc)
{
    // Only 0 and 1 set a direction. Any other value leaves every object as it is and counts as
    // done.
    if (loc.eSetRightToLeft != 0 && loc.eSetRightToLeft != 1)
        return true;
    auto* widget = qobject_cast<QWidget*>(object);
    // Reached only with 0 or 1; a non-widget such as a QAction has no layout direction.
    if (!widget)
        return false;
    widget->setLayoutDirection(loc.eSetRightToLeft == 1 ? Qt::RightToLeft : Qt::LeftToRight);
    return true;
}

// The list texts; true when the control needs no further step.
bool translateControlStrings(QObject* object, LocVesk& loc)
{
    // An excluded control gets only its tool tip translated here. Returning false sends it on to
    // translateObject, which sets its direction and then stops at the same test.
    if (isExcluded(object, loc)) {
        translateSlot(toolTipSlot(object), loc);
        return false;
    }
    const ListTexts texts = listTexts(object);
    for (const TextSlot& slot : texts.items)
        translateSlot(slot, loc);
    // A complete control skips translateObject, so its direction is set here.
    if (texts.complete)
        applyDirection(object, loc);
    return texts.complete;
}

void translateObject(QObject* object, LocVesk& loc)
{
    // While a direction is requested, an object without one (such as a QAction) gets none of its
    // property texts. In debug mode, error 438 is raised first.
    if (!applyDirection(object, loc)) {
        if (component().debugMode) {
            const ErrorInfo error{438, QStringLiteral("Object doesn't support this property or method"), component().name, 0};
            RaiseError(QString(), &error);
        }
        return;
    }
    if (isExcluded(object, loc))
        return; // its tool tip was translated with its list texts
    // Names the object lacks give empty slots, which translateSlot skips.
    for (const QString& name : loc.propertyNames())
        translateSlot(propertySlot(object, name), loc);
}

void translateControl(QObject* object, LocVesk& loc)
{
    // The window goes through this path too, so a file dialog used as a window gets its title and
    // filter here.
    if (!translateControlStrings(object, loc))
        translateObject(object, loc);
}

// --- export --------------------------------------------------------------------------------

void exportSlot(const TextSlot& slot, LocVesk& loc)
{
    // The native form is exported, not what is shown, so exporting an already translated window
    // still yields native texts.
    if (slot.read)
        loc.ExportOneString(nativeText(slot));
}

void exportIgnoringErrors(const TextSlot& slot, LocVesk& loc)
{
    // Errors on list texts and on the tool tips of excluded controls are dropped. Property texts
    // go through exportSlot in exportObjectStrings, so their Error reaches the caller.
    try {
        exportSlot(slot, loc);
    } catch (const Error&) {
        // list texts are exported as far as they go
    }
}

bool exportControlStrings(QObject* object, LocVesk& loc)
{
    // Same split as translateControlStrings, without setting a direction.
    if (isExcluded(object, loc)) {
        exportIgnoringErrors(toolTipSlot(object), loc);
        return false;
    }
    const ListTexts texts = listTexts(object);
    for (const TextSlot& slot : texts.items)
        exportIgnoringErrors(slot, loc);
    return texts.complete;
}

void exportObjectStrings(QObject* object, LocVesk& loc)
{
    if (isExcluded(object, loc)) {
        exportIgnoringErrors(toolTipSlot(object), loc);
        return;
    }
    for (const QString& name : loc.propertyNames())
        exportSlot(propertySlot(object, name), loc);
}

// --- the export command --------------------------------------------------------------------

class WaitCursor {
public:
    // Override cursors stack; each push made here is undone by the destructor, also during
    // unwinding.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Opens the database that was open before the export again, however the export ends.
class ReopenAfterExport {
public:
    // Path and kind are captured before the export opens its own file over them.
    explicit ReopenAfterExport(LocVesk& loc)
        : m_loc(loc)
        , m_path(loc.sLanguageDB())
        , m_kind(loc.databaseKind())
    {
    }
    ~ReopenAfterExport()
    {
        // An empty path means no database was open, so none is reopened.
        if (!m_path.isEmpty())
            m_loc.OpenLanguageDatabase(m_path, true, m_kind);
    }
    ReopenAfterExport(const ReopenAfterExport&) = delete;
    ReopenAfterExport& operator=(const ReopenAfterExport&) = delete;

private:
    LocVesk& m_loc;
    QString m_path;
    LocVesk::DatabaseKind m_kind;
};

// The file to export into, picked by the user and confirmed; empty after a cancel or a No.
QString askForExportFile(QFileDialog& dialog)
{
    dialog.setWindowTitle(translated(QStringLiteral("Export texts")));
    dialog.setDirectory(QCoreApplication::applicationDirPath());
    // Open mode with ExistingFile: only a file that already exists can be picked.
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("db"));
    // The translated text is converted; the untranslated one gives "(*.db) (*.db)".
    dialog.setNameFilter(qtNameFilter(translated(QStringLiteral("(*.db)|*.db"))));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // value(0) gives an empty string when nothing is selected, which the caller treats as a
    // cancel.
    const QString file = dialog.selectedFiles().value(0);
    // Any answer but Yes returns empty.
    if (MsgBox(QStringLiteral("Export to ") + file + u'?', vbYesNo | vbQuestion) != vbYes)
        return {};
    return file;
}

} // namespace

void TranslateForm(QWidget& window, LocVesk& loc)
{
    // Marked before the translatesWindows test, so a window seen while translation was off is
    // still found by RetranslateOpenWindows later.
    window.setProperty(translatedWindowMark, true);
    if (!loc.translatesWindows())
        return;
    // The window is handled before its controls, and it is not in the controlsOf list.
    translateControl(&window, loc);
    for (QObject* control : controlsOf(window))
        translateControl(control, loc);
}

void TranslateForm(QWidget& window)
{
    // Without an installed object nothing happens, not even the mark.
    if (LocVesk* loc = installedLocVesk())
        TranslateForm(window, *loc);
}

void RetranslateOpenWindows(LocVesk& loc)
{
    // Top-level widgets only; a marked window that has become a child is not found.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->property(translatedWindowMark).toBool())
            TranslateForm(*window, loc);
    }
}

void ExportFormStrings(QWidget& window, LocVesk& loc)
{
    // The window contributes only its property texts, or its tool tip when excluded. Its controls
    // also contribute list texts.
    exportObjectStrings(&window, loc);
    for (QObject* control : controlsOf(window)) {
        if (!exportControlStrings(control, loc))
            exportObjectStrings(control, loc);
    }
}

bool ExportTexts(QWidget& window, QFileDialog& dialog, bool ask, LocVesk& loc, bool keepUsedMarks)
{
    try {
        // Without ask, the dialog's first selected file is used unchecked. With none, the call
        // returns false and the window stays open.
        const QString file = ask ? askForExportFile(dialog) : dialog.selectedFiles().value(0);
        if (file.isEmpty())
            return false;
        // wait is set first, and reopen is destroyed first. Both destructors run before the catch
        // block shows its box.
        const WaitCursor wait;
        const ReopenAfterExport reopen(loc);
        // The export file is always opened as table form, whatever kind was open before. A failure
        // becomes an Error carrying the database's own description.
        if (!loc.OpenLanguageDatabase(file, false, LocVesk::TableForm))
            throw Error(-1, loc.sErrDescription());
        loc.ExportStrings(keepUsedMarks);
        ExportFormStrings(window, loc);
        // Closed here, before reopen's destructor opens the previous database.
        loc.CloseLanguageDatabase();
    } catch (const Error& e) {
        MsgBox(e.info().description, vbOKOnly | vbExclamation, component().title);
        return false;
    }
    // Only a successful export without ask closes the window.
    if (!ask)
        window.close();
    return true;
}

} // namespace kestrin
