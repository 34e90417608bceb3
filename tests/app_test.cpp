// The real tessmire.exe in a real window: list the .gemini folder, open a
// file, back gemini.md up through the save dialog and restore it through the
// open dialog, as a user would. Where to click comes from the same workspace
// laid out in this process with the same font and window size.
#include <algorithm>
#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/debuggee.h"
#include "support/dialogs.h"
#include "support/files.h"
#include "support/input.h"
#include "support/msaa.h"
#include "support/screen.h"
#include "support/ui_probe.h"
#include "support/uia.h"

HWND g_mainWindow = nullptr; // the in-process layout opens no dialogs

using namespace testing_support;

namespace
{

const char kFont[] = "C:\\Windows\\Fonts\\meiryo.ttc";

// The pixels of a rectangle of the window's client area, read back from the screen.
std::vector<DWORD> Capture(HWND window, const ImRect& rect)
{
    return CaptureClient(window, RECT{(LONG)rect.Min.x, (LONG)rect.Min.y, (LONG)rect.Max.x, (LONG)rect.Max.y});
}

bool HasLoaded(const Debuggee& app, const wchar_t* dll)
{
    for (const std::wstring& module : app.ModulePaths())
        if (_wcsicmp(module.substr(module.find_last_of(L'\\') + 1).c_str(), dll) == 0)
            return true;
    return false;
}

class AppTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RemoveTree(GeminiFolder());
        MakeFolder(GeminiFolder());
        scratch = UniqueTempFolder(L"app");
        // The program starts in its own folder; the backups go elsewhere.
        exe = Join(scratch, L"tessmire.exe");
        backups = Join(scratch, L"backups");
        MakeFolder(backups);
        ASSERT_TRUE(::CopyFileW(TessmireExe().c_str(), exe.c_str(), FALSE));
    }
    void TearDown() override
    {
        RemoveTree(GeminiFolder());
        RemoveTree(scratch);
    }

    // Waits for the program's window and brings it to the front; lays out the
    // same workspace here at its client size, to know where things are.
    void BringUp(const Debuggee& app)
    {
        ASSERT_TRUE(app.Started());
        shown = FindProcessWindow(app.Pid(), L"ImGui Example", 20000);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(BringToFront(shown));
        WaitForFrames(shown, 5);
        RECT client;
        ::GetClientRect(shown, &client);
        shownLayout.reset(new UiHarness(ImVec2((float)client.right, (float)client.bottom), kFont));
    }

    // Clicks the item in the program's window and, unless the click would act
    // on files here too (the backup buttons), in the layout alike.
    void Click(HWND window, UiHarness& layout, const std::string& label, bool mirror = true)
    {
        const ProbedItem* item = layout.Find(label);
        ASSERT_NE(item, nullptr) << label;
        const ImVec2 at = item->visibleRect.GetCenter();
        ClickClient(window, (int)at.x, (int)at.y);
        if (mirror)
            layout.Click(label);
    }

    // Opens the tab and clicks the button until one of the program's dialogs
    // is up: a click the loaded test display dropped is given again. A dialog
    // that was created (its owner is disabled) but never shows is a hang of
    // Wine's own, seen about once in ten journeys: that fails at once, saying
    // so, and the program is ended with the test.
    ::testing::AssertionResult ClickUntilDialog(HWND window, UiHarness& layout, const char* button, DWORD pid,
                                                const char* tab = "Backup/Sync")
    {
        for (int attempt = 0; attempt < 3; attempt++)
        {
            Click(window, layout, tab);
            Click(window, layout, button, false);
            ULONGLONG disabledSince = 0;
            for (int i = 0; i < 150 || disabledSince != 0; i++)
            {
                if (!ProcessDialogs(pid).empty())
                    return ::testing::AssertionSuccess();
                if (::IsWindowEnabled(window))
                    disabledSince = 0;
                else if (disabledSince == 0)
                    disabledSince = ::GetTickCount64();
                else if (::GetTickCount64() - disabledSince > 5000)
                    return ::testing::AssertionFailure()
                           << "after the click on " << button << " the main window was disabled for a dialog that "
                           << "never showed (a hang in Wine seen about once in ten runs); ending the program";
                ::Sleep(20);
            }
        }
        return ::testing::AssertionFailure() << "no dialog came after three clicks on " << button;
    }

    std::wstring scratch;
    std::wstring exe;
    std::wstring backups;
    HWND shown = nullptr;
    std::unique_ptr<UiHarness> shownLayout;
};

