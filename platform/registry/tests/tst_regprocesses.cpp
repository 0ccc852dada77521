#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QProcess>
#include <QtTest>

#include <cstring>

using namespace kestrin::registry;
using kestrin::testing::TestEnvironment;

namespace {
const char* const writerSwitch = "--write-values";
constexpr int valuesPerWriter = 500;
const QString sharedKey = QStringLiteral("Software\\Shared");

// The child side: one write per value, each its own transaction, racing the other writer.
int writeValues(const QString& prefix)
{
    for (int i = 0; i < valuesPerWriter; ++i)
        RegSetValue(Root::CurrentUser, sharedKey, prefix + QString::number(i), QString::number(i));
    return 0;
}
} // namespace

class TestRegProcesses : public QObject {
    Q_OBJECT

private slots:
    void concurrentWritersLoseNothing()
    {
        TestEnvironment env;
        RegSetValue(Root::CurrentUser, sharedKey, "parent", "1");
        QProcess first;
        QProcess second;
        first.start(QCoreApplication::applicationFilePath(), {writerSwitch, "a"});
        second.start(QCoreApplication::applicationFilePath(), {writerSwitch, "b"});
        for (QProcess* writer : {&first, &second}) {
            QVERIFY(writer->waitForFinished(60000));
            QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer->exitCode(), 0);
        }
        const QStringList names = RegEnumValues(Root::CurrentUser, sharedKey);
        QCOMPARE(names.size(), 1 + 1 + 2 * valuesPerWriter);
        for (const QString prefix : {"a", "b"}) {
            for (int i = 0; i < valuesPerWriter; ++i) {
                QCOMPARE(RegGetValue(Root::CurrentUser, sharedKey, prefix + QString::number(i)),
                         QVariant(QString::number(i)));
            }
        }
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], writerSwitch) == 0)
        return writeValues(QString::fromLocal8Bit(argv[2]));
    TestRegProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_regprocesses.moc"
