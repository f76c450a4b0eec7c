// The WinINet proxy setting: ours over the user's own, and the user's given back exactly, read
// back through WinINet and independently through reg.exe.

#include "check.h"
#include "support.h"

#include "platform/windows/wininet_proxy.h"

#include <windows.h>

#include <wininet.h>

#include <set>

namespace {

using corvana::win::WinInetSettings;

const std::wstring kInternetSettings = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

WinInetSettings query()
{
    WinInetSettings settings;
    const std::wstring error = corvana::win::queryWinInetProxy(settings);
    CHECK_EQ(error, std::wstring());
    return settings;
}

// What the Internet Options dialog would have left: written through WinINet, as it does.
WinInetSettings userSetting(unsigned long flags, std::wstring server, std::wstring bypass, std::wstring pac)
{
    WinInetSettings settings;
    settings.flags = flags;
    settings.server = std::move(server);
    settings.bypass = std::move(bypass);
    settings.autoConfigUrl = std::move(pac);
    return settings;
}

void checkSame(const WinInetSettings &actual, const WinInetSettings &expected)
{
    CHECK_EQ(actual.flags, expected.flags);
    CHECK_EQ(actual.server, expected.server);
    CHECK_EQ(actual.bypass, expected.bypass);
    CHECK_EQ(actual.autoConfigUrl, expected.autoConfigUrl);
}

// Wine's WinINet keeps only part of a per-connection setting: it drops the PAC address,
// auto-detection, the bypass list and the DIRECT flag, and keeps only the "http=" entry of a
// per-scheme list. Those exact losses are named (they cannot show that ours is given back);
// any other difference between what was written and what is read back fails.
std::set<std::wstring> &dropped()
{
    static std::set<std::wstring> kinds;
    return kinds;
}

void compareWithWritten(const WinInetSettings &written, const WinInetSettings &kept)
{
    const unsigned long optional = PROXY_TYPE_DIRECT | PROXY_TYPE_AUTO_PROXY_URL | PROXY_TYPE_AUTO_DETECT;
    CHECK_EQ(kept.flags & ~optional, written.flags & ~optional);
    if ((kept.flags & PROXY_TYPE_DIRECT) != (written.flags & PROXY_TYPE_DIRECT))
        dropped().insert(L"the DIRECT flag");
    if ((kept.flags & PROXY_TYPE_AUTO_DETECT) != (written.flags & PROXY_TYPE_AUTO_DETECT))
        dropped().insert(L"auto-detection");
    if ((kept.flags & PROXY_TYPE_AUTO_PROXY_URL) != (written.flags & PROXY_TYPE_AUTO_PROXY_URL))
        dropped().insert(L"the PAC flag");
    if (kept.autoConfigUrl != written.autoConfigUrl && CHECK_EQ(kept.autoConfigUrl, std::wstring()))
        dropped().insert(L"the PAC address");
    if (kept.bypass != written.bypass && CHECK_EQ(kept.bypass, std::wstring()))
        dropped().insert(L"the bypass list");
    if ((written.flags & PROXY_TYPE_PROXY) != 0 && kept.server != written.server) {
        // "http=A;https=B" read back as "A".
        const std::size_t start = written.server.find(L"http=");
        const std::size_t end = written.server.find(L';');
        if (CHECK(start == 0 && end != std::wstring::npos) && CHECK_EQ(kept.server, written.server.substr(5, end - 5)))
            dropped().insert(L"per-scheme server lists beyond their \"http=\" entry");
    }
}

void nameWhatWasDropped()
{
    if (dropped().empty())
        return;
    std::wstring kinds;
    for (const std::wstring &kind : dropped())
        kinds += (kinds.empty() ? L"" : L", ") + kind;
    wintest::notShown(L"WinINet here keeps no " + kinds
        + L"; their return after ours is shown only as far as it keeps them (the setting read before ours"
          L" equals the setting read after)");
}

struct UserCase
{
    const wchar_t *what;
    WinInetSettings setting;
    // What reg.exe shows once the setting is given back (ProxyServer only with a proxy on).
    const wchar_t *proxyEnable;
    const wchar_t *proxyServer;
};

void userSettingComesBackExactly()
{
    const UserCase table[] = {
        {L"manual proxy with a bypass list",
            userSetting(PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, L"10.1.2.3:8080", L"intranet;<local>", L""), L"0x1",
            L"10.1.2.3:8080"},
        {L"per-scheme proxies",
            userSetting(PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, L"http=10.0.0.5:3128;https=10.0.0.5:3129", L"", L""),
            L"0x1", L"http=10.0.0.5:3128;https=10.0.0.5:3129"},
        {L"PAC address and auto-detection",
            userSetting(PROXY_TYPE_DIRECT | PROXY_TYPE_AUTO_PROXY_URL | PROXY_TYPE_AUTO_DETECT, L"", L"*.corp.example",
                L"http://wpad.corp.example/proxy.pac"),
            L"0x0", L""},
        {L"direct connections", userSetting(PROXY_TYPE_DIRECT, L"", L"", L""), L"0x0", L""},
    };
    for (const UserCase &c : table) {
        const wintest::Row row(c.what);
        CHECK_EQ(corvana::win::applyWinInetProxy(c.setting), std::wstring());
        // What the keeper remembers is what WinINet reports now, not what was asked for.
        const WinInetSettings before = query();
        compareWithWritten(c.setting, before);

        CHECK_EQ(corvana::win::setWinInetProxy(L"127.0.0.1:12450"), std::wstring());
        const WinInetSettings ours = query();
        CHECK_EQ(ours.server, std::wstring(L"127.0.0.1:12450"));
        CHECK((ours.flags & PROXY_TYPE_PROXY) != 0);
        // WinINet prefers a PAC address and auto-detection over the manual proxy.
        CHECK_EQ(ours.flags & (PROXY_TYPE_AUTO_PROXY_URL | PROXY_TYPE_AUTO_DETECT), 0UL);
        CHECK_EQ(corvana::win::loopbackPortOf(ours), 12450);
        CHECK_EQ(wintest::regQuery(kInternetSettings, L"ProxyEnable"), std::optional<std::wstring>(L"0x1"));
        CHECK_EQ(wintest::regQuery(kInternetSettings, L"ProxyServer"), std::optional<std::wstring>(L"127.0.0.1:12450"));

        CHECK_EQ(corvana::win::applyWinInetProxy(before), std::wstring());
        const WinInetSettings after = query();
        checkSame(after, before);
        CHECK_EQ(corvana::win::loopbackPortOf(after), 0);
        CHECK_EQ(wintest::regQuery(kInternetSettings, L"ProxyEnable"), std::optional<std::wstring>(c.proxyEnable));
        if ((c.setting.flags & PROXY_TYPE_PROXY) != 0) {
            CHECK_EQ(wintest::regQuery(kInternetSettings, L"ProxyServer"), std::optional<std::wstring>(before.server));
            if (before.server == c.setting.server)
                CHECK_EQ(
                    wintest::regQuery(kInternetSettings, L"ProxyServer"), std::optional<std::wstring>(c.proxyServer));
        }
    }
    nameWhatWasDropped();
}

void clearingWithNothingRememberedGoesDirect()
{
    CHECK_EQ(corvana::win::setWinInetProxy(L"127.0.0.1:12461"), std::wstring());
    CHECK_EQ(corvana::win::loopbackPortOf(query()), 12461);
    CHECK_EQ(corvana::win::clearWinInetProxy(), std::wstring());
    const WinInetSettings cleared = query();
    CHECK_EQ(cleared.flags & PROXY_TYPE_PROXY, 0UL);
    CHECK_EQ(corvana::win::loopbackPortOf(cleared), 0);
    CHECK_EQ(wintest::regQuery(kInternetSettings, L"ProxyEnable"), std::optional<std::wstring>(L"0x0"));
}

// The keeper gives the user's setting back only while the setting still points at our port;
// here is what it reads once the user changed it after ours, by the dialog or by an older
// program writing the registry itself.
void userChangeAfterOursReadsAsNotOurs()
{
    struct Change
    {
        const wchar_t *what;
        WinInetSettings setting; // through WinINet, unless byRegistry
        bool byRegistry;
        int expectedPort;
    };
    const Change table[] = {
        {L"another proxy", userSetting(PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, L"10.9.9.9:8080", L"", L""), false, 0},
        {L"a local proxy of their own", userSetting(PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, L"127.0.0.1:8888", L"", L""),
            false, 8888},
        {L"proxy switched off, address left", userSetting(PROXY_TYPE_DIRECT, L"127.0.0.1:12450", L"", L""), false, 0},
        {L"registry written by an older program",
            userSetting(PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, L"192.168.1.1:3128", L"", L""), true, 0},
    };
    for (const Change &c : table) {
        const wintest::Row row(c.what);
        CHECK_EQ(corvana::win::setWinInetProxy(L"127.0.0.1:12450"), std::wstring());
        if (c.byRegistry) {
            HKEY key = nullptr;
            CHECK_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                         L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0, KEY_SET_VALUE, &key),
                ERROR_SUCCESS);
            const std::wstring &server = c.setting.server;
            RegSetValueExW(key, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE *>(server.c_str()),
                DWORD((server.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        } else {
            CHECK_EQ(corvana::win::applyWinInetProxy(c.setting), std::wstring());
        }
        const WinInetSettings now = query();
        CHECK_EQ(corvana::win::loopbackPortOf(now), c.expectedPort);
        if ((c.setting.flags & PROXY_TYPE_PROXY) != 0)
            CHECK_EQ(now.server, c.setting.server);
    }
    corvana::win::clearWinInetProxy();
}

// A run that set ours and then died: the next start finds our port in the setting (a
// left-over it clears) and writes the remembered setting back.
void crashLeftOverIsFoundAndUndone()
{
    const WinInetSettings user
        = userSetting(PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, L"proxy.corp.example:8080", L"<local>", L"");
    CHECK_EQ(corvana::win::applyWinInetProxy(user), std::wstring());
    const WinInetSettings remembered = query();

    const std::wstring self = wintest::programFolder() + L"\\windows_layer_tests.exe";
    auto crashed = wintest::startProcess(self, L"windows_layer_tests.exe --set-proxy-and-crash 12453");
    if (!CHECK(crashed.has_value()))
        return;
    // The stand-in run ends itself abruptly with 99 once ours is written: no clean-up ran.
    CHECK_EQ(wintest::waitForExit(crashed->process, 20000), std::optional<unsigned long>(99));
    wintest::endAndClose(*crashed);

    const WinInetSettings leftOver = query();
    CHECK_EQ(leftOver.server, std::wstring(L"127.0.0.1:12453"));
    CHECK_EQ(corvana::win::loopbackPortOf(leftOver), 12453);
    CHECK_EQ(wintest::regQuery(kInternetSettings, L"ProxyServer"), std::optional<std::wstring>(L"127.0.0.1:12453"));

    CHECK_EQ(corvana::win::applyWinInetProxy(remembered), std::wstring());
    checkSame(query(), remembered);
    CHECK_EQ(query().server, std::wstring(L"proxy.corp.example:8080"));
    CHECK_EQ(
        wintest::regQuery(kInternetSettings, L"ProxyServer"), std::optional<std::wstring>(L"proxy.corp.example:8080"));
    corvana::win::clearWinInetProxy();
}

const wintest::Register cases{
    {"proxy: the user's setting comes back exactly after ours", userSettingComesBackExactly},
    {"proxy: clearing with nothing remembered goes direct", clearingWithNothingRememberedGoesDirect},
    {"proxy: a user's change after ours reads as not ours", userChangeAfterOursReadsAsNotOurs},
    {"proxy: a crashed run's left-over is found and undone", crashLeftOverIsFoundAndUndone},
};

} // namespace

// The body of the crashed run above.
int setProxyAndCrash(int port)
{
    if (!corvana::win::setWinInetProxy(L"127.0.0.1:" + std::to_wstring(port)).empty())
        return 3;
    TerminateProcess(GetCurrentProcess(), 99);
    return 4;
}