TEST_F(AppTest, ListsOpensBacksUpAndRestores)
{
    setvbuf(stdout, nullptr, _IONBF, 0); // progress shows even if the run is cut short
    const std::string original = "# 私の gemini.md\r\nAlways answer in Japanese.\r\n";
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), original));
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"settings.json"), "{\"theme\": \"dark\"}"));
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"メモ.txt"), "メモ"));

    Debuggee app(exe);
    ASSERT_NO_FATAL_FAILURE(BringUp(app));
    HWND window = shown;
    UiHarness& layout = *shownLayout;

    // Files: the three names are listed; clicking one shows its text.
    for (const char* name : {"gemini.md", "settings.json", "メモ.txt"})
        ASSERT_NE(layout.Find(name), nullptr) << name;
    const ProbedItem* text = layout.Find("##source");
    ASSERT_NE(text, nullptr);
    const ImVec2 corner = text->rect.Min;
    const ImRect textArea(corner.x + 4, corner.y + 4, corner.x + 300, corner.y + 60);
    const size_t emptyColours = DistinctColours(Capture(window, textArea));
    // The text shows within a few frames; the screen is read back until it
    // does. A click the loaded test display dropped is given once more.
    size_t shownColours = 0;
    for (int attempt = 0; attempt < 2 && shownColours <= emptyColours + 3; attempt++)
    {
        Click(window, layout, "gemini.md");
        for (int i = 0; i < 25 && shownColours <= emptyColours + 3; i++)
        {
            WaitForFrames(window, 2);
            shownColours = DistinctColours(Capture(window, textArea));
        }
    }
    EXPECT_GT(shownColours, emptyColours + 3) << "text drawn in the text box";

    // Japanese is drawn with real glyphs: with only the fallback glyph, メ and モ
    // would come out alike.
    const ProbedItem* memo = layout.Find("メモ.txt");
    ImFont* font = ImGui::GetFont();
    const float first = font->CalcTextSizeA(16.0f, FLT_MAX, 0.0f, "メ").x;
    const float second = font->CalcTextSizeA(16.0f, FLT_MAX, 0.0f, "モ").x;
    ASSERT_GT(first, 8.0f) << "the layout's font has the Japanese glyphs";
    const float width = std::min(first, second), x = memo->rect.Min.x, y = memo->rect.Min.y;
    const std::vector<DWORD> me = Capture(window, ImRect(x, y, x + width, y + 16.0f));
    const std::vector<DWORD> mo = Capture(window, ImRect(x + first, y, x + first + width, y + 16.0f));
    EXPECT_GT(DistinctColours(me), 2u) << "something is drawn there";
    EXPECT_NE(me, mo);

    // The dialogs' library waits for the first dialog.
    EXPECT_FALSE(HasLoaded(app, L"comdlg32.dll"));

    // Backup through the save dialog.
    Click(window, layout, "Backup/Sync");
    WaitForFrames(window, 3);
    const std::wstring backup = Join(backups, L"my backup.md");
    {
        DialogDriver driver({{DialogAnswer::Choose, backup}, {DialogAnswer::Ok}}, app.Pid());
        ASSERT_TRUE(ClickUntilDialog(window, layout, "Manual Backup", app.Pid()));
        std::vector<SeenDialog> seen = driver.Finish();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(seen[0].isFileDialog);
        EXPECT_EQ(seen[0].owner, window);
        EXPECT_EQ(seen[0].fileName.rfind(L"gemini_backup_", 0), 0u) << WideToUtf8Text(seen[0].fileName);
        EXPECT_EQ(seen[0].fileName.size(), std::wstring(L"gemini_backup_20240131_094500.md").size());
        EXPECT_EQ(seen[1].caption, L"成功");
        EXPECT_EQ(seen[1].text, L"バックアップが完了しました！");
        EXPECT_EQ(seen[1].owner, window);
        EXPECT_EQ(driver.Unexpected(), 0);
    }
    EXPECT_EQ(ReadBytesOr(backup), original);
    EXPECT_TRUE(HasLoaded(app, L"comdlg32.dll"));

    // Restore through the open dialog over a changed gemini.md.
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), "changed since"));
    {
        DialogDriver driver({{DialogAnswer::Choose, backup}, {DialogAnswer::Ok}}, app.Pid());
        ASSERT_TRUE(ClickUntilDialog(window, layout, "Restore from Backup", app.Pid()));
        std::vector<SeenDialog> seen = driver.Finish();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(seen[0].isFileDialog);
        EXPECT_EQ(seen[1].caption, L"成功");
        EXPECT_EQ(seen[1].text, L"バックアップから復元しました！");
        EXPECT_EQ(driver.Unexpected(), 0);
    }
    EXPECT_EQ(ReadBytesOr(Join(GeminiFolder(), L"gemini.md")), original);

    // Cancelling the open dialog does nothing.
    {
        DialogDriver driver({{DialogAnswer::Cancel}}, app.Pid());
        ASSERT_TRUE(ClickUntilDialog(window, layout, "Restore from Backup", app.Pid()));
        EXPECT_EQ(driver.Finish().size(), 1u);
        EXPECT_EQ(driver.Unexpected(), 0) << "a cancelled dialog is followed by nothing";
    }

    // File, Exit (again if a click was dropped).
    for (int attempt = 0; attempt < 3 && !app.WaitForExit(0); attempt++)
    {
        Click(window, layout, "File");
        WaitForFrames(window, 3);
        Click(window, layout, "Exit");
        app.WaitForExit(3000);
    }
    ASSERT_TRUE(app.WaitForExit(10000));
    EXPECT_EQ(app.ExitCode(), 0u);

    // The library's layout file is where the program started, and nothing
    // landed in the folder picked in the dialogs but the backup.
    EXPECT_TRUE(Exists(Join(scratch, L"imgui.ini")));
    EXPECT_EQ(FolderEntries(backups), std::vector<std::wstring>{L"my backup.md"});
}

