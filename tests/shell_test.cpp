// The real tessmire.exe, started as a debuggee: what it traces, its window,
// the ways it ends, and how it copes with no display, minimising and bad fonts.
#include "support/debuggee.h"
#include "support/dialogs.h"
#include "support/files.h"
#include "support/input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace testing_support;

namespace
{

// Bounds against hangs only; none of these is a speed requirement.
const DWORD kWindowTimeoutMs = 20000;
const DWORD kExitTimeoutMs = 10000;

const wchar_t* kMainClass = L"ImGui Example";

// Where the interface puts things, in client pixels: the main menu bar is
// 22 pixels high with "File" at its left, and "Exit" is the first entry of the
// menu that opens just below it.
const POINT kFileMenu = {24, 11};
const POINT kExitItem = {40, 36};

std::string Narrow(const std::wstring& text)
{
    return WideToUtf8Text(text);
}

std::string Describe(const std::vector<std::wstring>& strings)
{
    std::string text;
    for (const std::wstring& s : strings)
        text += "[" + Narrow(s) + "]";
    return text;
}

std::string DescribeDialogs(DWORD pid)
{
    std::string text;
    for (HWND dialog : ProcessDialogs(pid))
    {
        std::wstring message;
        if (HWND box = ::GetDlgItem(dialog, 0xffff))
            message = WindowTextOf(box);
        text += " dialog \"" + Narrow(WindowTextOf(dialog)) + "\": " + Narrow(message);
    }
    return text.empty() ? " no dialogs" : text;
}

class ShellTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        for (const std::wstring& folder : folders_)
            RemoveTree(folder);
    }

    // A copy of tessmire.exe in a fresh folder (or a subfolder of that name),
    // so that the config.ini beside it is this test's own.
    std::wstring PrivateCopy(const std::wstring& subfolder = std::wstring(),
                             const std::wstring& program = TessmireExe())
    {
        std::wstring folder = UniqueTempFolder(L"shell");
        folders_.push_back(folder);
        if (!subfolder.empty())
        {
            folder = Join(folder, subfolder);
            MakeFolder(folder);
        }
        const std::wstring exe = Join(folder, L"tessmire.exe");
        EXPECT_TRUE(::CopyFileW(program.c_str(), exe.c_str(), FALSE)) << Narrow(program);
        return exe;
    }

    std::vector<std::wstring> folders_;
};

// The program's main window, once shown; nullptr (with a failure) if it never came.
HWND MainWindowOf(const Debuggee& app)
{
    EXPECT_TRUE(app.Started()) << "CreateProcessW error " << app.StartError();
    HWND window = FindProcessWindow(app.Pid(), kMainClass, kWindowTimeoutMs);
    EXPECT_NE(window, nullptr) << "no window; exit code " << app.ExitCode() << ";" << DescribeDialogs(app.Pid());
    // Past its first frames (where the fonts are built), so input meets a running loop.
    WaitForFrames(window, 5);
    return window;
}

void ChooseFileExit(HWND window)
{
    BringToFront(window);
    ClickClient(window, kFileMenu.x, kFileMenu.y);
    ClickClient(window, kExitItem.x, kExitItem.y);
}

// Who has the keyboard: where keys went when they did nothing.
std::string DescribeFocus()
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    HWND foreground = ::GetForegroundWindow();
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(foreground, nullptr), &info);
    wchar_t name[64] = L"";
    ::GetClassNameW(foreground, name, 64);
    char text[256];
    snprintf(text, sizeof(text), " foreground %p (%s), active %p, focus %p, capture %p, flags 0x%lx", (void*)foreground,
             Narrow(name).c_str(), (void*)info.hwndActive, (void*)info.hwndFocus, (void*)info.hwndCapture, info.flags);
    return text;
}

void ExpectExitCode(const Debuggee& app, DWORD expected)
{
    ASSERT_TRUE(app.WaitForExit(kExitTimeoutMs)) << "still running, " << ProcessWindows(app.Pid()).size()
                                                 << " windows shown;" << DescribeDialogs(app.Pid()) << DescribeFocus();
    EXPECT_EQ(app.ExitCode(), expected) << app.Crash();
}

} // namespace

