/*
 * Checks a program's windows for language faults and drives its dialogs and menus for those
 * checks. LanguageInspection reads the native phrases and one language's phrases into a
 * native-to-translation map plus patterns for phrases holding "%s". verdict() classifies each text
 * that shownTexts() gathers; checkTexts, checkDialog and checkFit turn verdicts, access-key
 * clashes and cut-off captions into fault lines, and keepPicture saves screenshots. lookWhileShown
 * polls on a timer while a blocking open call runs, so a dialog or menu can be inspected and
 * closed from inside its own event loop. inspectEachStartLanguage sets up each menu language on a
 * LocVesk and runs a fresh inspection per language.
 */
#include "LanguageChecks.h"

#include "XvfbDisplay.h"

#include "common/Component.h"
#include "common/LanguageStartup.h"
#include "common/LanguageTextForm.h"
#include "common/LocVesk.h"
#include "common/MessageBox.h"
#include "common/Paths.h"
#include "common/gui/QtTextTranslator.h"
#include "common/gui/WidgetMessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace kestrin::testing {

namespace {

// A phrase as the screen shows it: every line break one line feed, as in a box.
QString withLineBreaks(const QString& phrase)
{
    return screenLineBreaks(ConvertCrLf(phrase));
}

QStringList shippedPhrases(QString language)
{
    // A section that cannot be read stops the whole test run through qFatal with the form's error,
    // since every later check depends on these lists.
    LanguageTextForm form(QStringLiteral(KESTRIN_LANGUAGE_TEXT));
    QStringList phrases;
    if (!form.readSection(language, QStringLiteral("Native"), phrases))
        qFatal("%s", qPrintable(form.errorDescription()));
    return phrases;
}

// A pattern matching the phrase with any text in place of each "%s".
QRegularExpression filledIn(const QString& phrase)
{
    // For example, "Open %s now" splits into "Open " and " now"; each part is escaped and they are
    // joined to \AOpen .* now\z. DotMatchesEverything lets a filled-in value span line breaks, and
    // a phrase without "%s" becomes an exact match.
    QStringList parts = phrase.split(QStringLiteral("%s"));
    for (QString& part : parts)
        part = QRegularExpression::escape(part);
    return QRegularExpression(QStringLiteral("\\A") + parts.join(QStringLiteral(".*")) + QStringLiteral("\\z"),
                              QRegularExpression::DotMatchesEverythingOption);
}

bool excluded(const QWidget& widget)
{
    // A widget without a "tag" property yields an empty string and is not excluded.
    return widget.property("tag").toString().startsWith(u'!');
}

// The texts a user reads on a window: captions, titles, tool tips, tab, item, column and menu
// texts; of a control marked to keep its texts, only its tool tip.
QStringList shownTexts(QWidget& window)
{
    QStringList texts{window.windowTitle()};
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (QWidget* widget : std::as_const(widgets)) {
        texts << widget->toolTip();
        // Its texts are meant to stay as they are (data, a version number).
        if (excluded(*widget))
            continue;
        // A button hidden for good (a wizard's Commit) keeps the toolkit's own caption.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (!button->isHidden())
                texts << button->text();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            texts << group->title();
        } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i) << tabs->tabToolTip(i);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        } else if (auto* header = qobject_cast<QHeaderView*>(widget); header && header->model()) {
            for (int i = 0; i < header->count(); ++i) {
                if (!header->isSectionHidden(i))
                    texts << header->model()->headerData(i, header->orientation()).toString();
            }
        }
    }
    for (QAction* action : window.findChildren<QAction*>()) {
        // A menu shows an item's shortcut behind a tab: keys, not words.
        texts << action->text().section(u'\t', 0, 0);
        // Qt's own tool tip of an action is its text without access key and dots.
        if (action->toolTip() != QString(action->text()).remove(u'&').remove(QStringLiteral("...")))
            texts << action->toolTip();
    }
    // Empty titles, tool tips and captions are dropped, and duplicates are removed so each text
    // gets a single verdict.
    texts.removeAll(QString());
    texts.removeDuplicates();
    return texts;
}