// Chords as a fast typist or a macro sends them, every key down and up again
// in one go: each acts on the modifiers it was pressed with, however quickly
// they were let go. Six Ctrl+Tab in a row, then the other tab keys.
TEST_F(AppTest, QuickChordsEachSwitchTheTab)
{
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        Debuggee app(exe);
        ASSERT_NO_FATAL_FAILURE(BringUp(app));
        const AccElement root = ClientOf(shown);
        ASSERT_TRUE(root) << "no accessible object for the client area";
        auto page = [&] {
            const std::vector<AccElement> children = root.Children();
            return children.size() == 3 ? children[2].Name() : std::wstring();
        };
        const std::vector<std::wstring> tabs = {L"Files", L"Backup/Sync", L"Settings"};
        struct Chord
        {
            const char* keys;
            std::vector<WORD> virtualKeys;
            int direction;
        };
        std::vector<Chord> chords(6, Chord{"Ctrl+Tab", {VK_CONTROL, VK_TAB}, 1});
        chords.push_back({"Ctrl+Shift+Tab", {VK_CONTROL, VK_SHIFT, VK_TAB}, -1});
        chords.push_back({"Ctrl+Page Down", {VK_CONTROL, VK_NEXT}, 1});
        chords.push_back({"Ctrl+Page Up", {VK_CONTROL, VK_PRIOR}, -1});
        int at = 0;
        ASSERT_EQ(page(), tabs[0]);
        for (size_t i = 0; i < chords.size(); i++)
        {
            const Chord& chord = chords[i];
            SCOPED_TRACE(std::to_string(i + 1) + ": " + chord.keys);
            const std::wstring expected = tabs[(size_t)((at + chord.direction + 3) % 3)];
            ASSERT_TRUE(BringToFront(shown));
            if (chord.virtualKeys.size() == 2)
                PressChordAtOnce({chord.virtualKeys[0], chord.virtualKeys[1]});
            else
                PressChordAtOnce({chord.virtualKeys[0], chord.virtualKeys[1], chord.virtualKeys[2]});
            std::wstring now;
            for (int wait = 0; wait < 150 && (now = page()) != expected; wait++)
                ::Sleep(20);
            EXPECT_EQ(WideToUtf8Text(now), WideToUtf8Text(expected)) << "the chord did not switch the tab";
            WaitForFrames(shown, 3);
            for (size_t t = 0; t < tabs.size(); t++)
                if (page() == tabs[t])
                    at = (int)t;
        }
        ::PostMessageW(shown, WM_CLOSE, 0, 0);
        ASSERT_TRUE(app.WaitForExit(10000));
        EXPECT_EQ(app.ExitCode(), 0u) << app.Crash();
    }
    ::CoUninitialize();
}

