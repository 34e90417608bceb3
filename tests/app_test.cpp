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
#include "support/ui_probe.h"

HWND g_mainWindow = nullptr; // the in-process layout opens no dialogs

using namespace testing_support;

namespace
{

const char kFont[] = "C:\\Windows\\Fonts\\meiryo.ttc";

// The pixels of a rectangle of the window's client area, read back from the screen.
std::vector<DWORD> Capture(HWND window, const ImRect& rect)
{
    POINT origin = {(LONG)rect.Min.x, (LONG)rect.Min.y};
    ::ClientToScreen(window, &origin);
    const int width = (int)rect.GetWidth(), height = (int)rect.GetHeight();
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    std::vector<DWORD> pixels((const DWORD*)bits, (const DWORD*)bits + (size_t)width * (size_t)height);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

bool HasLoaded(const Debuggee& app, const wchar_t* dll)
{
    for (const std::wstring& module : app.ModulePaths())
        if (_wcsicmp(module.substr(module.find_last_of(L'\\') + 1).c_str(), dll) == 0)
            return true;
    return false;
}

size_t DistinctColours(std::vector<DWORD> pixels)
{
    std::sort(pixels.begin(), pixels.end());
    return (size_t)(std::unique(pixels.begin(), pixels.end()) - pixels.begin());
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
    ::testing::AssertionResult ClickUntilDialog(HWND window, UiHarness& layout, const char* button, DWORD pid)
    {
        for (int attempt = 0; attempt < 3; attempt++)
        {
            Click(window, layout, "Backup/Sync");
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
    for (const wchar_t* dll : {L"d3d11.dll", L"d3dcompiler_47.dll", L"dwmapi.dll", L"dxgi.dll", L"comctl32.dll"})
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
