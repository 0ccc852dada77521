#pragma once

// A language smoke test: a copy of the test program shows one program's windows on the test
// display, switching through the languages of the language menu in that one process under a
// German locale (the menu decides, not the locale), and checks and photographs each window per
// language (LanguageChecks.h). The copy is a Qt Test run
// of its own (the tour), so its checks fail it as usual; the test program itself stays offscreen.

#include "XvfbDisplay.h"

#include <QApplication>
#include <QObject>
#include <QString>
#include <QTest>

namespace kestrin::testing {

// The option under which the copy runs the tour on the display.
inline constexpr auto LanguageTourOption = "--language-tour";

// The offscreen half of every language smoke test: skipped without a display, else the copy's
// run must pass, on a desktop of no name and on a GNOME-type one (whose theme captions Qt's
// buttons itself); its log is shown when it failed.
class LanguageSmokeTest : public QObject {
    Q_OBJECT
private slots:
    void everyLanguageOnTheDisplay_data();
    void everyLanguageOnTheDisplay();
};

} // namespace kestrin::testing

// The main function of a language smoke test: the offscreen half, or in the copy the Qt Test
// object Tour, which shows the program's windows in each language.
#define KESTRIN_LANGUAGE_SMOKE_MAIN(Tour)                                                                               \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        QApplication app(argc, argv);                                                                                  \
        if (argc == 2 && qstrcmp(argv[1], kestrin::testing::LanguageTourOption) == 0) {                                \
            Tour tour;                                                                                                 \
            return QTest::qExec(&tour, QStringList{QString::fromLocal8Bit(argv[0])});                                   \
        }                                                                                                              \
        kestrin::testing::LanguageSmokeTest test;                                                                      \
        return kestrin::testing::execOnPrivateXvfb(test, argc, argv);                                                  \
    }