// With GEMINI_CLI_HOME set, the Gemini CLI keeps its .gemini folder there, not
// in the profile: that one is listed, backed up and restored.
TEST_F(AppTest, GeminiCliHomeIsTheFolderUsed)
{
    const std::wstring home = Join(scratch, L"cli home");
    const std::wstring cliFolder = Join(home, L".gemini");
    MakeFolder(cliFolder);
    const std::string cliText = "# the CLI's own gemini.md\r\n", profileText = "# the profile's gemini.md\r\n";
    ASSERT_TRUE(WriteBytes(Join(cliFolder, L"gemini.md"), cliText));
    ASSERT_TRUE(WriteBytes(Join(cliFolder, L"home only.txt"), "x"));
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), profileText));
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"profile only.txt"), "y"));
    const std::wstring environment = EnvironmentWith({L"GEMINI_CLI_HOME=" + home});

    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        Debuggee app(exe, std::wstring(), &environment);
        ASSERT_NO_FATAL_FAILURE(BringUp(app));
        const AccElement root = ClientOf(shown);
        ASSERT_TRUE(root) << "no accessible object for the client area";
        const AccElement list = root.Find(L"home only.txt");
        EXPECT_TRUE(list) << "the CLI home's file is not listed";
        EXPECT_FALSE(root.Find(L"profile only.txt")) << "the profile's folder is listed";

        const std::wstring backup = Join(backups, L"backup.md");
        {
            DialogDriver driver({{DialogAnswer::Choose, backup}, {DialogAnswer::Ok}}, app.Pid());
            ASSERT_TRUE(ClickUntilDialog(shown, *shownLayout, "Manual Backup", app.Pid()));
            std::vector<SeenDialog> seen = driver.Finish();
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[1].caption, L"成功");
        }
        EXPECT_EQ(ReadBytesOr(backup), cliText) << "backed up from another folder";

        const std::wstring restored = Join(backups, L"restored.md");
        ASSERT_TRUE(WriteBytes(restored, "# restored\r\n"));
        {
            DialogDriver driver({{DialogAnswer::Choose, restored}, {DialogAnswer::Ok}}, app.Pid());
            ASSERT_TRUE(ClickUntilDialog(shown, *shownLayout, "Restore from Backup", app.Pid()));
            std::vector<SeenDialog> seen = driver.Finish();
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[1].caption, L"成功");
        }
        EXPECT_EQ(ReadBytesOr(Join(cliFolder, L"gemini.md")), "# restored\r\n") << "restored into another folder";
        EXPECT_EQ(ReadBytesOr(Join(GeminiFolder(), L"gemini.md")), profileText);

        ::PostMessageW(shown, WM_CLOSE, 0, 0);
        ASSERT_TRUE(app.WaitForExit(10000));
        EXPECT_EQ(app.ExitCode(), 0u) << app.Crash();
    }
    ::CoUninitialize();
}

// Save Settings where config.ini goes, beside the program, on a full disk: the
// error box, and no config.ini at all rather than an empty one.
TEST_F(AppTest, SaveSettingsOnAFullDiskSaysSo)
{
    const std::wstring disk = SmallDisk();
    if (disk.empty())
        GTEST_SKIP() << kNoSmallDisk;
    // The program is too large for the small disk: a link to it stands there.
    const std::wstring folder = Join(disk, L"tessmire");
    const std::wstring filler = Join(disk, L"filler");
    RemoveTree(folder);
    MakeFolder(folder);
    const std::wstring linked = Join(folder, L"tessmire.exe");
    ASSERT_TRUE(MakeSymbolicLink(linked, exe));
    ASSERT_TRUE(FillDisk(filler));
    {
        Debuggee app(linked);
        ASSERT_NO_FATAL_FAILURE(BringUp(app));
        DialogDriver driver({{DialogAnswer::Ok}}, app.Pid());
        EXPECT_TRUE(ClickUntilDialog(shown, *shownLayout, "Save Settings", app.Pid(), "Settings"))
            << "no box after a save that failed";
        std::vector<SeenDialog> seen = driver.Finish();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].found);
        EXPECT_EQ(seen[0].caption, L"エラー");
        EXPECT_EQ(seen[0].text, L"設定の保存に失敗しました。");
        EXPECT_EQ(seen[0].owner, shown);
        ::PostMessageW(shown, WM_CLOSE, 0, 0);
        ASSERT_TRUE(app.WaitForExit(10000));
        EXPECT_EQ(app.ExitCode(), 0u) << app.Crash();
    }
    EXPECT_EQ(ReadBytesOr(Join(folder, L"config.ini")), "<missing>");
    for (const std::wstring& name : FolderEntries(folder))
        EXPECT_TRUE(name == L"tessmire.exe" || name == L"imgui.ini") << "a file of the save's own is left";
    RemoveFile(filler);
    RemoveTree(folder);
}