// The four configuration trace lines, each written as label, value and line
// break, the last naming config.ini beside the executable wherever it was
// started from, Japanese folder names included.
TEST_F(ShellTest, TracesConfigPathBeforeShowingTheWindow)
{
    for (const std::wstring& subfolder : {std::wstring(L"plain"), std::wstring(L"設定テスト")})
    {
        SCOPED_TRACE(Narrow(subfolder));
        const std::wstring exe = PrivateCopy(subfolder);
        const std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
        Debuggee app(exe);
        HWND window = MainWindowOf(app);
        ASSERT_NE(window, nullptr);

        const std::vector<std::wstring> expected = {
            L"Executable path: ",
            exe,
            L"\n",
            L"Config path after StringCchCopyW: ",
            exe,
            L"\n",
            L"Config path after PathRemoveFileSpecW: ",
            folder,
            L"\n",
            L"Config path after PathAppendW: ",
            folder + L"\\config.ini",
            L"\n",
        };
        EXPECT_EQ(app.DebugStrings(), expected) << Describe(app.DebugStrings());

        ::PostMessageW(window, WM_CLOSE, 0, 0);
        ExpectExitCode(app, 0);
    }
}

TEST_F(ShellTest, ShowsItsWindowAndKeepsWorkingWhenResized)
{
    Debuggee app(PrivateCopy());
    HWND window = MainWindowOf(app);
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(WindowTextOf(window), L"Tessmire");
    EXPECT_TRUE(::IsWindowVisible(window));
    RECT outer = {};
    ASSERT_TRUE(::GetWindowRect(window, &outer));
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 100);
    EXPECT_EQ(outer.right, 1380);
    EXPECT_EQ(outer.bottom, 900);

    // Smaller, then larger than at the start: it keeps answering, and its menu still works.
    for (SIZE size : {SIZE{700, 450}, SIZE{1400, 850}})
    {
        ASSERT_TRUE(::SetWindowPos(window, nullptr, 50, 50, size.cx, size.cy, SWP_NOZORDER));
        ::Sleep(300);
        EXPECT_TRUE(app.Running()) << "exit code " << app.ExitCode() << ";" << DescribeDialogs(app.Pid());
        DWORD_PTR result = 0;
        EXPECT_TRUE(::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result)) << "not answering";
    }
    ChooseFileExit(window);
    ExpectExitCode(app, 0);
}

// Ways of ending the program, some after keys that would otherwise start the
// window-menu loop and stop the frames.
struct Ending
{
    const char* name;
    std::function<void(HWND)> act;
};

// Names the case in test lists rather than dumping its bytes.
void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class ShellEndingTest : public ShellTest, public ::testing::WithParamInterface<Ending>
{
};

TEST_P(ShellEndingTest, EndsWithExitCodeZero)
{
    Debuggee app(PrivateCopy());
    HWND window = MainWindowOf(app);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(BringToFront(window));
    ::Sleep(200);

    GetParam().act(window);
    ExpectExitCode(app, 0);
}

void ClickCloseBox(HWND window)
{
    POINT closeBox = {};
    ASSERT_TRUE(FindFramePoint(window, HTCLOSE, closeBox));
    ClickScreen(closeBox);
}

void KeysThenFileExit(HWND window, std::initializer_list<WORD> keys)
{
    PressChord(keys);
    ::Sleep(200);
    ChooseFileExit(window);
}

INSTANTIATE_TEST_SUITE_P(Ways, ShellEndingTest,
                         ::testing::Values(Ending{"CloseBox", ClickCloseBox},
                                           Ending{"AltF4",
                                                  [](HWND) {
                                                      PressChord({VK_MENU, VK_F4});
                                                  }},
                                           Ending{"FileExit", ChooseFileExit},
                                           Ending{"AltThenFileExit", [](HWND w) { KeysThenFileExit(w, {VK_MENU}); }},
                                           Ending{"F10ThenFileExit", [](HWND w) { KeysThenFileExit(w, {VK_F10}); }},
                                           // Alt+Space opens the window menu; C is its Close.
                                           Ending{"WindowMenuClose",
                                                  [](HWND w) {
                                                      BringToFront(w);
                                                      PressChord({VK_MENU, VK_SPACE});
                                                      DWORD pid = 0;
                                                      ::GetWindowThreadProcessId(w, &pid);
                                                      FindProcessWindow(pid, L"#32768", 3000);
                                                      PressKey('C');
                                                  }}),
                         [](const ::testing::TestParamInfo<Ending>& row) { return std::string(row.param.name); });

// Run by its own ctest entry, in a test process started without DISPLAY.
class ShellNoDisplayTest : public ShellTest
{
};

TEST_F(ShellNoDisplayTest, EndsAtOnceWithCodeOne)
{
    ASSERT_EQ(::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0), 0u) << "needs a test process without DISPLAY";
    const ULONGLONG start = ::GetTickCount64();
    Debuggee app(PrivateCopy());
    ASSERT_TRUE(app.Started()) << app.StartError();
    EXPECT_EQ(app.WaitForWindow(kWindowTimeoutMs), nullptr) << "a window showed";
    ExpectExitCode(app, 1);
    printf("without a display the program ended after %llu ms\n", ::GetTickCount64() - start);
}