QChar accessKey(const QString& caption)
{
    // The lookbehind skips an escaped "&&": "Save &As" gives 'a', "&&Fish" gives none, and "A &&
    // &B" gives 'b'. Lowercasing makes "&File" and "&find" clash. A caption without a key gives a
    // null QChar.
    static const QRegularExpression key(QStringLiteral("(?<!&)&([^&])"));
    const QRegularExpressionMatch match = key.match(caption);
    return match.hasMatch() ? match.captured(1).at(0).toLower() : QChar();
}

// The page a control sits on: keys typed there reach only the controls of that page.
QWidget* keyScope(QWidget* widget)
{
    // Walks up until it reaches a window or a direct child of a QStackedWidget, that is, a page.
    // For example, a button on the second page of a stacked widget maps to that page, so it never
    // clashes with captions on the first page.
    for (QWidget* at = widget; at; at = at->parentWidget()) {
        if (at->isWindow() || qobject_cast<QStackedWidget*>(at->parentWidget()))
            return at;
    }
    return widget;
}

// Captions sharing an access key within one menu, or among what one Alt key can reach: the
// menu bar, the window's own controls and those of the page shown.
QStringList clashingAccessKeys(QWidget& window)
{
    // Each menu, each page and the window gets its own list of captions. The check below pairs a
    // page's list with windowWide, because one Alt press reaches both.
    QHash<QWidget*, QStringList> scopes; // menus, pages and the window itself
    QStringList windowWide;                // the menu bar and the window's own controls
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (QWidget* widget : std::as_const(widgets)) {
        QStringList* scope = nullptr;
        QStringList captions;
        if (qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget)) {
            for (QAction* action : widget->actions()) {
                if (action->isVisible())
                    captions << action->text();
            }
            // Only visible actions count. A menu bar's captions are window-wide, while each menu
            // is checked on its own.
            scope = qobject_cast<QMenuBar*>(widget) ? &windowWide : &scopes[widget];
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->isHidden()) {
            captions << button->text();
        } else if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy() && !label->isHidden()) {
            captions << label->text();
        } else {
            continue;
        }
        if (!scope) {
            QWidget* page = keyScope(widget);
            scope = page == &window ? &windowWide : &scopes[page];
        }
        *scope += captions;
    }
    QStringList clashes;
    // Keeps the first caption seen for each key; every later caption with that key adds a line
    // naming both captions and the scope, by its object name or else its class name.
    const auto check = [&](const QStringList& captions, QWidget* where) {
        QHash<QChar, QString> taken;
        for (const QString& caption : captions) {
            const QChar key = accessKey(caption);
            if (key.isNull())
                continue;
            if (taken.contains(key))
                clashes << QStringLiteral("\"%1\" and \"%2\" in %3")
                               .arg(taken[key], caption,
                                    where->objectName().isEmpty() ? where->metaObject()->className() : where->objectName());
            else
                taken.insert(key, caption);
        }
    };
    check(windowWide, &window);
    for (auto scope = scopes.cbegin(); scope != scopes.cend(); ++scope)
        check(qobject_cast<QMenu*>(scope.key()) ? scope.value() : windowWide + scope.value(), scope.key());
    clashes.removeDuplicates();
    return clashes;
}

bool hasLetters(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
}

} // namespace

const QStringList& menuLanguages()
{
    // The order here sets the order of the data rows and of the languages in
    // inspectEachStartLanguage.
    static const QStringList languages{QStringLiteral("Dutch"),     QStringLiteral("French"),  QStringLiteral("German"),
                                       QStringLiteral("Norwegian"), QStringLiteral("Swedish"), QStringLiteral("Spanish")};
    return languages;
}

void addLanguageRows()
{
    QTest::addColumn<QString>("language");
    for (const QString& language : menuLanguages())
        QTest::newRow(qPrintable(language)) << language;
}

QString shippedLanguageDatabase()
{
    // With the variable unset, the path starts at "/../", so the test environment has to set it.
    return qEnvironmentVariable("KESTRIN_BIN_DIR") + QStringLiteral("/../share/kestrin/langdata.db");
}

bool openShippedLanguage(LocVesk& loc, const QString& column)
{
    loc.sLanguageTableName = QStringLiteral("resstrings");
    loc.sForeignColumnName = column;
    return loc.OpenLanguageDatabase(shippedLanguageDatabase(), true, LocVesk::TableForm);
}