// ---------------------------------------------------------------------------
// A window left alone draws nothing, yet everything a user sees still happens:
// what answers input, what changes by itself, and what the system uncovers.

// Reads the rectangle back every 50 ms for the given time: how often the
// picture there changed.
int ChangesOver(HWND window, const ImRect& rect, DWORD milliseconds)
{
    int changes = 0;
    std::vector<DWORD> last = Capture(window, rect);
    for (const ULONGLONG end = ::GetTickCount64() + milliseconds; ::GetTickCount64() < end;)
    {
        ::Sleep(50);
        std::vector<DWORD> now = Capture(window, rect);
        if (now != last)
            changes++;
        last = std::move(now);
    }
    return changes;
}

// The mouse brought to rest on the point, and the window left to go idle
// again. (Moved on its own: Wine may deliver a press that comes together with
// the move where the pointer was before.)
void RestMouseOn(HWND window, ImVec2 at)
{
    POINT point = {(LONG)at.x, (LONG)at.y};
    ::ClientToScreen(window, &point);
    MoveMouseTo(point);
    ::Sleep(1000);
}

// A press and release that arrive together, as a quick click on a busy
// machine does: the library takes them in two frames.
void QuickClick()
{
    INPUT inputs[2] = {};
    for (INPUT& input : inputs)
        input.type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, inputs, sizeof(INPUT));
}

class IdleWindowTest : public AppTest
{
  protected:
    // The program started and left alone for a while, past its first frames.
    void StartAndLeaveAlone(Debuggee& app)
    {
        ASSERT_NO_FATAL_FAILURE(BringUp(app));
        LeaveAlone();
    }

    // The mouse off the window, then no input for a while. A mouse resting on
    // the window would not do: Wine follows it with a timer that sends the
    // window messages several times a second, which Windows does not.
    void LeaveAlone()
    {
        MoveMouseTo({::GetSystemMetrics(SM_CXSCREEN) - 5, ::GetSystemMetrics(SM_CYSCREEN) - 5});
        ::Sleep(1500);
    }

    void Exit(Debuggee& app)
    {
        ::PostMessageW(shown, WM_CLOSE, 0, 0);
        ASSERT_TRUE(app.WaitForExit(10000));
        EXPECT_EQ(app.ExitCode(), 0u) << app.Crash();
    }

    const ImRect Rect(const char* label)
    {
        const ProbedItem* item = shownLayout->Find(label);
        EXPECT_NE(item, nullptr) << label;
        return item ? item->visibleRect : ImRect();
    }
};

// Until the rectangle shows more than the two colours of an empty stretch (text
// or a button drawn there), for at most 3 s.
bool DrawnWithin3s(HWND window, const ImRect& rect)
{
    for (int i = 0; i < 60; i++)
    {
        if (DistinctColours(Capture(window, rect)) > 2)
            return true;
        ::Sleep(50);
    }
    return false;
}

// Once a quick click has been answered, what the window shows with no further
// input is the whole of its effect: the picture a second later is the one that
// more frames, asked for by a harmless message, would show. And the click did
// change it.
::testing::AssertionResult SettledAfter(HWND window, const std::vector<DWORD>& before)
{
    ::Sleep(1000);
    const std::vector<DWORD> settled = CaptureClient(window);
    ::PostMessageW(window, WM_NULL, 0, 0); // frames, with nothing new to show
    ::Sleep(1000);
    const std::vector<DWORD> redrawn = CaptureClient(window);
    if (settled == before)
        return ::testing::AssertionFailure() << "the click changed nothing on screen";
    if (settled != redrawn)
        return ::testing::AssertionFailure()
               << "the window showed only part of the click's effect until more frames came";
    return ::testing::AssertionSuccess();
}