// Without one of Direct3D's libraries in System32 there is nothing to draw
// with: the program ends at once with code 1, as when no device can be made,
// and never dies of an unhandled exception from loading it late. Wine can be
// told not to load a library for one program; Windows cannot.
class ShellMissingLibraryTest : public ShellTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ShellMissingLibraryTest, EndsAtOnceWithCodeOne)
{
    if (!IsWine())
        GTEST_SKIP() << "needs Wine's DLL overrides to keep a system library from loading";
    const std::wstring dll = Utf8ToWide(GetParam());
    const std::wstring name = L"tessmire-without-" + dll + L".exe";
    WineDisabledLibrary disabled(name, dll);
    ASSERT_EQ(disabled.Status(), ERROR_SUCCESS);
    const std::wstring copy = PrivateCopy();
    const std::wstring renamed = Join(copy.substr(0, copy.find_last_of(L'\\')), name);
    ASSERT_TRUE(::MoveFileW(copy.c_str(), renamed.c_str()));

    Debuggee app(renamed);
    ASSERT_TRUE(app.Started()) << app.StartError();
    EXPECT_EQ(app.WaitForWindow(kWindowTimeoutMs), nullptr) << "a window showed";
    ExpectExitCode(app, 1);
    EXPECT_EQ(app.Crash(), "");
}

INSTANTIATE_TEST_SUITE_P(Libraries, ShellMissingLibraryTest, ::testing::Values("d3d11", "dxgi", "d3dcompiler_47"),
                         [](const ::testing::TestParamInfo<const char*>& row) { return std::string(row.param); });

TEST_F(ShellTest, MinimisedItIdles)
{
    Debuggee app(PrivateCopy());
    HWND window = MainWindowOf(app);
    ASSERT_NE(window, nullptr);
    const double shown = CoresUsed(app.Pid(), 1000);

    ::PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    for (int i = 0; i < 100 && !::IsIconic(window); i++)
        ::Sleep(20);
    ASSERT_TRUE(::IsIconic(window));
    ::Sleep(300);
    const double minimised = CoresUsed(app.Pid(), 1500);
    printf("processor use: %.3f of a core shown, %.3f minimised\n", shown, minimised);
    // Far above what idling costs, far below a loop that spins on invisible frames.
    EXPECT_LT(minimised, 0.5);

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ExpectExitCode(app, 0);
}

// The Japanese font is optional: whatever lies at its path, the program starts
// with another font instead of stopping on an assertion.
struct FontCase
{
    const char* name;
    bool present;
    std::string bytes;
};
void PrintTo(const FontCase& font, std::ostream* out)
{
    *out << font.name;
}

class ShellFontTest : public ShellTest, public ::testing::WithParamInterface<FontCase>
{
};

TEST_P(ShellFontTest, StartsAndEndsNormally)
{
    SetAsideFile font(Join(FontsFolder(), L"meiryo.ttc"));
    ASSERT_TRUE(font.Ready());
    if (GetParam().present)
    {
        ASSERT_TRUE(WriteBytes(font.Path(), GetParam().bytes));
    }

    // The build with the library's assertions live: the release build has them compiled out.
    const std::wstring checked =
        Join(TessmireExe().substr(0, TessmireExe().find_last_of(L'\\')), L"tessmire_checked.exe");
    Debuggee app(PrivateCopy(std::wstring(), checked));
    HWND window = MainWindowOf(app);
    ASSERT_NE(window, nullptr);
    ::Sleep(300); // some frames, with whatever font was built
    ASSERT_TRUE(app.Running()) << "exit code " << app.ExitCode();
    ASSERT_TRUE(ProcessDialogs(app.Pid()).empty()) << DescribeDialogs(app.Pid());
    ChooseFileExit(window);
    ExpectExitCode(app, 0);
}

std::string Garbage(size_t size)
{
    std::string bytes(size, '\0');
    unsigned state = 12345;
    for (char& c : bytes)
    {
        state = state * 1103515245u + 12345u;
        c = (char)(state >> 16);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(Fonts, ShellFontTest,
                         ::testing::Values(FontCase{"Missing", false, ""}, FontCase{"TenBytes", true, "0123456789"},
                                           FontCase{"Garbage4K", true, Garbage(4096)}),
                         [](const ::testing::TestParamInfo<FontCase>& row) { return std::string(row.param.name); });
