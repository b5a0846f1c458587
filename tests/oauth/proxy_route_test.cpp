// The proxy of a token request: the @https_proxy parameter, and WinHTTP's
// lists as `netsh winhttp set proxy` writes them.
#include "oauth/proxy_route.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxyRoute, TheParameter)
{
    const struct {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"proxy.corp.example:3128", true, "proxy.corp.example", 3128},
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"direct", true, "", 0},
        {"DIRECT", true, "", 0},
        {"proxy.corp.example", false, "", 0}, // the port is not guessed
        {"proxy:0", false, "", 0},
        {"proxy:99999", false, "", 0},
        {":8080", false, "", 0},
        {"http://proxy:8080", false, "", 0},
        {"user:pw@proxy:8080", false, "", 0},
    };
    for (const auto& c : cases) {
        ProxyRoute route;
        EXPECT_EQ(ParseProxyParameter(c.text, route), c.ok) << c.text;
        EXPECT_EQ(route.host, c.host) << c.text;
        EXPECT_EQ(route.port, c.port) << c.text;
    }
}

TEST(ProxyRoute, WinHttpLists)
{
    const struct {
        const char* list;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"proxy:3128", "proxy", 3128},
        {"proxy", "proxy", 80},
        {"http=web:80;https=secure:8443", "secure", 8443},
        {"http=web:80", "", 0}, // for http URLs only
        {"http=web:80 other:81", "other", 81},
        {"http://proxy:3128/", "proxy", 3128},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        ProxyRoute route = ProxyFromList(c.list);
        EXPECT_EQ(route.host, c.host) << c.list;
        EXPECT_EQ(route.port, c.port) << c.list;
    }
}

TEST(ProxyRoute, BypassLists)
{
    const struct {
        const char* bypass;
        const char* host;
        bool bypassed;
    } cases[] = {
        {"<local>", "intranet", true},
        {"<local>", "login.microsoftonline.com", false},
        {"*.microsoftonline.com", "login.microsoftonline.com", true},
        {"*.microsoftonline.com", "microsoftonline.com", false},
        {"localhost;127.*", "127.0.0.1", true},
        {"LOCALHOST", "localhost", true},
        {"*.example.*", "a.example.org", true},
        {"oauth2.googleapis.com", "oauth2.googleapis.com.evil", false},
        {"", "anything", false},
    };
    for (const auto& c : cases) EXPECT_EQ(BypassesProxy(c.bypass, c.host), c.bypassed) << c.bypass << " / " << c.host;
}

} // namespace