TEST_F(IdleWindowTest, AQuickClickAfterAnIdleSpellIsAnswered)
{
    Debuggee app(exe);
    ASSERT_NO_FATAL_FAILURE(StartAndLeaveAlone(app));

    // One quick click on the Settings tab, no more input: the tab opens.
    RestMouseOn(shown, Rect("Settings").GetCenter());
    std::vector<DWORD> before = CaptureClient(shown);
    QuickClick();
    shownLayout->Click("Settings");
    shownLayout->Frame();
    EXPECT_TRUE(DrawnWithin3s(shown, Rect("Save Settings"))) << "the click on the tab was not answered";
    EXPECT_TRUE(SettledAfter(shown, before)) << "the Settings tab";

    // The check box: it shows checked.
    RestMouseOn(shown, Rect("Enable Automatic Backups").GetCenter());
    before = CaptureClient(shown);
    QuickClick();
    EXPECT_TRUE(SettledAfter(shown, before)) << "the check box";

    // File, then Exit: the menu shows, and Exit ends the program.
    RestMouseOn(shown, Rect("File").GetCenter());
    before = CaptureClient(shown);
    QuickClick();
    shownLayout->Click("File");
    const ImRect exitItem = Rect("Exit");
    ASSERT_GT(exitItem.GetWidth(), 0.0f);
    EXPECT_TRUE(DrawnWithin3s(shown, exitItem)) << "the File menu is not drawn";
    EXPECT_TRUE(SettledAfter(shown, before)) << "the File menu";
    RestMouseOn(shown, exitItem.GetCenter());
    QuickClick();
    ASSERT_TRUE(app.WaitForExit(10000)) << "Exit did not end the program";
    EXPECT_EQ(app.ExitCode(), 0u) << app.Crash();
}

TEST_F(IdleWindowTest, TheTextCursorBlinksWithNoInput)
{
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), "# gemini.md\r\n"));
    Debuggee app(exe);
    ASSERT_NO_FATAL_FAILURE(StartAndLeaveAlone(app));
    const ImRect text = Rect("##source");
    ClickClient(shown, (int)text.Min.x + 30, (int)text.Min.y + 40); // below the text: the cursor goes to its end
    LeaveAlone();

    // The cursor shows for 0.8 s of every 1.2 s: over 3 s it comes and goes.
    const ImRect textStart(text.Min.x, text.Min.y, text.Min.x + 200, text.Min.y + 60);
    EXPECT_GE(ChangesOver(shown, textStart, 3000), 3) << "the cursor did not blink";
    Exit(app);
}

TEST_F(IdleWindowTest, HoldingPlusRepeats)
{
    Debuggee app(exe);
    ASSERT_NO_FATAL_FAILURE(StartAndLeaveAlone(app));
    Click(shown, *shownLayout, "Settings");
    WaitForFrames(shown, 5);
    const ImRect plus = Rect("+");
    ASSERT_GT(plus.GetWidth(), 0.0f);

    // Pressed for 1.5 s without moving: after the first 0.275 s it repeats 20 times a second.
    POINT at = {(LONG)plus.GetCenter().x, (LONG)plus.GetCenter().y};
    ::ClientToScreen(shown, &at);
    ASSERT_TRUE(MoveMouseTo(at));
    INPUT press = {};
    press.type = INPUT_MOUSE;
    press.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    ::SendInput(1, &press, sizeof(INPUT));
    ::Sleep(1500);
    press.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(1, &press, sizeof(INPUT));
    WaitForFrames(shown, 5);

    Click(shown, *shownLayout, "Save Settings", false); // saving here too would write beside this test
    WaitForFrames(shown, 5);
    const UINT interval =
        ::GetPrivateProfileIntW(L"Settings", L"BackupInterval", -1, Join(scratch, L"config.ini").c_str());
    EXPECT_GE(interval, 60u + 15u) << "the + button repeated only " << (int)interval - 60 << " times";
    Exit(app);
}

TEST_F(IdleWindowTest, AFolderThatAppearsIsListedWithNoInput)
{
    RemoveTree(GeminiFolder());
    Debuggee app(exe);
    ASSERT_NO_FATAL_FAILURE(StartAndLeaveAlone(app));
    const ImRect text = Rect("##source");
    const ImRect list(8.0f, text.Min.y, 190.0f, text.Min.y + 120.0f); // the top of the left pane
    const std::vector<DWORD> empty = Capture(shown, list);

    MakeFolder(GeminiFolder());
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), "# gemini.md\r\n"));
    bool listed = false;
    for (int i = 0; i < 60 && !listed; i++)
    {
        ::Sleep(50);
        listed = Capture(shown, list) != empty;
    }
    EXPECT_TRUE(listed) << "gemini.md is not listed within 3 s";
    Exit(app);
}

