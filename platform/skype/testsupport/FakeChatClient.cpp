/*
 * A fake chat client whose attach answer, status, friends and avatars a test sets, and a factory
 * that, while it lives, makes each new client start from a copy of its template's state.
 */
#include "platform/skype/testsupport/FakeChatClient.h"

namespace kestrin::skype {

AttachResult FakeChatClient::attach(int /*protocol*/, bool /*waitForAttachment*/)
{
    // Only the answer's attached() decides whether connectionStatus reports status or 0.
    m_attached = attachResult.attached();
    return attachResult;
}

void FakeChatClient::setAvatar(const QString& handle, const QByteArray& bytes, int delayMs)
{
    m_avatars.insert(handle, {bytes, delayMs});
}

std::optional<ChatClient::Avatar> FakeChatClient::avatarOf(const QString& handle) const
{
    const auto found = m_avatars.constFind(handle);
    return found == m_avatars.cend() ? std::nullopt : std::optional<Avatar>(*found);
}

FakeChatClientFactory::FakeChatClientFactory()
    : m_template(std::make_shared<FakeChatClient>())
{
    // The lambda shares the template, so state set through client() after construction still
    // reaches clients made later; each one copies it when made.
    setChatClientFactory([state = m_template] {
        auto made = std::make_unique<FakeChatClient>();
        made->attachResult = state->attachResult;
        made->status = state->status;
        made->friendList = state->friendList;
        made->m_avatars = state->m_avatars;
        return made;
    });
}

FakeChatClientFactory::~FakeChatClientFactory()
{
    // Sets an empty factory in place of the one that makes fakes.
    setChatClientFactory({});
}

} // namespace kestrin::skype
