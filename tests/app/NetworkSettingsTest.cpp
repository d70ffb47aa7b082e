#include "app/NetworkSettings.h"

#include "tests/core/ScopedEnv.h"
#include "tests/support/LogRecords.h"

#include "tests/app/WstrPrint.h"

#include <gtest/gtest.h>

namespace {

using Entries = std::map<wstr, wstr>;

// No proxy variable set, whatever the machine running the tests has.
class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy",
                                 "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY"})
            env.unset(name);
    }
    qvtest::ScopedEnv env;
    qvtest::LogRecords log;
};

TEST_F(ProxyTest, SettingWords) {
    ProxySettings proxy{ProxyList, {{L"http", L"http://a:80"}}};
    EXPECT_TRUE(parseProxySetting(proxy, L" noproxy "));
    EXPECT_EQ(proxy, ProxySettings());

    proxy = {ProxyList, {{L"http", L"http://a:80"}}};
    EXPECT_TRUE(parseProxySetting(proxy, L"none"));
    EXPECT_EQ(proxy.mode, ProxyNone);

    // No proxy variable: the system connects directly.
    EXPECT_TRUE(parseProxySetting(proxy, L"system"));
    EXPECT_EQ(proxy, ProxySettings());
    EXPECT_TRUE(parseProxySetting(proxy, L""));
    EXPECT_TRUE(log.all().empty());
}

TEST_F(ProxyTest, ConfiguredLists) {
    struct Case {
        const wchar_t* text;
        bool ok;
        Entries entries;
    };
    for (const Case& c : std::initializer_list<Case>{
             {L"http://proxyhost:81", true, {{L"http", L"http://proxyhost:81"}}},
             {L"socks5=host:99", true, {{L"socks5", L"socks5://host:99"}}},
             {L"HTTPS = //Host:443/", true, {{L"https", L"https://host:443"}}},
             {L"http=a:80\r\n\nhttps=b:443\nhttp=c:8080",
              true,
              {{L"http", L"http://c:8080"}, {L"https", L"https://b:443"}}},
             {L"https=http://relay:3128", true, {{L"https", L"http://relay:3128"}}},
             // User names, passwords and paths keep their case; only the
             // scheme and the host name are lowered.
             {L"HTTP://Alice:S3cret@Proxy.Example.COM:3128",
              true,
              {{L"http", L"http://Alice:S3cret@proxy.example.com:3128"}}},
             {L"host:8", false, {}},
             {L"NOPROXY", false, {}},
             {L"http=host", false, {}},
             {L"http://:80", false, {}},
             {L"1http=host:80", false, {}},
             {L"http=a:80\nbad scheme=b:80", false, {}}}) {
        ProxySettings proxy;
        EXPECT_EQ(parseProxyList(proxy, c.text), c.ok) << c.text;
        EXPECT_EQ(proxy.mode, c.ok ? ProxyList : ProxyNone) << c.text;
        EXPECT_EQ(proxy.entries, c.entries) << c.text;
    }
}

TEST_F(ProxyTest, ListWarnings) {
    ProxySettings proxy;
    EXPECT_FALSE(parseProxySetting(proxy, L"NOPROXY"));
    EXPECT_EQ(log.matching(Logger::Warning,
                           L"Scheme not found in proxy URL (defaults to http): \"NOPROXY\"")
                  .size(),
              1u);
    EXPECT_FALSE(parseProxyList(proxy, L"bad scheme=b:80"));
    EXPECT_EQ(
        log.matching(Logger::Warning, L"Invalid proxy scheme in proxy: \"bad scheme=b:80\"").size(),
        1u);
    EXPECT_FALSE(parseProxyList(proxy, L"\n\r\n"));
    EXPECT_EQ(log.matching(Logger::Warning, L"Empty proxy list!").size(), 1u);
}

TEST_F(ProxyTest, SystemServerStrings) {
    struct Case {
        const wchar_t* text;
        bool ok;
        Entries entries;
    };
    for (const Case& c : std::initializer_list<Case>{
             {L"http=a:80;https=b:443",
              true,
              {{L"http", L"http://a:80"}, {L"https", L"https://b:443"}}},
             {L"host:81", true, {{L"http", L"http://host:81"}}},
             {L"==host:81", true, {{L"http", L"http://host:81"}}},
             {L"HTTP=Host:81/;;", true, {{L"HTTP", L"HTTP://Host:81"}}},
             {L"socks=socks5://h:1080", true, {{L"socks", L"socks5://h:1080"}}},
             {L"http=a:8", false, {}},
             {L"http=", false, {}},
             {L"a b=c:80", false, {}},
             {L";;", false, {}}}) {
        Entries entries{{L"old", L"old://x:11"}};
        EXPECT_EQ(parseSystemProxyString(c.text, entries, false), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(entries, c.entries) << c.text;
        }
    }
    EXPECT_TRUE(log.all().empty());

    Entries entries;
    EXPECT_TRUE(parseSystemProxyString(L"host:81", entries, true));
    EXPECT_FALSE(parseSystemProxyString(L"http=a:8", entries, true));
    EXPECT_EQ(
        log.matching(Logger::Warning,
                     L"Proxy scheme not found in system config (defaults to http): \"host:81\"")
            .size(),
        1u);
    EXPECT_EQ(log.matching(Logger::Warning,
                           L"Unrecognized format of system's proxy setting: \"http=a:8\"")
                  .size(),
              1u);
}

TEST_F(ProxyTest, SystemProxyComesFromTheEnvironment) {
    env.set("HTTP_PROXY", "http://Upper:8080").set("http_proxy", "http://lower:3128/");
    env.set("ALL_PROXY", "socks5://every:1080");
    ProxySettings proxy;
    ASSERT_TRUE(readSystemProxy(proxy, true));
    EXPECT_EQ(proxy.mode, ProxySystem);
    EXPECT_EQ(proxy.entries, (Entries{{L"ftp", L"socks5://every:1080"},
                                      {L"http", L"http://lower:3128"},
                                      {L"https", L"socks5://every:1080"}}));
    EXPECT_EQ(proxyListToString(proxy),
              L"ftp=socks5://every:1080\nhttp=http://lower:3128\nhttps=socks5://every:1080");

    env.set("https_proxy", "broken");
    EXPECT_FALSE(readSystemProxy(proxy, false));
    EXPECT_EQ(proxy, ProxySettings());
}

TEST_F(ProxyTest, ARefusedListStillReportsTheSystemProxy) {
    env.set("https_proxy", "x");
    ProxySettings proxy;
    EXPECT_FALSE(parseProxySetting(proxy, L"host:8"));
    EXPECT_EQ(
        log.matching(Logger::Warning, L"Unrecognized format of system's proxy setting: \"https=x\"")
            .size(),
        1u);
}

TEST(ProxyScheme, UrlSchemesAndValidSchemes) {
    EXPECT_EQ(urlScheme(L"  HTTP://host"), L"http");
    EXPECT_EQ(urlScheme(L"socks5h://h"), L"socks5h");
    EXPECT_EQ(urlScheme(L"http://"), L"");
    EXPECT_EQ(urlScheme(L"host:80"), L"");
    EXPECT_EQ(urlScheme(L"1a://h"), L"");
    EXPECT_TRUE(isValidProxyScheme(L"Socks5"));
    EXPECT_TRUE(isValidProxyScheme(L"a+b-c.d"));
    EXPECT_FALSE(isValidProxyScheme(L""));
    EXPECT_FALSE(isValidProxyScheme(L"a b"));
    EXPECT_FALSE(isValidProxyScheme(L"5socks"));
}

} // namespace