LanguageInspection::LanguageInspection(QString language)
    : m_language(std::move(language))
    , m_qtEnglish(QtTextTranslator::englishTexts())
    , m_allowed{QCoreApplication::applicationName(), component().title}
{
    // Both lists are matched by index. Where the translation is missing, or empty because the list
    // is shorter, the native phrase stands in, so it maps to itself and counts as translated when
    // shown.
    const QStringList natives = shippedPhrases(QStringLiteral("Native"));
    const QStringList translations = shippedPhrases(m_language);
    for (qsizetype i = 0; i < natives.size(); ++i) {
        const QString native = withLineBreaks(natives[i]);
        const QString translation = translations.value(i).isEmpty() ? native : withLineBreaks(translations[i]);
        m_translations.insert(native, translation);
        m_translatedTexts.insert(translation);
        // Only phrases with "%s" get patterns, one for the native form and one for the
        // translation, for filled-in texts that no exact lookup can find.
        if (native.contains(QLatin1String("%s")))
            m_patterns.append({filledIn(native), filledIn(translation)});
    }
}

// One of Qt's own texts, in English or translated.
bool LanguageInspection::isQtText(QStringView text) const
{
    return std::any_of(m_qtEnglish.cbegin(), m_qtEnglish.cend(), [&](const QString& english) {
        // A Qt text that the map lacks gives an empty translation here; texts reaching this point
        // are never empty, so the comparison cannot match.
        return text == english || text == m_translations.value(english);
    });
}

// Qt composes some texts from a prefix of its own and another of its texts ("Show " and a
// column's name): the text shown begins with the prefix as given (its English or translation).
bool LanguageInspection::isComposedByQt(const QString& text, const QString& prefix) const
{
    // For example, with prefix "Show " the text "Show Name" qualifies when "Name" is one of Qt's
    // texts or its translation.
    return text.startsWith(prefix) && isQtText(QStringView(text).mid(prefix.size()));
}

// Qt's English text, or a text Qt composes from one, where the language file has another text
// for it.
bool LanguageInspection::isQtEnglish(const QString& text) const
{
    return std::any_of(m_qtEnglish.cbegin(), m_qtEnglish.cend(), [&](const QString& english) {
        // Skipped only when the map returns the English text unchanged. Where the map lacks the
        // text, value() is empty, which differs from it, so the English text still counts as a
        // fault.
        if (m_translations.value(english) == english)
            return false;
        // An English text ending in a space is a prefix Qt composes with; any other text must
        // match exactly.
        return english.endsWith(u' ') ? isComposedByQt(text, english) : text == english;
    });
}

LanguageInspection::Verdict LanguageInspection::verdict(const QString& shownText) const
{
    // A report's box ends its text with a line break.
    QString text = screenLineBreaks(shownText);
    while (text.endsWith(u'\n'))
        text.chop(1);
    if (isQtEnglish(text))
        return Verdict::QtEnglish;
    // Composed by Qt from its translated texts.
    const bool composedByQt = std::any_of(m_qtEnglish.cbegin(), m_qtEnglish.cend(), [&](const QString& english) {
        // The prefix as translated, or the English prefix itself when the map has no entry for it.
        return english.endsWith(u' ') && isComposedByQt(text, m_translations.value(english, english));
    });
    if (composedByQt)
        return Verdict::Translated;
    if (const auto phrase = m_translations.constFind(text); phrase != m_translations.cend())
        return *phrase == text ? Verdict::Translated : Verdict::LeftNative;
    // Texts without any letter, such as "1.2.3" or "...", are never faults.
    if (m_translatedTexts.contains(text) || m_allowed.contains(text) || !hasLetters(text))
        return Verdict::Translated;
    // A phrase with its values filled in.
    const auto matches = [&](auto pattern) {
        return std::any_of(m_patterns.cbegin(), m_patterns.cend(),
                           [&](const Pattern& p) { return (p.*pattern).match(text).hasMatch(); });
    };
    // The translated patterns are tried first, so a text matching both forms, as when a phrase's
    // translation is the native phrase, is accepted.
    if (matches(&Pattern::translated))
        return Verdict::Translated;
    return matches(&Pattern::native) ? Verdict::LeftNative : Verdict::NotInFile;
}

