#include "LanguageSmoke.h"

#include "XvfbDisplay.h"

#include <QProcess>

namespace kestrin::testing {

void LanguageSmokeTest::everyLanguageOnTheDisplay_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::newRow("no desktop named") << QString();
    QTest::newRow("GNOME") << QStringLiteral("GNOME");
}

void LanguageSmokeTest::everyLanguageOnTheDisplay()
{
    QFETCH(QString, desktop);
    if (xvfbDisplay().isEmpty())
        QSKIP(NoDisplayReason);
    QProcessEnvironment environment = xvfbEnvironment();
    // The desktop picks Qt's theme, and with it who captions the buttons.
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    if (!desktop.isEmpty())
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    // A German locale: the language menu decides, not the locale.
    for (const char* overriding : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QLatin1String(overriding));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    QProcess tour;
    tour.setProcessEnvironment(environment);
    tour.setProcessChannelMode(QProcess::MergedChannels);
    tour.start(QCoreApplication::applicationFilePath(), {QLatin1String(LanguageTourOption)});
    // Six languages of a sanitized program on a loaded machine.
    const bool ended = tour.waitForFinished(4 * DisplayWaitMs);
    if (!ended)
        tour.kill();
    const QByteArray log = tour.readAll();
    QVERIFY2(ended && tour.exitStatus() == QProcess::NormalExit && tour.exitCode() == 0, log.constData());
}

} // namespace kestrin::testing
