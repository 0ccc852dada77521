/*
 * Tests the about box that the main window opens from its "mnuAbout" action. The fixture builds
 * the main window on a virtual telephony provider and installs a recording shell opener, so label
 * clicks become inspectable requests instead of launching anything. The tests check that the box
 * is modeless, shows the title, version and fonts, and is reused on a second trigger. The label
 * tests check that both labels send the home page. The data-driven close test checks that OK,
 * Enter and Escape each destroy the box, after which the action builds a fresh one.
 */
#include "main/windows/MainWindow.h"
#include "common/gui/frmAbout.h"

#include "common/Shell.h"
#include "common/TextHelpers.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/MainForm.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace kestrin;

namespace {

// The main window with its about box shown through the Help menu.
struct AboutFixture {
    testing::TestEnvironment env;
    // Shared with the global setter so the test can still read the recorded requests after the box
    // has handed its URLs to the opener.
    std::shared_ptr<RecordingShellOpener> opener = std::make_shared<RecordingShellOpener>();
    telephony::VirtualTapiProvider tapi;
    // Declared after tapi and before window because members initialise in declaration order: the
    // form needs the provider, and the window needs the form.
    MainForm form{tapi, {}};
    MainWindow window{form};

    // The recorder is installed only for this fixture's lifetime; the destructor clears it so that
    // code running after the test records nothing here.
    AboutFixture() { setShellOpener(opener); }
    ~AboutFixture() { setShellOpener(nullptr); }

    frmAbout* showAbout()
    {
        window.findChild<QAction*>("mnuAbout")->trigger();
        const QList<frmAbout*> boxes = window.findChildren<frmAbout*>();
        // Gives null both when no box appeared and when a second one was added, so a single
        // QVERIFY catches either failure.
        return boxes.size() == 1 ? boxes.first() : nullptr;
    }
};

} // namespace

class AboutBoxTest : public QObject {
    Q_OBJECT

private slots:
    // Modeless, owned by the main window, one at a time.
    void showsNameAndVersionOnce()
    {
        AboutFixture fixture;
        frmAbout* about = fixture.showAbout();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QVERIFY(!about->isModal());
        QCOMPARE(about->windowTitle(), QString("About Kestrin"));
        QCOMPARE(about->findChild<QLabel*>("lblTitle")->text(), QString("Kestrin"));
        QCOMPARE(about->findChild<QLabel*>("lblVersion")->text(), "Version " + AppVersionText());
        QCOMPARE(about->findChild<QLabel*>("lblTitle")->font().pointSizeF(), 13.5);
        QVERIFY(about->findChild<QLabel*>("Label_1")->font().underline());

        // A second trigger must bring back the same object, not create another one.
        QCOMPARE(fixture.showAbout(), about);
    }

    void labelsOpenTheHomePage()
    {
        AboutFixture fixture;
        frmAbout* about = fixture.showAbout();
        QTest::mouseClick(about->findChild<QLabel*>("Label_1"), Qt::LeftButton);
        QTest::mouseClick(about->findChild<QLabel*>("Label_2"), Qt::LeftButton);
        // One request per label click, with both going to the same page.
        QCOMPARE(fixture.opener->requests.size(), 2);
        for (const auto& request : fixture.opener->requests)
            QCOMPARE(request.url.toString(), frmAbout::homePage());
        QVERIFY(frmAbout::homePage().startsWith("https://"));
    }

    void okEnterAndEscapeClose_data()
    {
        // A value of 0 means clicking OK; any other value is a key code sent to the box.
        QTest::addColumn<int>("way");
        QTest::newRow("OK") << 0;
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }

    // The box goes with its window; the next "&About" makes a new one.
    void okEnterAndEscapeClose()
    {
        QFETCH(int, way);
        AboutFixture fixture;
        // QPointer becomes null once the box is deleted, which lets the test wait for destruction
        // without holding a dangling pointer.
        QPointer<frmAbout> about = fixture.showAbout();
        if (way == 0)
            QTest::mouseClick(about->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
        else
            QTest::keyClick(about, Qt::Key(way));
        // Polls while processing events, so a deferred deletion has time to run.
        QTRY_VERIFY(about.isNull());
        QVERIFY(fixture.showAbout());
    }
};

QTEST_MAIN(AboutBoxTest)
#include "tst_frmabout.moc"
