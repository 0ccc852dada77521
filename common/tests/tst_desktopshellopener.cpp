/*
 * Tests the outcome DesktopShellOpener::openUrl reports. PATH is set to a temporary directory
 * holding either no xdg-open, one whose interpreter does not exist, or one that exits 0.
 * DEFAULT_BROWSER, BROWSER and XDG_CURRENT_DESKTOP are cleared for every case.
 */
#include "common/gui/DesktopShellOpener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrin;

// The desktop's opener is whatever "xdg-open" the search path holds; each case puts its own
// there (or none), so what failed can be told apart.
class DesktopShellOpenerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void tellsWhyNothingOpened_data();
    void tellsWhyNothingOpened();

private:
    QTemporaryDir m_path;
    QByteArray m_savedPath;
};

void DesktopShellOpenerTest::initTestCase()
{
    QVERIFY(m_path.isValid());
    m_savedPath = qgetenv("PATH");
    // Only the temporary directory is searched for programs.
    qputenv("PATH", QFile::encodeName(m_path.path()));
    for (const char* variable : {"DEFAULT_BROWSER", "BROWSER", "XDG_CURRENT_DESKTOP"})
        qunsetenv(variable);
}

void DesktopShellOpenerTest::cleanupTestCase()
{
    // The saved PATH comes back after all cases.
    qputenv("PATH", m_savedPath);
}

void DesktopShellOpenerTest::tellsWhyNothingOpened_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QByteArray>("opener"); // the script "xdg-open"; empty: none installed
    QTest::addColumn<OpenOutcome>("outcome");

    const QUrl page("https://example.org/");
    QTest::newRow("web page, nothing installed") << page << QByteArray() << OpenOutcome::NoOpener;
    QTest::newRow("document, nothing installed") << QUrl::fromLocalFile("/etc/hostname") << QByteArray()
                                                 << OpenOutcome::NoOpener;
    // The first line names an interpreter that does not exist, so the script cannot start.
    QTest::newRow("web page, the opener cannot start") << page << QByteArray("#!/no/such/interpreter\n")
                                                       << OpenOutcome::OpenerFailed;
    QTest::newRow("web page, the opener starts") << page << QByteArray("#!/bin/sh\nexit 0\n") << OpenOutcome::Opened;
}

void DesktopShellOpenerTest::tellsWhyNothingOpened()
{
    QFETCH(QUrl, url);
    QFETCH(QByteArray, opener);
    QFETCH(OpenOutcome, outcome);
    QFile script(m_path.filePath("xdg-open"));
    // The script from the previous case is removed, so a row with an empty opener runs with none
    // installed.
    script.remove();
    if (!opener.isEmpty()) {
        QVERIFY(script.open(QIODevice::WriteOnly));
        QCOMPARE(script.write(opener), opener.size());
        script.close();
        // Without the owner's execute permission the script could not be started as a program.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    DesktopShellOpener desktop;
    QCOMPARE(desktop.openUrl(url), outcome);
}

QTEST_MAIN(DesktopShellOpenerTest)
#include "tst_desktopshellopener.moc"
