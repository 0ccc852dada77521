#include "main/windows/MainWindow.h"
#include "main/windows/ProgramWindows.h"

#include "main/engine/MainForm.h"

#include "common/LanguageTextForm.h"
#include "common/LocVesk.h"
#include "common/gui/TranslateForm.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace kestrin;

namespace {

const QString languageFile = QStringLiteral("/../../data/langdata.txt");

// Native phrase -> its translation into language, from the shipped text form.
QHash<QString, QString> shippedTranslations(QString language)
{
    LanguageTextForm form(qEnvironmentVariable("KESTRIN_TEST_DATA") + languageFile);
    QString native = QStringLiteral("Native");
    QStringList natives;
    QStringList translations;
    if (!form.readSection(native, native, natives) || !form.readSection(language, native, translations))
        qFatal("%s", qPrintable(form.errorDescription()));
    QHash<QString, QString> byNative;
    for (qsizetype i = 0; i < natives.size(); ++i)
        byNative.insert(natives[i], translations.value(i).isEmpty() ? natives[i] : translations[i]);
    return byNative;
}

// The texts a user reads on a window: captions, titles, tool tips, tab and menu texts.
QStringList shownTexts(QWidget& window)
{
    QStringList texts{window.windowTitle()};
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (QWidget* widget : std::as_const(widgets)) {
        texts << widget->toolTip();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            texts << group->title();
        else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i) << tabs->tabToolTip(i);
        }
    }
    for (QAction* action : window.findChildren<QAction*>())
        texts << action->text();
    texts.removeAll(QString());
    return texts;
}

QChar accessKey(const QString& caption)
{
    static const QRegularExpression key(QStringLiteral("(?<!&)&([^&])"));
    const QRegularExpressionMatch match = key.match(caption);
    return match.hasMatch() ? match.captured(1).at(0).toLower() : QChar();
}

// The page a control sits on: keys typed there reach only the controls of that page.
QWidget* keyScope(QWidget* widget)
{
    for (QWidget* at = widget; at; at = at->parentWidget()) {
        if (at->isWindow() || qobject_cast<QStackedWidget*>(at->parentWidget()))
            return at;
    }
    return widget;
}

// Captions sharing an access key within one menu, menu bar or page.
QStringList clashingAccessKeys(QWidget& window)
{
    QHash<QObject*, QStringList> scopes;
    const auto scopeOf = [&](QObject* owner) -> QStringList& { return scopes[owner]; };
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget)) {
            for (QAction* action : widget->actions())
                scopeOf(widget) << action->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->isHidden()) {
            scopeOf(keyScope(button)) << button->text();
        } else if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy() && !label->isHidden()) {
            scopeOf(keyScope(label)) << label->text();
        }
    }
    QStringList clashes;
    for (auto scope = scopes.cbegin(); scope != scopes.cend(); ++scope) {
        QHash<QChar, QString> taken;
        for (const QString& caption : scope.value()) {
            const QChar key = accessKey(caption);
            if (key.isNull())
                continue;
            if (taken.contains(key))
                clashes << QStringLiteral("\"%1\" and \"%2\" in %3").arg(taken[key], caption, scope.key()->objectName());
            else
                taken.insert(key, caption);
        }
    }
    return clashes;
}

// Captions of the shown window narrower than their text.
QStringList cutCaptions(QWidget& window)
{
    QStringList cut;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        QString caption;
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull())
            caption = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            caption = button->text();
        if (caption.isEmpty())
            continue;
        const bool tooNarrow = widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) > widget->height()
                                                           : widget->width() < widget->sizeHint().width();
        if (tooNarrow)
            cut << QStringLiteral("%1 \"%2\"").arg(widget->objectName(), caption);
    }
    return cut;
}

QString screenshotPath(const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + u'/' + name + QStringLiteral(".png");
}

// Every window of the main program: the main window, then the others.
QList<ProgramWindow> everyWindow()
{
    QList<ProgramWindow> windows{
        {QStringLiteral("MainWindow"), false, [](MainForm& form) { return std::make_unique<MainWindow>(form); }}};
    windows.append(programWindows());
    return windows;
}

} // namespace

// Each language of the language menu shows the main program's windows in that language.
class WindowLanguagesTest : public QObject {
    Q_OBJECT
private slots:
    void windowsSpeakTheLanguage_data();
    void windowsSpeakTheLanguage();
};

void WindowLanguagesTest::windowsSpeakTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    for (const char* language : {"Dutch", "French", "German", "Norwegian", "Swedish", "Spanish"})
        QTest::newRow(language) << QString(language);
}

void WindowLanguagesTest::windowsSpeakTheLanguage()
{
    QFETCH(QString, language);
    testing::TestEnvironment env;
    LocVesk loc;
    loc.sLanguageTableName = QStringLiteral("resstrings");
    loc.sForeignColumnName = language;
    const QString db = qEnvironmentVariable("KESTRIN_BIN_DIR") + QStringLiteral("/../share/kestrin/langdata.db");
    QVERIFY2(loc.OpenLanguageDatabase(db, true, LocVesk::TableForm), qPrintable(loc.sErrDescription()));
    installTranslation(loc);
    const QHash<QString, QString> translations = shippedTranslations(language);

    telephony::VirtualTapiProvider tapi;
    MainForm form(tapi, QStringList());
    QStringList faults;
    for (const ProgramWindow& entry : everyWindow()) {
        std::unique_ptr<QWidget> window = entry.build(form);
        TranslateForm(*window, loc);
        for (const QString& text : shownTexts(*window)) {
            if (translations.value(text, text) != text)
                faults << QStringLiteral("%1: left untranslated: \"%2\"").arg(entry.name, text);
        }
        for (const QString& clash : clashingAccessKeys(*window))
            faults << QStringLiteral("%1: same access key: %2").arg(entry.name, clash);

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString shot = language + u'_' + entry.name;
        if (auto* tabs = window->findChild<QTabWidget*>(); tabs && entry.name == QLatin1String("MainWindow")) {
            for (int page = 0; page < tabs->count(); ++page) {
                tabs->setCurrentIndex(page);
                QCoreApplication::processEvents();
                for (const QString& caption : cutCaptions(*tabs->widget(page)))
                    faults << QStringLiteral("%1, page %2: cut off: %3").arg(entry.name, tabs->tabText(page), caption);
                QVERIFY(window->grab().save(screenshotPath(shot + u'_' + QString::number(page))));
            }
            for (QMenu* menu : window->findChildren<QMenu*>()) {
                menu->adjustSize();
                const QString name = menu->objectName().isEmpty() ? menu->title().remove(u'&') : menu->objectName();
                QVERIFY(menu->grab().save(screenshotPath(shot + u'_' + name)));
            }
        } else {
            if (entry.name == QLatin1String("frmCall")) {
                for (const QString& caption : cutCaptions(*window))
                    faults << QStringLiteral("%1: cut off: %2").arg(entry.name, caption);
            }
            QVERIFY(window->grab().save(screenshotPath(shot)));
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

QTEST_MAIN(WindowLanguagesTest)
#include "tst_windowlanguages.moc"
