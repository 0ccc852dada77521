#pragma once

#include "FuzzSupport.h"

#include "common/Settings.h"
#include "common/testsupport/FakeHttpServer.h"

namespace kestrin::fuzz {

// A directory plug-in that asks a local server, which answers every query with the page under
// test: the page goes through the real fetch, its decoding and the plug-in's extraction.
template <class LookUp>
class DirectoryPages {
public:
    DirectoryPages()
    {
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
        const QString section = QString::fromLatin1(LookUp::ProgId).section(u'.', 0, 0);
        SaveMachineSetting(section, QStringLiteral("BaseUrl"), m_server.url());
    }

    void lookUp(const QByteArray& page, QString number)
    {
        m_server.setFallbackAnswer(testing::httpAnswer(200, page, "text/html"));
        QString name, image, extra;
        (void)m_plugin.ReverseLookup(number, name, image, extra);
    }

private:
    testing::FakeHttpServer m_server{{}};
    LookUp m_plugin;
};

// Looks number up in a page made of the input.
template <class LookUp>
void lookUpPage(const uint8_t* data, size_t size, const QString& number)
{
    static DirectoryPages<LookUp> pages;
    pages.lookUp(bytesOf(data, size), number);
}

} // namespace kestrin::fuzz
