#include "UpdateCheck.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/HttpGet.h"
#include "common/Log.h"
#include "common/MessageBox.h"
#include "common/Settings.h"
#include "common/Shell.h"
#include "common/TextHelpers.h"
#include "platform/registry/Registry.h"

#include <QRegularExpression>

namespace kestrin {

namespace {

const QString MachineRoot; // the program key itself
const QString TimeFormat = QStringLiteral("yyyyMMddhhmm");
constexpr int DefaultIntervalDays = 14;
constexpr int MissingCheckAgeDays = 20;
// Decides where data and pictures load from: no answer from the network may move it.
const QString ProtectedName = QStringLiteral("InstallDir");
const QString UpdateUrlName = QStringLiteral("UpdateURL");

int intervalDays()
{
    bool ok = false;
    const int days = GetMachineSetting(MachineRoot, QStringLiteral("UpdateInterVal"), DefaultIntervalDays)
                         .toString()
                         .trimmed()
                         .toInt(&ok);
    return ok ? days : DefaultIntervalDays;
}

// The last check is more recent than the interval.
bool checkedWithinInterval()
{
    const QDateTime now = currentDateTime();
    const QString last = GetMachineSetting(MachineRoot, QStringLiteral("LastUpdateCheck"),
                                           now.addDays(-MissingCheckAgeDays).toString(TimeFormat))
                             .toString();
    return last > now.addDays(-intervalDays()).toString(TimeFormat);
}

QString updateUrl()
{
    QString url = GetMachineSetting(MachineRoot, UpdateUrlName, QString(), true).toString();
    if (url.isEmpty()) {
        SaveMachineSetting(MachineRoot, UpdateUrlName, UpdateCheck::defaultUpdateUrl(), true);
        url = GetMachineSetting(MachineRoot, UpdateUrlName, QString(), true).toString();
    }
    // A machine key the user may not write keeps no address.
    return url.isEmpty() ? UpdateCheck::defaultUpdateUrl() : url;
}

// A plain text as the store keeps it: without blanks at either end.
QString storedText(const QString& text)
{
    static const QRegularExpression outerBlanks(QStringLiteral("^ +| +$"));
    return QString(text).remove(outerBlanks);
}

int numberIn(const QString& text, const QString& what)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    if (!ok)
        throw Error(13, QStringLiteral("Type mismatch: %1 \"%2\" is not a number").arg(what, text));
    return number;
}

} // namespace

UpdateCheck::UpdateCheck(std::function<void(const QString& line)> log, QObject* parent)
    : QObject(parent)
    , m_log(std::move(log))
    , m_fetch([](const QString& url, QString& body) { return HttpGet(url, body); })
{
}

UpdateCheck::~UpdateCheck()
{
    if (m_worker)
        m_worker->wait();
}

QString UpdateCheck::defaultUpdateUrl()
{
    return QStringLiteral("https://") + QLatin1String(MakerSiteHost) + QStringLiteral("/getactversion.php?prog=kestrin");
}

bool UpdateCheck::CheckForUpdate(bool force)
{
    if (m_worker && !m_worker->isFinished())
        return false;
    QString url;
    try {
        if (!force && checkedWithinInterval())
            return false;
        url = updateUrl() + QStringLiteral("&V=") + AppVersionText();
    } catch (const std::exception&) {
        handleAnswer({});
        return true;
    }
    auto answer = std::make_shared<FetchedAnswer>();
    if (m_worker)
        m_worker->wait();
    // The answer is read on the worker too: only its values come back to this thread.
    m_worker.reset(QThread::create([fetch = m_fetch, url, answer] {
        QString body;
        answer->status = fetch(url, body);
        if (answer->status == 200)
            answer->values = readUpdateAnswer(body, &answer->refusal);
    }));
    // Emitted on the worker, handled on this object's thread.
    connect(m_worker.get(), &QThread::finished, this, [this, answer] { handleAnswer(*answer); });
    m_worker->start();
    return true;
}

void UpdateCheck::handleAnswer(const FetchedAnswer& answer)
{
    bool processed = false;
    if (answer.values) {
        try {
            processAnswer(*answer.values);
            processed = true;
        } catch (const std::exception&) {
            logEndedEarly(caughtError().description);
        }
    } else if (answer.status == 200) {
        logEndedEarly(translated(answer.refusal.phrase, answer.refusal.values));
    } else if (answer.status != 0) {
        m_log(translated(QStringLiteral("Update check: no answer (status %s)"), {QString::number(answer.status)}));
    }
    // Without write access to the machine key the check runs again at the next start.
    SaveMachineSetting(MachineRoot, QStringLiteral("LastUpdateCheck"), currentDateTime().toString(TimeFormat));
    emit finished(processed);
}

void UpdateCheck::logEndedEarly(const QString& reason)
{
    m_log(translated(QStringLiteral("Update check ended early: %s"), {reason}));
}

void UpdateCheck::processAnswer(const UpdateAnswer& answer)
{
    if (CompareVersions(answer.actVersion, AppVersionText()) > 0) {
        const QString question = !answer.updateMsg.isEmpty()
            ? answer.updateMsg
            : translated(QStringLiteral("There is a newer version %s of Kestrin available.{\\r}Do you want to "
                                        "open the downloadpage now?"),
                         {answer.actVersion});
        if (numberIn(answer.askUpdateBox, QStringLiteral("AskUpdateBox")) == 1) {
            const int style = numberIn(answer.askUpdateBoxStyle, QStringLiteral("AskUpdateBoxStyle"));
            if (MsgBox(question, style, component().title) == vbYes && !answer.updateUrl.isEmpty())
                OpenWebPage(answer.updateUrl);
        }
    }

    if (!answer.forceUrl.isEmpty())
        OpenWebPage(answer.forceUrl);
    if (!answer.showMsgBox.isEmpty())
        MsgBox(answer.showMsgBox, vbInformation);

    writeMachineValues(answer.regVals);
}

// All values in one transaction of the machine hive, so a long list costs one commit. A value
// that fails ends the list; those before it stay written, as they would one by one.
void UpdateCheck::writeMachineValues(const QList<UpdateAnswer::RegVal>& regVals)
{
    std::exception_ptr failure;
    const auto writeAll = [&] {
        try {
            for (qsizetype id = 0; id < regVals.size(); ++id) {
                const auto& [section, name, value] = regVals.at(id);
                if (name.compare(ProtectedName, Qt::CaseInsensitive) == 0) {
                    const QString value = section.isEmpty() ? name : section + u'\\' + name;
                    m_log(translated(QStringLiteral("Update check: refused to set %s"), {value}));
                    continue;
                }
                if (registry::exceedsKeyDepth(sectionKeyPath(section)))
                    throw Error(-1, QStringLiteral("the Path of RegVal %1 is deeper than %2 keys")
                                        .arg(id)
                                        .arg(registry::MaxKeyDepth));
                // The update address is read unscrambled, so it is stored scrambled.
                const bool scramble = section.isEmpty() && name.compare(UpdateUrlName, Qt::CaseInsensitive) == 0;
                SaveMachineSetting(section, name, value, scramble);
                const QString stored = GetMachineSetting(section, name, QVariant(), scramble).toString();
                if (stored != (scramble ? value : storedText(value)))
                    throw Error(-1, QStringLiteral("the machine setting %1\\%2 could not be written").arg(section, name));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        return true;
    };
    // A hive that cannot open a transaction still gets each write, and reports the first failure.
    if (!registry::hive(registry::Root::LocalMachine).transaction(writeAll) && !failure)
        writeAll();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kestrin
