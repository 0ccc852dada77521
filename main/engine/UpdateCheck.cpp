#include "UpdateCheck.h"

#include "MainForm.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/HttpGet.h"
#include "common/Log.h"
#include "common/MessageBox.h"
#include "common/Settings.h"
#include "common/Shell.h"
#include "common/TextHelpers.h"

#include <QDomDocument>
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

// The text of the first element at path below root ("" when there is none). Steps are separated
// by "/"; a step may select by an attribute, as in "RegVal[@id=2]".
QString elementText(const QDomElement& root, const QString& path)
{
    static const QRegularExpression stepPattern(QStringLiteral("^([^\\[\\]]+)(?:\\[@([^=\\]]+)=([^\\]]*)\\])?$"));
    QList<QDomElement> level{root};
    for (const QString& step : path.split(u'/')) {
        const QRegularExpressionMatch match = stepPattern.match(step);
        if (!match.hasMatch())
            return {};
        const QString name = match.captured(1);
        QList<QDomElement> next;
        for (const QDomElement& parent : level) {
            for (QDomElement child = parent.firstChildElement(name); !child.isNull();
                 child = child.nextSiblingElement(name)) {
                if (match.captured(2).isEmpty() || child.attribute(match.captured(2)) == match.captured(3))
                    next.append(child);
            }
        }
        level = next;
    }
    return level.isEmpty() ? QString() : level.first().text();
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

UpdateCheck* UpdateCheck::install(MainForm& form)
{
    auto* check = new UpdateCheck([&form](const QString& line) { form.LogStr(line); }, &form);
    form.parts().CheckForUpdate = [check] { check->CheckForUpdate(false); };
    return check;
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
        handleAnswer(0, QString());
        return true;
    }
    auto answer = std::make_shared<std::pair<qint16, QString>>(0, QString());
    if (m_worker)
        m_worker->wait();
    m_worker.reset(QThread::create([fetch = m_fetch, url, answer] { answer->first = fetch(url, answer->second); }));
    // Emitted on the worker, handled on this object's thread.
    connect(m_worker.get(), &QThread::finished, this, [this, answer] { handleAnswer(answer->first, answer->second); });
    m_worker->start();
    return true;
}

void UpdateCheck::handleAnswer(qint16 status, const QString& body)
{
    bool processed = false;
    if (status == 200) {
        try {
            processAnswer(body);
            processed = true;
        } catch (const std::exception&) {
            m_log(QStringLiteral("Update check ended early: ") + caughtError().description);
        }
    } else if (status != 0) {
        m_log(QStringLiteral("Update check: no answer (status %1)").arg(status));
    }
    // Without write access to the machine key the check runs again at the next start.
    SaveMachineSetting(MachineRoot, QStringLiteral("LastUpdateCheck"), currentDateTime().toString(TimeFormat));
    emit finished(processed);
}

void UpdateCheck::processAnswer(const QString& body)
{
    QDomDocument document;
    QString parseError;
    if (!document.setContent(body, &parseError))
        throw Error(-1, QStringLiteral("the answer is no XML document (%1)").arg(parseError));
    const QDomElement root = document.documentElement();
    const auto text = [&root](const QString& path) { return elementText(root, path); };

    const QString actVersion = text(QStringLiteral("ActVersion"));
    if (CompareVersions(actVersion, AppVersionText()) > 0) {
        QString question = text(QStringLiteral("IfUpdate/UpdateMsg"));
        if (question.isEmpty())
            question = translated(QStringLiteral("There is a newer version %s of Kestrin available.{\\r}Do you want to "
                                                 "open the downloadpage now?"),
                                  {actVersion});
        if (numberIn(text(QStringLiteral("IfUpdate/AskUpdateBox")), QStringLiteral("AskUpdateBox")) == 1) {
            const int style = numberIn(text(QStringLiteral("IfUpdate/AskUpdateBoxStyle")), QStringLiteral("AskUpdateBoxStyle"));
            const QString downloadPage = text(QStringLiteral("IfUpdate/UpdateURL"));
            if (MsgBox(question, style, component().title) == vbYes && !downloadPage.isEmpty())
                OpenWebPage(downloadPage);
        }
    }

    const QString forceUrl = text(QStringLiteral("ForceURL"));
    if (!forceUrl.isEmpty())
        OpenWebPage(forceUrl);
    const QString message = text(QStringLiteral("ShowMsgBox"));
    if (!message.isEmpty())
        MsgBox(message, vbInformation);

    for (int id = 0;; ++id) {
        const QString entry = QStringLiteral("SetRegVal/RegVal[@id=%1]/").arg(id);
        const QString value = text(entry + QStringLiteral("Val"));
        if (value.isEmpty())
            break;
        const QString section = text(entry + QStringLiteral("Path"));
        const QString name = text(entry + QStringLiteral("Name"));
        if (name.compare(ProtectedName, Qt::CaseInsensitive) == 0) {
            m_log(QStringLiteral("Update check: refused to set %1\\%2").arg(section, name));
            continue;
        }
        // The update address is read unscrambled, so it is stored scrambled.
        const bool scramble = section.isEmpty() && name.compare(UpdateUrlName, Qt::CaseInsensitive) == 0;
        SaveMachineSetting(section, name, value, scramble);
        if (GetMachineSetting(section, name, QVariant(), scramble).toString() != (scramble ? value : storedText(value)))
            throw Error(-1, QStringLiteral("the machine setting %1\\%2 could not be written").arg(section, name));
    }
}

} // namespace kestrin