TEST_F(IdleWindowTest, TheWindowIsWholeAfterAMessageBoxClosesOverIt)
{
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), "# gemini.md\r\n"));
    Debuggee app(exe);
    ASSERT_NO_FATAL_FAILURE(StartAndLeaveAlone(app));
    Click(shown, *shownLayout, "Backup/Sync");
    const ImRect backup = Rect("Manual Backup");
    ASSERT_TRUE(MoveMouseTo([&] {
        POINT at = {(LONG)backup.GetCenter().x, (LONG)backup.GetCenter().y};
        ::ClientToScreen(shown, &at);
        return at;
    }()));
    ::Sleep(500);
    const std::vector<DWORD> before = CaptureClient(shown);

    {
        DialogDriver driver({{DialogAnswer::Choose, Join(backups, L"whole.md")}, {DialogAnswer::Ok}}, app.Pid());
        ASSERT_TRUE(ClickUntilDialog(shown, *shownLayout, "Manual Backup", app.Pid()));
        const std::vector<SeenDialog> seen = driver.Finish();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].text, L"バックアップが完了しました！");
    }
    // No input since: whatever the box covered is drawn again, as it was. The
    // buttons may show the mouse over them or not.
    ::Sleep(1000);
    std::vector<DWORD> after = CaptureClient(shown);
    ASSERT_EQ(after.size(), before.size());
    RECT client;
    ::GetClientRect(shown, &client);
    const ImRect restore = Rect("Restore from Backup");
    size_t differing = 0;
    for (size_t i = 0; i < after.size(); i++)
    {
        const ImVec2 at((float)(i % (size_t)client.right), (float)(i / (size_t)client.right));
        if (!backup.Contains(at) && !restore.Contains(at) && after[i] != before[i])
            differing++;
    }
    EXPECT_EQ(differing, 0u) << "pixels not drawn again after the box closed";
    Exit(app);
}

// Should the dialogs' library not load, the buttons do nothing: no dialog, no
// crash. Wine can be told not to load it; Windows cannot.
TEST_F(AppTest, WithoutTheDialogLibraryTheBackupButtonsDoNothing)
{
    if (!IsWine())
        GTEST_SKIP() << "needs Wine's WINEDLLOVERRIDES to keep comdlg32.dll from loading";
    const std::string original = "# gemini.md\r\n";
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), original));
    const std::wstring name = L"tessmire-without-dialogs.exe";
    WineDisabledLibrary disabled(name, L"comdlg32");
    ASSERT_EQ(disabled.Status(), ERROR_SUCCESS);
    const std::wstring renamed = Join(scratch, name);
    ASSERT_TRUE(::MoveFileW(exe.c_str(), renamed.c_str()));

    Debuggee app(renamed);
    ASSERT_NO_FATAL_FAILURE(BringUp(app));
    HWND window = shown;
    UiHarness& layout = *shownLayout;

    // Each button a few times, so a click the loaded display dropped does not
    // pass for one that did nothing.
    for (int round = 0; round < 3; round++)
    {
        for (const char* button : {"Manual Backup", "Restore from Backup"})
        {
            Click(window, layout, "Backup/Sync");
            Click(window, layout, button, false);
            WaitForFrames(window, 10);
            ASSERT_TRUE(app.Running()) << button << ": " << app.Crash();
            EXPECT_TRUE(ProcessDialogs(app.Pid()).empty()) << button;
            EXPECT_TRUE(::IsWindowEnabled(window)) << button;
        }
    }
    EXPECT_FALSE(HasLoaded(app, L"comdlg32.dll"));
    EXPECT_EQ(ReadBytesOr(Join(GeminiFolder(), L"gemini.md")), original);
    EXPECT_EQ(FolderEntries(backups), std::vector<std::wstring>{});

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(app.WaitForExit(10000));
    EXPECT_EQ(app.ExitCode(), 0u);
}

// Libraries planted where Windows looks first, by whoever can drop a file
// there, never load: neither beside the program (a Downloads folder) nor in
// the folder it is started from. The program runs only Windows' own code
// while it starts, opens the save dialog and ends.
struct PlantedPlace
{
    const char* name;
    bool besideTheProgram; // else in the start folder
};

