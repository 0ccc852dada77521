/*
 * Runs the init sequence as a table of steps. runStep sends a step's command and starts
 * m_answerWait. An OK or ERROR result leads through answered() to that step's next step, and a
 * timeout leads to noAnswer(), which restarts the whole sequence once. Incoming bytes go through
 * m_parser, whose events take() turns into signals, while m_quiet closes a caller-ID block the
 * modem leaves open. begin() must come before any answer counts, since m_step stays Done until
 * then.
 */
#include "ModemConversation.h"

namespace kestrin::telephony {

namespace {

bool isText(const ModemEvent& event, const char* text)
{
    return event.text.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
}

} // namespace

ModemConversation::ModemConversation(QString name, const QStringList& init, ModemTimings timings, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_ownInit(!init.isEmpty())
{
    // Both answers to ATZ lead to AT+VCID=1; an ERROR there falls through to AT#CID=1, then to
    // AT+FCLASS=8 followed by AT+VCID=1, and an ERROR at either of the last two ends in
    // NoCallerId.
    if (init.isEmpty()) {
        // Caller ID is switched on by one of three commands, whichever the modem takes.
        m_steps = {{"ATZ", 1, 1},
                   {"AT+VCID=1", Done, 2},
                   {"AT#CID=1", Done, 3},
                   {"AT+FCLASS=8", 4, NoCallerId},
                   {"AT+VCID=1", Done, NoCallerId}};
    } else {
        for (qsizetype i = 0; i < init.size(); ++i) {
            // Each command of the user's own sequence leads to the next whatever the answer; with
            // three commands the steps lead to 1, 2 and Done.
            const int next = i + 1 < init.size() ? int(i + 1) : Done;
            m_steps.append({init[i].toLatin1(), next, next});
        }
    }
    m_answerWait.setSingleShot(true);
    m_answerWait.setInterval(timings.answerMs);
    connect(&m_answerWait, &QTimer::timeout, this, &ModemConversation::noAnswer);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(timings.quietMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] { m_parser.endBlock([this](const ModemEvent& e) { take(e); }); });
    m_silentRetry.setSingleShot(true);
    m_silentRetry.setInterval(timings.silentRetryMs);
    // The retry starts at step 0 without touching m_triedAgain, so it happens at most once per
    // begin().
    connect(&m_silentRetry, &QTimer::timeout, this, [this] { runStep(0); });
}

void ModemConversation::begin()
{
    end();
    m_parser.reset();
    m_triedAgain = false;
    m_loggedLines = 0;
    m_reportedOverlong = false;
    runStep(0);
}

void ModemConversation::end()
{
    m_step = Done;
    m_answerWait.stop();
    m_quiet.stop();
    m_silentRetry.stop();
    sayHeldBack();
}

void ModemConversation::received(QByteArrayView bytes)
{
    m_parser.feed(bytes, [this](const ModemEvent& event) { take(event); });
    // Restarted on each chunk while a block is open, so the block ends quietMs after the modem's
    // last bytes.
    if (m_parser.blockOpen())
        m_quiet.start();
}

void ModemConversation::take(const ModemEvent& event)
{
    switch (event.kind) {
    case ModemEvent::Ring:
        emit ring();
        break;
    case ModemEvent::CallerId:
        emit callerId(event.number, event.name, event.text);
        break;
    case ModemEvent::Result:
        // Other result codes such as BUSY, and any result while no step waits, change nothing.
        if (m_step != Done && (isText(event, "OK") || isText(event, "ERROR")))
            answered(isText(event, "OK"));
        break;
    case ModemEvent::Unrecognised:
        // What the modem says to a command of ours, such as its name to "ATI".
        if (m_step != Done)
            logAnswerLine(event.text);
        break;
    case ModemEvent::Overlong:
        if (!m_reportedOverlong)
            emit message(
                QStringLiteral("%1: line longer than %2 bytes passed over").arg(m_name).arg(LineSplitter::MaxLine));
        m_reportedOverlong = true;
        break;
    }
}

void ModemConversation::logAnswerLine(const QString& text)
{
    if (m_loggedLines < LoggedAnswerLines) {
        ++m_loggedLines;
        emit message(QStringLiteral("%1: %2").arg(m_name, text));
    } else {
        ++m_heldBackLines;
    }
}

void ModemConversation::sayHeldBack()
{
    if (const int heldBack = std::exchange(m_heldBackLines, 0); heldBack > 0)
        emit message(QStringLiteral("%1: (%2 more lines of the modem not logged)").arg(m_name).arg(heldBack));
}

void ModemConversation::runStep(int step)
{
    m_step = step;
    if (step == Done) {
        m_answerWait.stop();
        sayHeldBack();
        return;
    }
    if (step == NoCallerId) {
        m_answerWait.stop();
        m_step = Done;
        sayHeldBack();
        emit message(QStringLiteral("%1: the modem took no caller-ID command; calls come without number").arg(m_name));
        return;
    }
    emit command(m_steps[step].command + "\r");
    m_answerWait.start();
}

void ModemConversation::answered(bool ok)
{
    const Step& step = m_steps[m_step];
    // ERROR is an expected branch of the built-in sequence, so only a user's own command is
    // reported.
    if (!ok && m_ownInit)
        emit message(QStringLiteral("%1: \"%2\" answered ERROR").arg(m_name, QString::fromLatin1(step.command)));
    runStep(ok ? step.onOk : step.onError);
}

void ModemConversation::noAnswer()
{
    // Read before m_step becomes Done, which is not an index into m_steps.
    const QByteArray command = m_steps[m_step].command;
    m_step = Done;
    // A modem may still be waking up: the whole sequence once more, after a pause.
    if (!std::exchange(m_triedAgain, true)) {
        m_silentRetry.start();
        return;
    }
    sayHeldBack();
    emit message(QStringLiteral("%1: no answer to \"%2\" within %3 s; calls may come without number")
                     .arg(m_name, QString::fromLatin1(command))
                     .arg(m_answerWait.interval() / 1000));
}

} // namespace kestrin::telephony
