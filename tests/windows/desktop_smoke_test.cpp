// The Windows desktop program as a user starts it: the splash with its
// texts, then the main window, which closes. It runs
// Rowsmith.exe and watches its windows through the system's own calls.

#include "programidentity.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Found {
    const wchar_t* title;
    HWND owner;
    HWND window = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM data)
{
    auto* found = reinterpret_cast<Found*>(data);
    wchar_t title[256];
    GetWindowTextW(window, title, 256);
    if (IsWindowVisible(window) && std::wstring(title) == found->title &&
        (!found->owner || GetWindow(window, GW_OWNER) == found->owner)) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level window of that title (and owner, if given), waited for.
HWND WaitForWindow(const wchar_t* title, HWND owner = nullptr)
{
    for (int tries = 0; tries < 3000; ++tries) {
        Found found{title, owner};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&found));
        if (found.window) return found.window;
        Sleep(20);
    }
    return nullptr;
}

bool WaitUntilGone(HWND window)
{
    for (int tries = 0; tries < 1500 && IsWindow(window) && IsWindowVisible(window); ++tries) Sleep(20);
    return !IsWindow(window) || !IsWindowVisible(window);
}

BOOL CALLBACK CollectText(HWND window, LPARAM data)
{
    wchar_t text[256];
    GetWindowTextW(window, text, 256);
    reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(text);
    return TRUE;
}

std::wstring Widened(const char* ascii)
{
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

std::vector<std::wstring> TextsOf(HWND window)
{
    std::vector<std::wstring> texts;
    EnumChildWindows(window, CollectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::wstring command = L"\"" ROWSMITH_EXE L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &m_process));
        CloseHandle(m_process.hThread);
    }
    void TearDown() override
    {
        if (WaitForSingleObject(m_process.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(m_process.hProcess, 1);
        CloseHandle(m_process.hProcess);
    }

    PROCESS_INFORMATION m_process{};
};

TEST_F(Desktop, SplashWithItsTextsThenMainWindowThatCloses)
{
    const HWND splash = WaitForWindow(L"About Rowsmith...");
    ASSERT_TRUE(splash) << "no splash";
    const std::vector<std::wstring> texts = TextsOf(splash);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"  Build: Windows-unicode"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), Widened(identity::kDesktopVersionLine)), texts.end());
    const HWND main = WaitForWindow(L"Rowsmith");
    ASSERT_TRUE(main) << "no main window";
    EXPECT_TRUE(WaitUntilGone(splash)) << "the splash stays";
    EXPECT_FALSE(GetMenu(main)) << "a menu bar, where Windows has the system menu";
    EXPECT_TRUE(GetWindowLongW(main, GWL_STYLE) & WS_SYSMENU);
    // Not checked here: the About item of the system menu and the window's
    // icons, which Wine does not hand to another process (GetSystemMenu and
    // WM_GETICON give nothing there).

    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(m_process.hProcess, 30000), WAIT_OBJECT_0) << "still running after closing";
    DWORD exitCode = 1;
    GetExitCodeProcess(m_process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
}

} // namespace