void PrintTo(const PlantedPlace& place, std::ostream* out)
{
    *out << place.name;
}

class PlantedLibraryTest : public AppTest, public ::testing::WithParamInterface<PlantedPlace>
{
  protected:
    // Start, open the save dialog and cancel it, close: the window shows and
    // the program ends with code 0.
    void RunJourney(const Debuggee& app)
    {
        ASSERT_NO_FATAL_FAILURE(BringUp(app));
        HWND window = shown;
        // A screen reader reads the window: the program answers through
        // Active Accessibility, loading what it needs for that.
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        EXPECT_EQ(ClientOf(window).Name(), L"Tessmire");
        ::CoUninitialize();
        EXPECT_TRUE(HasLoaded(app, L"oleacc.dll"));
        // UI Automation is loaded only once a client of its own asks.
        EXPECT_FALSE(HasLoaded(app, L"uiautomationcore.dll"));
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_EQ(UiaOfWindow(window).Navigate(NavigateDirection_FirstChild).Name(), L"Menu Bar");
        ::CoUninitialize();
        EXPECT_TRUE(HasLoaded(app, L"uiautomationcore.dll"));
        {
            DialogDriver driver({{DialogAnswer::Cancel}}, app.Pid());
            ASSERT_TRUE(ClickUntilDialog(window, *shownLayout, "Manual Backup", app.Pid()));
            const std::vector<SeenDialog> seen = driver.Finish();
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_TRUE(seen[0].isFileDialog);
        }
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(app.WaitForExit(10000));
        EXPECT_EQ(app.ExitCode(), 0u) << app.Crash();
    }

    // A copy of every planted library (built beside this test) into folder.
    std::vector<std::wstring> Plant(const std::wstring& folder)
    {
        std::vector<std::wstring> planted;
        const std::wstring built = Join(ModuleFolder(), L"planted");
        for (const std::wstring& name : FolderEntries(built))
        {
            if (name.size() < 4 || _wcsicmp(name.c_str() + name.size() - 4, L".dll") != 0)
                continue;
            EXPECT_TRUE(::CopyFileW(Join(built, name).c_str(), Join(folder, name).c_str(), FALSE))
                << WideToUtf8Text(name);
            planted.push_back(name);
        }
        return planted;
    }
};

TEST_P(PlantedLibraryTest, NoneLoadsWhileTheProgramStartsOpensTheSaveDialogAndEnds)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::wstring start = Join(scratch, L"start");
    MakeFolder(start);
    const std::wstring folder = GetParam().besideTheProgram ? scratch : start;
    const std::vector<std::wstring> planted = Plant(folder);
    for (const wchar_t* dll :
         {L"d3d11.dll", L"d3dcompiler_47.dll", L"dwmapi.dll", L"dxgi.dll", L"comctl32.dll", L"oleacc.dll"})
        ASSERT_NE(std::find(planted.begin(), planted.end(), dll), planted.end())
            << WideToUtf8Text(dll) << " was not built beside the test";
    const std::wstring where = FinalPath(Join(folder, planted[0]));
    const std::wstring plantedFolder = where.substr(0, where.find_last_of(L'\\'));

    Debuggee app(exe, start);
    RunJourney(app);

    // Whatever became of the journey: each planted library leaves a mark when
    // its start-up code runs, and the debugger saw where every module came from.
    for (const std::wstring& name : planted)
        EXPECT_FALSE(Exists(Join(folder, name + L".loaded"))) << WideToUtf8Text(name) << " was loaded and ran";
    for (const std::wstring& module : app.ModulePaths())
        for (const std::wstring& name : planted)
            EXPECT_NE(_wcsicmp(module.c_str(), Join(plantedFolder, name).c_str()), 0)
                << WideToUtf8Text(module) << " was loaded";
    const std::vector<std::wstring> strings = app.DebugStrings();
    ASSERT_FALSE(strings.empty());
    EXPECT_EQ(WideToUtf8Text(strings[0]), "Executable path: ") << "the configuration trace comes first";
}

INSTANTIATE_TEST_SUITE_P(Places, PlantedLibraryTest,
                         ::testing::Values(PlantedPlace{"BesideTheProgram", true},
                                           PlantedPlace{"InTheStartFolder", false}),
                         [](const ::testing::TestParamInfo<PlantedPlace>& row) { return std::string(row.param.name); });

} // namespace
