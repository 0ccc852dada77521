/*
 * Runs data-driven checks of CommandLine::GetArgument and decideStartPlan. Each row supplies an
 * argument list. The slot compares either the value found, or the plan's mode and import groups
 * rendered as letters, with the expected text.
 */
#include "contactmanager/core/CommandLine.h"

#include <QTest>

using namespace kestrin::contacts;

// Registers StartPlan::Mode with Qt's meta-type system so it can be a QTest data column and be
// read with QFETCH.
Q_DECLARE_METATYPE(StartPlan::Mode)

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void argumentLookup_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("unquote");
        QTest::addColumn<QString>("expected"); // "<none>" for no such argument

        QTest::newRow("slash") << QStringList{"/guid={AB-1}"} << "guid" << false << "{AB-1}";
        QTest::newRow("dash, upper-case name") << QStringList{"-GUID={AB-1}"} << "guid" << false << "{AB-1}";
        // With unquote false the surrounding quotes stay in the value.
        QTest::newRow("value keeps quotes without unquoting") << QStringList{"/guid=\"k\""} << "guid" << false << "\"k\"";
        QTest::newRow("quoted value with blank") << QStringList{"/number=\"030 1234\""} << "number" << true << "030 1234";
        QTest::newRow("unquoted value as passed") << QStringList{"/name=Ann Lee"} << "name" << true << "Ann Lee";
        // Unquoting strips only the outer pair; the doubled quotes inside are kept as written.
        QTest::newRow("doubled quotes stay") << QStringList{"/name=\"a \"\"b\"\" c\""} << "name" << true << "a \"\"b\"\" c";
        // This row pins down that an argument whose word only begins with the looked-up name still
        // matches, and which text is then returned.
        QTest::newRow("longer word, no unquote") << QStringList{"/numberx=5"} << "number" << false << "x=5";
        QTest::newRow("trimmed") << QStringList{"/extra=  co  "} << "extra" << true << "co";
        // The quote belongs to the first argument, so the "/command=open" written inside it is not
        // seen as an argument; the lookup finds the separate "/command=new".
        QTest::newRow("quote injected in a value stays in it")
            << QStringList{"/name=a\" /command=open \"x", "/command=new"} << "command" << false << "new";
        // Names match regardless of case, and the earliest matching argument is the one returned.
        QTest::newRow("first of a repeat wins") << QStringList{"/name=one", "/NAME=two", "/name=one"} << "name" << true << "one";
        QTest::newRow("missing") << QStringList{"/number=1"} << "name" << true << "<none>";
        QTest::newRow("no sign") << QStringList{"name=1"} << "name" << true << "<none>";
        QTest::newRow("empty value is not missing") << QStringList{"/extra="} << "extra" << true << "";
        QTest::newRow("empty line") << QStringList{} << "command" << false << "<none>";
    }
    void argumentLookup()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, name);
        QFETCH(bool, unquote);
        QFETCH(QString, expected);
        const std::optional<QString> value = CommandLine(arguments).GetArgument(name, unquote);
        QCOMPARE(value.value_or(QStringLiteral("<none>")), expected);
    }

    void startPlan_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<StartPlan::Mode>("mode");
        QTest::addColumn<QString>("imports"); // groups "|"-separated, sources as letters o, s, w

        QTest::newRow("nothing") << QStringList{} << StartPlan::ContactList << "";
        QTest::newRow("dash open") << QStringList{"-command=open", "-guid={1}"} << StartPlan::EditContact << "";
        // The command value is matched case-sensitively: "Open" does not open an editor, but the
        // dash form of the name in "dash open" does.
        QTest::newRow("Open is no command") << QStringList{"/command=Open"} << StartPlan::ContactList << "";
        QTest::newRow("other command") << QStringList{"/command=list"} << StartPlan::ContactList << "";
        QTest::newRow("upper-case import") << QStringList{"/AUTOIMPORT=Skype"} << StartPlan::ContactList << "s";
        // Two separate /autoimport arguments give two groups ("o|w"), whereas "all" gives one
        // group holding all three sources ("osw").
        QTest::newRow("two imports") << QStringList{"/autoimport=outlook", "/autoimport=wab"} << StartPlan::ContactList << "o|w";
        QTest::newRow("all") << QStringList{"/autoimport=all"} << StartPlan::ContactList << "osw";
        // Unlike /command, /autoimport is taken only with the slash form.
        QTest::newRow("dash import is none") << QStringList{"-autoimport=all"} << StartPlan::ContactList << "";
        // When an editor command is given, every import group is dropped.
        QTest::newRow("editor wins over imports") << QStringList{"/command=new", "/autoimport=all"} << StartPlan::NewContact << "";
    }
    void startPlan()
    {
        QFETCH(QStringList, arguments);
        QFETCH(StartPlan::Mode, mode);
        QFETCH(QString, imports);
        const StartPlan plan = decideStartPlan(CommandLine(arguments));
        QCOMPARE(plan.mode, mode);
        QStringList groups;
        for (const QList<ImportSource>& group : plan.importGroups) {
            QString letters;
            for (ImportSource source : group)
                letters += source == ImportSource::Outlook ? u'o' : source == ImportSource::Skype ? u's' : u'w';
            groups << letters;
        }
        QCOMPARE(groups.join(u'|'), imports);
    }

    void newContactValues()
    {
        const StartPlan plan = decideStartPlan(
            CommandLine({"/command=new", "/number=\"030 1234567\"", "/name=Ann Lee"}));
        QCOMPARE(plan.mode, StartPlan::NewContact);
        QCOMPARE(plan.number, QString("030 1234567"));
        QCOMPARE(plan.name, QString("Ann Lee"));
        QCOMPARE(plan.extra, QString());

        // The key text reaches the plan exactly as written, quotes included.
        const StartPlan open = decideStartPlan(CommandLine({"/command=open", "/guid=x' OR '1'='1"}));
        QCOMPARE(open.key, QString("x' OR '1'='1"));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