void LanguageInspection::checkTexts(QWidget& window, const QString& name)
{
    for (const QString& text : shownTexts(window)) {
        switch (verdict(text)) {
        case Verdict::Translated:
            break;
        case Verdict::QtEnglish:
            // A fault line reads, for example, German Main: Qt's English text: "Cancel"; addFault
            // keeps each distinct line once.
            addFault(QStringLiteral("%1 %2: Qt's English text: \"%3\"").arg(m_language, name, text));
            break;
        case Verdict::LeftNative:
            addFault(QStringLiteral("%1 %2: left untranslated: \"%3\"").arg(m_language, name, text));
            break;
        case Verdict::NotInFile:
            addFault(QStringLiteral("%1 %2: not in the language file: \"%3\"").arg(m_language, name, text));
            break;
        }
    }
    for (const QString& clash : clashingAccessKeys(window))
        addFault(QStringLiteral("%1 %2: same access key: %3").arg(m_language, name, clash));
}

void LanguageInspection::checkDialog(QDialog& dialog, const QString& name)
{
    // The items of a dialog's lists are allowed only for this one check and are restored
    // afterwards, so they cannot hide faults on later windows. A message box's lists are not
    // allowed this way.
    const QStringList before = m_allowed;
    if (!qobject_cast<QMessageBox*>(&dialog)) {
        for (const QComboBox* list : dialog.findChildren<QComboBox*>()) {
            for (int i = 0; i < list->count(); ++i)
                m_allowed << list->itemText(i);
        }
    }
    checkTexts(dialog, name);
    m_allowed = before;
    // A failed save becomes a fault instead of stopping the test, so the remaining languages and
    // windows are still checked.
    if (!keepPicture(dialog, name))
        addFault(QStringLiteral("%1 %2: no picture kept").arg(m_language, name));
}

void LanguageInspection::checkFit(QWidget& area, const QString& where)
{
    QList<QWidget*> widgets = area.findChildren<QWidget*>();
    widgets.prepend(&area);
    for (QWidget* widget : std::as_const(widgets)) {
        if (!widget->isVisible())
            continue;
        if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            // A tab narrower than its caption shows it shortened.
            const int space = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
            for (int i = 0; i < tabs->count(); ++i) {
                const QString caption = tabs->tabText(i);
                if (tabs->tabRect(i).width() < tabs->fontMetrics().horizontalAdvance(QString(caption).remove(u'&')) + space)
                    addFault(QStringLiteral("%1 %2: cut off: tab \"%3\"").arg(m_language, where, caption));
            }
            continue;
        }
        QString caption;
        // A label showing a pixmap has no caption to cut off.
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull())
            caption = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            caption = button->text();
        if (caption.isEmpty())
            continue;
        // A widget with height-for-width, such as a word-wrapped label, is too narrow when it
        // needs more height at its width than it has: 40 px needed against 30 px given is
        // reported. Any other widget is too narrow when it is narrower than its size hint.
        const bool tooNarrow = widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) > widget->height()
                                                           : widget->width() < widget->sizeHint().width();
        if (tooNarrow)
            addFault(QStringLiteral("%1 %2: cut off: %3 \"%4\"").arg(m_language, where, widget->objectName(), caption));
    }
}

bool LanguageInspection::keepPicture(QWidget& widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // The offscreen platform has no screen to grab, so the widget renders itself. On a display, a
    // visible window is grabbed from the screen, including whatever covers it. The "xvfb-" prefix
    // keeps the two sets of pictures apart.
    const bool onDisplay = QGuiApplication::platformName() != QLatin1String("offscreen");
    const QPixmap picture = onDisplay && widget.isVisible() ? widget.screen()->grabWindow(widget.winId()) : widget.grab();
    const QString prefix = onDisplay ? QStringLiteral("xvfb-") : QString();
    return picture.save(folder + u'/' + prefix + m_language + u'_' + name + QStringLiteral(".png"));
}

bool LanguageInspection::keepMenuPictures(QWidget& window, const QString& name)
{
    const QList<QMenu*> menus = window.findChildren<QMenu*>();
    for (qsizetype i = 0; i < menus.size(); ++i) {
        QMenu& menu = *menus[i];
        // Sizes a menu that has never been shown, so that grab() has an area to render.
        menu.adjustSize();
        // The name comes from the object name, else the title without "&", else the menu's index
        // in findChildren order. Saving stops at the first picture that fails.
        QString menuName = menu.objectName().isEmpty() ? menu.title().remove(u'&') : menu.objectName();
        if (menuName.isEmpty())
            menuName = QString::number(i);
        if (!keepPicture(menu, name + u'_' + menuName))
            return false;
    }
    return true;
}

