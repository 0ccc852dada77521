#include "ModemSession.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace kestrin::telephony {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isText(const ModemEvent& event, const char* text)
{
    return event.text.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
}

bool isDenied(int error)
{
    return error == EACCES || error == EPERM;
}

} // namespace

ModemSession::ModemSession(ModemConfig config, QString name, SerialDevice::Opener opener, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_name(std::move(name))
    , m_device(std::move(opener))
{
    if (m_config.init.isEmpty()) {
        // Caller ID is switched on by one of three commands, whichever the modem takes.
        m_steps = {{"ATZ", 1, 1},
                   {"AT+VCID=1", Done, 2},
                   {"AT#CID=1", Done, 3},
                   {"AT+FCLASS=8", 4, NoCallerId},
                   {"AT+VCID=1", Done, NoCallerId}};
    } else {
        for (qsizetype i = 0; i < m_config.init.size(); ++i) {
            const int next = i + 1 < m_config.init.size() ? int(i + 1) : Done;
            m_steps.append({m_config.init[i].toLatin1(), next, next});
        }
    }
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &ModemSession::retryOpen);
    m_answerWait.setSingleShot(true);
    m_answerWait.setInterval(AnswerMs);
    connect(&m_answerWait, &QTimer::timeout, this, &ModemSession::noAnswer);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(QuietMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] {
        for (const ModemEvent& event : m_parser.endBlock())
            reportCallerId(event);
    });
    connect(&m_device, &SerialDevice::received, this, &ModemSession::received);
    connect(&m_device, &SerialDevice::lost, this, &ModemSession::deviceLost);
}

bool ModemSession::start(QString& refusal)
{
    m_running = true;
    m_reportedWaiting = false;
    const int error = m_device.open(m_config.device, m_config.speed);
    if (error == 0) {
        opened();
        return true;
    }
    if (isDenied(error)) {
        m_running = false;
        refusal = accessText();
        return false;
    }
    waitFor(error);
    return true;
}

void ModemSession::stop()
{
    m_running = false;
    m_retry.stop();
    m_answerWait.stop();
    m_quiet.stop();
    m_device.close();
}

void ModemSession::retryOpen()
{
    const int error = m_device.open(m_config.device, m_config.speed);
    if (error != 0) {
        waitFor(error);
        return;
    }
    m_retry.stop();
    opened();
}

void ModemSession::waitFor(int error)
{
    if (!m_reportedWaiting)
        emit message(QStringLiteral("%1: %2").arg(m_name, isDenied(error) ? accessText()
                                                                          : QStringLiteral("waiting for %1 (%2)")
                                                                                .arg(m_config.device, errnoText(error))));
    m_reportedWaiting = true;
    if (!m_retry.isActive())
        m_retry.start();
}

QString ModemSession::accessText() const
{
    const QString group = QFileInfo(m_config.device).group();
    return QStringLiteral("no access to %1; join the group \"%2\" and log in again")
        .arg(m_config.device, group.isEmpty() ? QStringLiteral("dialout") : group);
}

void ModemSession::opened()
{
    if (m_reportedWaiting)
        emit message(QStringLiteral("%1: %2 is there").arg(m_name, m_config.device));
    m_reportedWaiting = false;
    m_reportedOverlong = false;
    m_parser.reset();
    runStep(0);
}

void ModemSession::deviceLost(const QString& reason)
{
    m_answerWait.stop();
    m_quiet.stop();
    m_step = Done;
    emit message(QStringLiteral("%1: %2 gone (%3), waiting for it").arg(m_name, m_config.device, reason));
    m_reportedWaiting = true;
    emit lost();
    if (m_running)
        m_retry.start();
}

void ModemSession::received(const QByteArray& bytes)
{
    for (const ModemEvent& event : m_parser.feed(bytes)) {
        switch (event.kind) {
        case ModemEvent::Ring:
            emit ring();
            break;
        case ModemEvent::CallerId:
            reportCallerId(event);
            break;
        case ModemEvent::Result:
            if (m_step != Done && (isText(event, "OK") || isText(event, "ERROR")))
                answered(isText(event, "OK"));
            break;
        case ModemEvent::Unrecognised:
            // What the modem says to a command of ours, such as its name to "ATI".
            if (m_step != Done)
                emit message(QStringLiteral("%1: %2").arg(m_name, event.text));
            break;
        case ModemEvent::Overlong:
            if (!m_reportedOverlong)
                emit message(
                    QStringLiteral("%1: line longer than %2 bytes passed over").arg(m_name).arg(LineSplitter::MaxLine));
            m_reportedOverlong = true;
            break;
        }
    }
    if (m_parser.blockOpen())
        m_quiet.start();
}

void ModemSession::reportCallerId(const ModemEvent& block)
{
    // The modem's clock only goes to the log: a call's time is the machine's.
    if (!block.text.isEmpty())
        emit message(QStringLiteral("%1: caller ID block %2").arg(m_name, block.text));
    emit callerId(block.number, block.name);
}

void ModemSession::runStep(int step)
{
    m_step = step;
    if (step == Done) {
        m_answerWait.stop();
        return;
    }
    if (step == NoCallerId) {
        m_answerWait.stop();
        m_step = Done;
        emit message(QStringLiteral("%1: the modem took no caller-ID command; calls come without number").arg(m_name));
        return;
    }
    m_device.write(m_steps[step].command + "\r");
    m_answerWait.start();
}

void ModemSession::answered(bool ok)
{
    const Step& step = m_steps[m_step];
    if (!ok && !m_config.init.isEmpty())
        emit message(QStringLiteral("%1: \"%2\" answered ERROR").arg(m_name, QString::fromLatin1(step.command)));
    runStep(ok ? step.onOk : step.onError);
}

void ModemSession::noAnswer()
{
    emit message(QStringLiteral("%1: no answer to \"%2\" within %3 s; calls may come without number")
                     .arg(m_name, QString::fromLatin1(m_steps[m_step].command))
                     .arg(AnswerMs / 1000));
    m_step = Done;
}

} // namespace kestrin::telephony