// Whatever setMessageBoxBackend hands back is put back by the destructor, so the earlier boxes
// return when this object goes out of scope.
RealMessageBoxes::RealMessageBoxes()
    : m_previous(setMessageBoxBackend(std::make_shared<WidgetMessageBoxes>()))
{
}

RealMessageBoxes::~RealMessageBoxes()
{
    setMessageBoxBackend(m_previous);
}

namespace {

// Runs open, which brings up a window and waits for it; hands the window to lookAndClose as soon
// as shown finds it shown. False when none came up.
bool lookWhileShown(const std::function<QWidget*()>& shown, const std::function<void()>& open,
                    const std::function<void(QWidget&)>& lookAndClose)
{
    // The deadline starts before open(). Because open() runs an event loop, the timer fires while
    // it blocks and can find the window from inside that loop.
    const QDeadlineTimer deadline(DisplayWaitMs);
    bool looked = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* window = shown();
        if (!window || !window->isVisible()) {
            // With no window by the deadline, polling stops and the function returns false.
            if (deadline.hasExpired())
                poll.stop();
            return;
        }
        poll.stop();
        lookAndClose(*window);
        looked = true;
    });
    poll.start();
    open();
    // A pop-up menu shows without holding up open().
    while (poll.isActive())
        QTest::qWait(10);
    return looked;
}

} // namespace

bool lookAtModalDialog(const std::function<void()>& open, const std::function<void(QDialog&)>& look)
{
    // A modal widget that was already active is ignored, so only a dialog opened by open() is
    // handed to look.
    const QWidget* before = QApplication::activeModalWidget();
    const auto shown = [before]() -> QWidget* {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        return dialog == before ? nullptr : dialog;
    };
    return lookWhileShown(shown, open, [&look](QWidget& window) {
        auto& dialog = static_cast<QDialog&>(window);
        if (!QTest::qWaitForWindowExposed(&dialog))
            qWarning("lookAtModalDialog: the dialog was not exposed");
        look(dialog);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        // Escape closes an ordinary dialog. reject() closes one that ignores Escape, so that
        // open() can return.
        if (dialog.isVisible())
            dialog.reject();
    });
}

bool lookAtContextMenu(QWidget& widget, const std::function<void(QMenu&)>& look)
{
    const auto shown = []() -> QWidget* { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
    // The widget's menu runs its own loop until closed; a widget without one returns at once.
    const auto rightClick = [&widget] {
        // The click lands at the widget's centre; the global position is needed for placing the
        // menu. sendEvent delivers it at once, inside lookWhileShown.
        const QPoint inside = widget.rect().center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, inside, widget.mapToGlobal(inside));
        QCoreApplication::sendEvent(&widget, &click);
    };
    return lookWhileShown(shown, rightClick, [&look](QWidget& menu) {
        look(static_cast<QMenu&>(menu));
        // Closing the menu ends its loop, which lets sendEvent and then lookWhileShown return.
        menu.close();
    });
}

QStringList buttonCaptions(QDialog& dialog)
{
    QStringList captions;
    if (const auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        for (const QAbstractButton* button : buttons->buttons())
            captions << button->text();
    }
    // Sorting makes the list independent of the order in which the button box lays out its
    // buttons.
    captions.sort();
    return captions;
}

QStringList inspectEachStartLanguage(LocVesk& loc, const std::function<void(LanguageInspection&)>& show)
{
    QStringList faults;
    for (const QString& language : menuLanguages()) {
        // A language that fails to open is recorded with the reason and skipped; the remaining
        // languages are still checked.
        if (!SetupLanguage(InstallDir() + QLatin1String(LanguageDatabaseFile), language, loc)) {
            faults << language + QStringLiteral(": not opened: ") + loc.sErrDescription();
            continue;
        }
        // A fresh inspection per language, so allowed texts and faults never carry over from one
        // language to the next.
        LanguageInspection inspection(language);
        show(inspection);
        faults += inspection.faults();
    }
    return faults;
}

void LanguageInspection::addFault(const QString& fault)
{
    // A window looked at once per page tells each fault once.
    if (!m_faults.contains(fault))
        m_faults << fault;
}

} // namespace kestrin::testing
