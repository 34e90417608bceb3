// Frames of the real workspace in the test's own Dear ImGui context, driven by
// mouse and keyboard events at the items' real places, over the real .gemini
// folder of the test prefix's profile and the real modal dialogs and boxes.
//
// The Files tab scans its folder once per process, as the program does; ctest
// runs each case in a process of its own.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "settings/settings.h"
#include "support/dialogs.h"
#include "support/failing_replace.h"
#include "support/file_hold.h"
#include "support/files.h"
#include "support/import_patch.h"
#include "support/input.h"
#include "support/ui_probe.h"
#include "ui/workspace.h"

HWND g_mainWindow = nullptr; // owner of the dialogs, as the program's main window is

using namespace testing_support;

namespace
{

std::wstring GeminiMd()
{
    return Join(GeminiFolder(), L"gemini.md");
}

// Rows of the file list, in the order shown: the labelled items inside the
// list box, a child window of the left pane (its scroll bar has no label).
std::vector<ProbedItem> FileRows(const UiHarness& ui)
{
    std::vector<ProbedItem> rows;
    for (const ProbedItem& item : ui.ItemsInWindow("Main/FilesChild_"))
        if (std::count(item.window.begin(), item.window.end(), '/') == 2 && !item.label.empty() &&
            item.label != item.window)
            rows.push_back(item);
    return rows;
}

std::vector<std::string> Labels(const std::vector<ProbedItem>& items)
{
    std::vector<std::string> labels;
    for (const ProbedItem& item : items)
        labels.push_back(item.label);
    return labels;
}

class WorkspaceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RemoveTree(GeminiFolder());
        g_mainWindow = MakePlainWindow(L"WorkspaceTestOwner", L"Tessmire", 640, 400);
        ::ShowWindow(g_mainWindow, SW_SHOWNORMAL);
        scratch = UniqueTempFolder(L"workspace");
    }
    void TearDown() override
    {
        ::DestroyWindow(g_mainWindow);
        g_mainWindow = nullptr;
        RemoveTree(GeminiFolder());
        RemoveTree(scratch);
    }

    std::wstring scratch;
};

// ---------------------------------------------------------------------------
// Main window and tab bar

TEST_F(WorkspaceTest, MenuBarAndTabsInOrder)
{
    UiHarness ui;
    const ProbedItem* file = ui.Find("File");
    ASSERT_NE(file, nullptr);
    EXPECT_LT(file->rect.Max.y, ImGui::GetFrameHeight() + 1.0f) << "File sits in the main menu bar";

    const ProbedItem* tabs[] = {ui.Find("Files"), ui.Find("Backup/Sync"), ui.Find("Settings")};
    for (const ProbedItem* tab : tabs)
        ASSERT_NE(tab, nullptr);
    EXPECT_LT(tabs[0]->rect.Min.x, tabs[1]->rect.Min.x);
    EXPECT_LT(tabs[1]->rect.Min.x, tabs[2]->rect.Min.x);
    EXPECT_EQ(tabs[0]->rect.Min.y, tabs[2]->rect.Min.y);
    EXPECT_EQ(tabs[0]->window, "Main");
}

TEST_F(WorkspaceTest, PanelFillsTheWindowBelowTheMenuBar)
{
    UiHarness ui(ImVec2(1264, 761));
    for (ImVec2 display : {ImVec2(1264, 761), ImVec2(800, 500), ImVec2(1600, 900)})
    {
        ImGui::GetIO().DisplaySize = display;
        ui.Frame();
        ImGuiWindow* panel = ImGui::FindWindowByName("Main");
        ASSERT_NE(panel, nullptr);
        const float bar = ImGui::GetFrameHeight();
        EXPECT_EQ(panel->Pos.x, 0.0f);
        EXPECT_EQ(panel->Pos.y, bar);
        EXPECT_EQ(panel->Size.x, display.x);
        EXPECT_EQ(panel->Size.y + bar, display.y) << "the panel's bottom must be the window's bottom";
        const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar;
        EXPECT_EQ(panel->Flags & flags, flags);
    }

    // Dragging inside the panel moves nothing.
    ImGuiWindow* panel = ImGui::FindWindowByName("Main");
    const ImVec2 before = panel->Pos;
    ui.MoveTo(ImVec2(600, 35));
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    ui.Frame();
    ui.MoveTo(ImVec2(700, 300));
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    ui.Frame();
    EXPECT_EQ(panel->Pos.x, before.x);
    EXPECT_EQ(panel->Pos.y, before.y);
}

TEST_F(WorkspaceTest, FileExitEndsTheLoopAfterThatFrame)
{
    UiHarness ui;
    ASSERT_TRUE(ui.Click("File"));
    ASSERT_FALSE(ui.done);
    ASSERT_NE(ui.Find("Exit"), nullptr) << "the File menu is open";
    ASSERT_TRUE(ui.Click("Exit"));
    EXPECT_TRUE(ui.done);
}

TEST_F(WorkspaceTest, OnlyTheSelectedTabBodyRuns)
{
    UiHarness ui;
    EXPECT_NE(ui.Find("##source"), nullptr);
    EXPECT_EQ(ui.Find("Manual Backup"), nullptr);
    ASSERT_TRUE(ui.Click("Backup/Sync"));
    ui.Frame();
    EXPECT_EQ(ui.Find("##source"), nullptr);
    EXPECT_NE(ui.Find("Manual Backup"), nullptr);
    EXPECT_NE(ui.Find("Restore from Backup"), nullptr);
    EXPECT_EQ(ui.Find("Save Settings"), nullptr);
    ASSERT_TRUE(ui.Click("Settings"));
    ui.Frame();
    EXPECT_NE(ui.Find("Save Settings"), nullptr);
    EXPECT_EQ(ui.Find("Manual Backup"), nullptr);
}

// ---------------------------------------------------------------------------
// Files tab

// The list is filled once per process: a case that needs its own first scan
// must be the first to show the tab in this process.
bool FirstScanInThisProcess()
{
    static bool scanned = false;
    const bool first = !scanned;
    scanned = true;
    return first;
}

#define REQUIRE_FIRST_SCAN()                                                                                           \
    if (!FirstScanInThisProcess())                                                                                     \
    GTEST_SKIP() << "the file list is scanned once per process: run this case on its own "                             \
                    "(ctest does)"

std::string Pattern(size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++)
        bytes[i] = (char)('a' + (seed + i * 7 + i / 26) % 26);
    return bytes;
}

TEST_F(WorkspaceTest, ListsOnlyTheFilesOfTheFolderInEnumerationOrder)
{
    REQUIRE_FIRST_SCAN();
    MakeFolder(Join(GeminiFolder(), L"nested"));
    ASSERT_TRUE(WriteBytes(Join(Join(GeminiFolder(), L"nested"), L"deep.md"), "deep"));
    for (const wchar_t* name : {L"gemini.md", L"settings.json", L"zeta.txt", L"alpha.log", L".hidden", L"system.dat"})
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), name), "x"));
    ::SetFileAttributesW(Join(GeminiFolder(), L".hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
    ::SetFileAttributesW(Join(GeminiFolder(), L"system.dat").c_str(), FILE_ATTRIBUTE_SYSTEM);

    std::vector<std::string> expected;
    for (const std::wstring& name : FolderEntries(GeminiFolder()))
        if (name != L"nested")
            expected.push_back(WideToUtf8Text(name));
    ASSERT_EQ(expected.size(), 6u);

    UiHarness ui;
    EXPECT_EQ(Labels(FileRows(ui)), expected) << "files only, hidden and system ones too, not sorted, no subfolder";
    EXPECT_EQ(g_selectedFile, -1);
    EXPECT_EQ(g_fileContent[0], '\0');
}

// Frames, 1/60 s apart in real time as well (the tab hears of a change from
// the system, not from the frames), until the list has rows; -1 if none by the limit.
int FramesUntilListed(UiHarness& ui, int limit)
{
    for (int frames = 1; frames <= limit; frames++)
    {
        ::Sleep(16);
        ui.Frame();
        if (!FileRows(ui).empty())
            return frames;
    }
    return -1;
}

TEST_F(WorkspaceTest, AnEmptyListIsScannedAgainUntilAFileAppears)
{
    REQUIRE_FIRST_SCAN();
    UiHarness ui; // no .gemini folder at all
    EXPECT_TRUE(FileRows(ui).empty());

    // A folder with only subfolders lists nothing.
    MakeFolder(Join(GeminiFolder(), L"only-folders"));
    EXPECT_EQ(FramesUntilListed(ui, 90), -1);

    // A first file shows up within about a second; the folder is not looked
    // at every frame meanwhile.
    ASSERT_TRUE(WriteBytes(GeminiMd(), "first"));
    const int frames = FramesUntilListed(ui, 90);
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 61) << "within a second";
    EXPECT_EQ(Labels(FileRows(ui)), std::vector<std::string>{"gemini.md"});

    // Once filled, the list stays as it is for the rest of the run.
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"later.md"), "later"));
    for (int i = 0; i < 90; i++)
        ui.Frame();
    EXPECT_EQ(Labels(FileRows(ui)), std::vector<std::string>{"gemini.md"});

    // And survives a trip to the other tabs.
    ASSERT_TRUE(ui.Click("Settings"));
    ASSERT_TRUE(ui.Click("Files"));
    ui.Frame();
    EXPECT_EQ(Labels(FileRows(ui)), std::vector<std::string>{"gemini.md"});
}

TEST_F(WorkspaceTest, AFolderThatAppearsIsListedWithinASecond)
{
    REQUIRE_FIRST_SCAN();
    UiHarness ui; // no .gemini folder at all
    for (int i = 0; i < 30; i++)
        ui.Frame();
    MakeFolder(GeminiFolder());
    ASSERT_TRUE(WriteBytes(GeminiMd(), "first"));
    const int frames = FramesUntilListed(ui, 90);
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 61) << "within a second";
}

// Thousands of files: every one is listed, in order, as the list is scrolled
// through; the last can be clicked to show its text, and keyboard navigation
// reaches rows that were out of view.
TEST_F(WorkspaceTest, ALongListListsEveryFile)
{
    REQUIRE_FIRST_SCAN();
    MakeFolder(GeminiFolder());
    const int count = 3000;
    for (int i = 0; i < count; i++)
    {
        wchar_t name[64];
        swprintf(name, 64, L"メモ_%04d.md", i);
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), name), "note " + std::to_string(i)));
    }
    std::vector<std::string> expected;
    for (const std::wstring& name : FolderEntries(GeminiFolder()))
        expected.push_back(WideToUtf8Text(name));
    ASSERT_EQ(expected.size(), (size_t)count);

    UiHarness ui;
    std::vector<ProbedItem> rows = FileRows(ui);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().label, expected.front());
    EXPECT_LT(rows.size(), 20u) << "only the rows in view are submitted";

    // Scroll down with the wheel over the list, noting every row shown.
    ui.MoveTo(rows.front().visibleRect.GetCenter());
    std::vector<std::string> seen;
    for (int notch = 0; notch < 5000 && (seen.empty() || seen.back() != expected.back()); notch++)
    {
        for (const ProbedItem& row : FileRows(ui))
            if (row.visibleRect.GetHeight() > 0 && (seen.empty() || row.label > seen.back()))
                seen.push_back(row.label);
        ImGui::GetIO().AddMouseWheelEvent(0.0f, -1.0f);
        ui.Frame();
    }
    for (const ProbedItem& row : FileRows(ui))
        if (row.visibleRect.GetHeight() > 0 && (seen.empty() || row.label > seen.back()))
            seen.push_back(row.label);
    EXPECT_EQ(seen, expected) << "every file, once, in order";

    ASSERT_TRUE(ui.Click(expected.back()));
    EXPECT_EQ(g_selectedFile, count - 1);
    EXPECT_EQ(std::string(g_fileContent), "note " + std::to_string(count - 1));

    // Keyboard navigation (when turned on) reaches rows out of view: Home goes
    // to the first row, scrolled away, and Space opens it.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ui.Key(ImGuiKey_Home);
    ui.Key(ImGuiKey_Space);
    EXPECT_EQ(g_selectedFile, 0);
    EXPECT_EQ(std::string(g_fileContent), "note 0");
}

TEST_F(WorkspaceTest, ClickingAFileShowsItsFirst16383Bytes)
{
    REQUIRE_FIRST_SCAN();
    MakeFolder(GeminiFolder());
    struct Case
    {
        const wchar_t* name;
        std::string bytes;
        std::string shown;
    };
    const std::string big = Pattern(5 * 1024 * 1024, 3);
    const Case cases[] = {
        {L"empty.md", "", ""},
        {L"short.md", "# Notes\r\nline two\n", "# Notes\r\nline two\n"},
        {L"exact.md", Pattern(16383, 1), Pattern(16383, 1)},
        {L"one-over.md", Pattern(16384, 2), Pattern(16383, 2)},
        {L"big.md", big, big.substr(0, 16383)},
        {L"zero.bin", std::string("before\0after", 12), "before"},
        {L"bom.md", "\xEF\xBB\xBFtext", "\xEF\xBB\xBFtext"},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), c.name), c.bytes));

    UiHarness ui;
    const std::vector<ProbedItem> rows = FileRows(ui);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (const Case& c : cases)
    {
        // Something else is shown first, so a click that loads nothing is caught.
        memset(g_fileContent, 'Q', sizeof(g_fileContent) - 1);
        g_fileContent[sizeof(g_fileContent) - 1] = '\0';
        ASSERT_TRUE(ui.Click(WideToUtf8Text(c.name)));
        EXPECT_EQ(std::string(g_fileContent), c.shown) << WideToUtf8Text(c.name);
        EXPECT_EQ(g_fileContent[sizeof(g_fileContent) - 1], '\0');
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const ProbedItem& r) { return r.label == WideToUtf8Text(c.name); });
        EXPECT_EQ(g_selectedFile, (int)(row - rows.begin()));
        EXPECT_EQ(ReadBytesOr(Join(GeminiFolder(), c.name)), c.bytes) << "the viewer never writes";
    }
    // The buffer past the data is cleared, not left from the longer file before.
    ASSERT_TRUE(ui.Click("big.md"));
    ASSERT_TRUE(ui.Click("short.md"));
    EXPECT_EQ(g_fileContent[30], '\0');
}

TEST_F(WorkspaceTest, EditsStayInMemoryAndAReclickDiscardsThem)
{
    REQUIRE_FIRST_SCAN();
    MakeFolder(GeminiFolder());
    ASSERT_TRUE(WriteBytes(GeminiMd(), "original"));
    UiHarness ui;
    ASSERT_TRUE(ui.Click("gemini.md"));
    ASSERT_STREQ(g_fileContent, "original");

    ASSERT_TRUE(ui.Click("##source"));
    ui.Key(ImGuiKey_End, true);
    ui.Type(" edited");
    ui.Key(ImGuiKey_Enter);
    EXPECT_STREQ(g_fileContent, "original edited\n");
    EXPECT_EQ(ReadBytesOr(GeminiMd()), "original");

    // Another tab and back: the same text and selection.
    ASSERT_TRUE(ui.Click("Settings"));
    ASSERT_TRUE(ui.Click("Files"));
    ui.Frame();
    EXPECT_STREQ(g_fileContent, "original edited\n");
    EXPECT_EQ(g_selectedFile, 0);

    ASSERT_TRUE(ui.Click("gemini.md"));
    EXPECT_STREQ(g_fileContent, "original");
}

TEST_F(WorkspaceTest, FilesThatCannotBeReadShowEmptyText)
{
    REQUIRE_FIRST_SCAN();
    MakeFolder(GeminiFolder());
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gone.md"), "soon gone"));
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"locked.md"), "locked away"));
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"fine.md"), "fine"));
    UiHarness ui;
    ASSERT_EQ(FileRows(ui).size(), 3u);

    ASSERT_TRUE(RemoveFile(Join(GeminiFolder(), L"gone.md")));
    ASSERT_TRUE(ui.Click("fine.md"));
    ASSERT_TRUE(ui.Click("gone.md"));
    EXPECT_STREQ(g_fileContent, "");
    ASSERT_NE(FileRows(ui).size(), 0u) << "the list keeps the name";

    // Another process holding the file with no sharing at all.
    HANDLE held = ::CreateFileW(Join(GeminiFolder(), L"locked.md").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(ui.Click("fine.md"));
    ASSERT_TRUE(ui.Click("locked.md"));
    EXPECT_STREQ(g_fileContent, "");
    ::CloseHandle(held);
    ASSERT_TRUE(ui.Click("locked.md"));
    EXPECT_STREQ(g_fileContent, "locked away");
}

TEST_F(WorkspaceTest, NamesAreShownAsTheyAre)
{
    REQUIRE_FIRST_SCAN();
    MakeFolder(GeminiFolder());
    const std::wstring names[] = {
        L"設定メモ.md",              // Japanese
        L"notes##draft.md",          // the library shows this only up to "##"
        L"smile \U0001F600 face.md", // outside the Basic Multilingual Plane
    };
    for (const std::wstring& name : names)
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), name), WideToUtf8Text(name)));
    // A name that makes the full path longer than the classic path limit.
    const std::wstring longName = std::wstring(245, L'n') + L".md";
    ASSERT_TRUE(WriteBytes(L"\\\\?\\" + Join(GeminiFolder(), longName), "long"));

    UiHarness ui;
    std::vector<std::string> labels = Labels(FileRows(ui));
    for (const std::wstring& name : names)
    {
        const std::string label = WideToUtf8Text(name);
        EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
        ASSERT_TRUE(ui.Click(label));
        EXPECT_EQ(std::string(g_fileContent), label) << "the right file opens";
    }
    EXPECT_EQ(WideToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(WideToUtf8(L""), "");
    EXPECT_EQ(WideToUtf8(nullptr), "");

    // Too long to open through a classic path: empty text, never another file.
    ASSERT_TRUE(ui.Click(WideToUtf8Text(longName)));
    EXPECT_STREQ(g_fileContent, "");
}

// ---------------------------------------------------------------------------
// Backup/Sync tab, with the real save and open dialogs and message boxes

const wchar_t kBackupDone[] = L"バックアップが完了しました！";
const wchar_t kBackupFailed[] = L"バックアップに失敗しました。";
const wchar_t kRestoreDone[] = L"バックアップから復元しました！";
const wchar_t kRestoreFailed[] = L"復元に失敗しました。";

std::string LocalStamp()
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char name[64];
    snprintf(name, sizeof(name), "gemini_backup_%04d%02d%02d_%02d%02d%02d.md", now.wYear, now.wMonth, now.wDay,
             now.wHour, now.wMinute, now.wSecond);
    return name;
}

// Drives the test script mounts when it can (it needs root): a 256 KiB disk,
// where a larger copy runs out of space part-way, and a read-only one.
const wchar_t kReadOnlyDisk[] = L"R:\\";

bool HaveDrive(const wchar_t* root)
{
    return ::GetFileAttributesW(root) != INVALID_FILE_ATTRIBUTES;
}

std::wstring CurrentFolder()
{
    wchar_t folder[MAX_PATH] = L"";
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    return folder;
}

class BackupTabTest : public WorkspaceTest
{
  protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        MakeFolder(GeminiFolder());
        ASSERT_TRUE(WriteBytes(GeminiMd(), current));
    }

    // Clicks the button with the tab open, answering what comes up as told.
    std::vector<SeenDialog> ClickAndAnswer(const char* button, std::vector<DialogAnswer> answers)
    {
        const size_t expected = answers.size();
        DialogDriver driver(std::move(answers));
        EXPECT_TRUE(ui->Click(button));
        std::vector<SeenDialog> seen = driver.Finish();
        EXPECT_EQ(driver.Unexpected(), 0) << "more dialogs came up than expected";
        seen.resize(expected);
        return seen;
    }

    void OpenTab()
    {
        ui.reset(new UiHarness());
        ASSERT_TRUE(ui->Click("Backup/Sync"));
        ui->Frame();
        ASSERT_NE(ui->Find("Manual Backup"), nullptr);
    }

    void ExpectBox(const SeenDialog& box, const wchar_t* text, bool success)
    {
        ASSERT_TRUE(box.found);
        EXPECT_FALSE(box.isFileDialog);
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, success ? L"成功" : L"エラー");
        EXPECT_EQ(box.informationIcon, success);
        EXPECT_EQ(box.errorIcon, !success);
        EXPECT_EQ(box.owner, g_mainWindow);
        EXPECT_FALSE(box.ownerEnabled) << "the box is modal to the main window";
    }

    void ExpectFileDialog(const SeenDialog& dialog)
    {
        ASSERT_TRUE(dialog.found);
        EXPECT_TRUE(dialog.isFileDialog);
        EXPECT_EQ(dialog.owner, g_mainWindow);
        EXPECT_FALSE(dialog.ownerEnabled);
        EXPECT_EQ(dialog.fileTypes, (std::vector<std::wstring>{L"Gemini Backup (*.md)", L"All Files"}));
    }

    std::unique_ptr<UiHarness> ui;
    const std::string current = "# My gemini.md\r\nAlways answer in 日本語.\r\n";
};

TEST_F(BackupTabTest, BackupProposesAStampedNameAndCopies)
{
    OpenTab();
    const std::wstring target = Join(scratch, L"copy.md");
    const std::wstring folderBefore = CurrentFolder();
    const std::string before = LocalStamp();
    std::vector<SeenDialog> seen =
        ClickAndAnswer("Manual Backup", {{DialogAnswer::Choose, target}, {DialogAnswer::Ok}});
    const std::string after = LocalStamp();

    ExpectFileDialog(seen[0]);
    const std::string proposed = WideToUtf8Text(seen[0].fileName);
    EXPECT_GE(proposed, before);
    EXPECT_LE(proposed, after);
    ExpectBox(seen[1], kBackupDone, true);
    EXPECT_EQ(ReadBytesOr(target), current);
    EXPECT_EQ(ReadBytesOr(GeminiMd()), current);
    EXPECT_EQ(FolderEntries(scratch), std::vector<std::wstring>{L"copy.md"}) << "no stray temporary file";
    EXPECT_TRUE(::IsWindowEnabled(g_mainWindow));
    EXPECT_EQ(CurrentFolder(), folderBefore) << "the dialog must not move the current directory to the folder picked";

    // The next click proposes the time of that click.
    ::Sleep(1100);
    seen = ClickAndAnswer("Manual Backup", {{DialogAnswer::Cancel}});
    EXPECT_GT(WideToUtf8Text(seen[0].fileName), proposed);
}

TEST_F(BackupTabTest, BackupOverAnExistingFileAsksFirst)
{
    OpenTab();
    const std::wstring target = Join(scratch, L"older.md");

    // Declined: the dialog stays, and cancelling it leaves the old backup alone.
    ASSERT_TRUE(WriteBytes(target, "older backup"));
    std::vector<SeenDialog> seen =
        ClickAndAnswer("Manual Backup", {{DialogAnswer::Choose, target}, {DialogAnswer::No}, {DialogAnswer::Cancel}});
    EXPECT_TRUE(seen[1].found && !seen[1].isFileDialog) << "an overwrite question";
    EXPECT_EQ(ReadBytesOr(target), "older backup");

    // Confirmed: replaced.
    seen = ClickAndAnswer("Manual Backup", {{DialogAnswer::Choose, target}, {DialogAnswer::Yes}, {DialogAnswer::Ok}});
    ExpectBox(seen[2], kBackupDone, true);
    EXPECT_EQ(ReadBytesOr(target), current);
    EXPECT_EQ(FolderEntries(scratch), std::vector<std::wstring>{L"older.md"});
}

TEST_F(BackupTabTest, FailedBackupsSaySoAndLoseNothing)
{
    OpenTab();

    // No gemini.md to copy.
    ASSERT_TRUE(RemoveFile(GeminiMd()));
    const std::wstring fresh = Join(scratch, L"fresh.md");
    std::vector<SeenDialog> seen = ClickAndAnswer("Manual Backup", {{DialogAnswer::Choose, fresh}, {DialogAnswer::Ok}});
    ExpectBox(seen[1], kBackupFailed, false);
    EXPECT_FALSE(Exists(fresh));
    EXPECT_TRUE(FolderEntries(scratch).empty()) << "no stray temporary file";

    // A folder nobody can write to.
    if (!HaveDrive(kReadOnlyDisk))
        GTEST_SKIP() << "no read-only disk mounted as R: (scripts/test.sh mounts one when run as root)";
    ASSERT_TRUE(WriteBytes(GeminiMd(), current));
    const std::wstring readOnly = Join(kReadOnlyDisk, L"backup.md");
    seen = ClickAndAnswer("Manual Backup", {{DialogAnswer::Choose, readOnly}, {DialogAnswer::Ok}});
    ExpectBox(seen[1], kBackupFailed, false);
    EXPECT_FALSE(Exists(readOnly));
}

TEST_F(BackupTabTest, ABackupThatRunsOutOfSpaceKeepsTheOlderBackup)
{
    if (SmallDisk().empty())
        GTEST_SKIP() << kNoSmallDisk;
    const std::wstring older = Join(SmallDisk(), L"older.md");
    const std::wstring otherName = Join(SmallDisk(), L"other name.md");
    ASSERT_TRUE(WriteBytes(GeminiMd(), Pattern(1 << 20, 5))); // four times the disk
    OpenTab();
    // A plain file is replaced by a rename; one with a second name is written in
    // place, so its old bytes must be put back.
    for (bool hardLinked : {false, true})
    {
        SCOPED_TRACE(hardLinked ? "older backup with a second name" : "plain older backup");
        ASSERT_TRUE(WriteBytes(older, "older backup"));
        std::vector<std::wstring> names = {L"older.md"};
        if (hardLinked)
        {
            ASSERT_TRUE(::CreateHardLinkW(otherName.c_str(), older.c_str(), nullptr));
            names = FolderEntries(SmallDisk());
        }
        std::vector<SeenDialog> seen =
            ClickAndAnswer("Manual Backup", {{DialogAnswer::Choose, older}, {DialogAnswer::Yes}, {DialogAnswer::Ok}});
        ExpectBox(seen[2], kBackupFailed, false);
        EXPECT_EQ(ReadBytesOr(older), "older backup");
        if (hardLinked)
        {
            EXPECT_EQ(ReadBytesOr(otherName), "older backup");
            EXPECT_EQ(LinkCount(older), 2u);
        }
        EXPECT_EQ(FolderEntries(SmallDisk()), names) << "no stray temporary file";
        RemoveFile(older);
        RemoveFile(otherName);
    }
}

// Set-ups users have: gemini.md kept in a dotfiles folder and linked, with a
// second name, or hidden. The restored bytes land in the real file, and it stays
// what it was.
TEST_F(BackupTabTest, RestoreLandsInTheFileGeminiMdReallyIs)
{
    OpenTab();
    const std::wstring dotfiles = Join(scratch, L"dotfiles");
    const std::wstring kept = Join(dotfiles, L"gemini.md");
    const std::wstring backup = Join(scratch, L"backup.md");
    const std::string restored = "restored text\n";
    ASSERT_TRUE(WriteBytes(backup, restored));

    enum SetUp
    {
        SymbolicLink,
        HardLink,
        Hidden
    };
    for (SetUp setUp : {SymbolicLink, HardLink, Hidden})
    {
        SCOPED_TRACE(setUp == SymbolicLink ? "symbolic link" : setUp == HardLink ? "hard link" : "hidden");
        RemoveTree(GeminiMd());
        RemoveTree(dotfiles);
        MakeFolder(dotfiles);
        switch (setUp)
        {
        case SymbolicLink:
            ASSERT_TRUE(WriteBytes(kept, current));
            ASSERT_TRUE(MakeSymbolicLink(GeminiMd(), kept));
            break;
        case HardLink:
            ASSERT_TRUE(WriteBytes(GeminiMd(), current));
            ASSERT_TRUE(::CreateHardLinkW(kept.c_str(), GeminiMd().c_str(), nullptr));
            break;
        case Hidden:
            ASSERT_TRUE(WriteBytes(GeminiMd(), current));
            ASSERT_TRUE(::SetFileAttributesW(GeminiMd().c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
            break;
        }

        std::vector<SeenDialog> seen =
            ClickAndAnswer("Restore from Backup", {{DialogAnswer::Choose, backup}, {DialogAnswer::Ok}});
        ExpectBox(seen[1], kRestoreDone, true);
        EXPECT_EQ(ReadBytesOr(GeminiMd()), restored);
        switch (setUp)
        {
        case SymbolicLink:
            EXPECT_EQ(ReadBytesOr(kept), restored) << "the linked file has the bytes";
            EXPECT_EQ(FinalPath(GeminiMd()), FinalPath(kept)) << "gemini.md is still a link to it";
            break;
        case HardLink:
            EXPECT_EQ(ReadBytesOr(kept), restored) << "the other name shows the same file";
            EXPECT_EQ(LinkCount(GeminiMd()), 2u);
            break;
        case Hidden:
            EXPECT_EQ(::GetFileAttributesW(GeminiMd().c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
                      (DWORD)(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
            break;
        }
        EXPECT_EQ(FolderEntries(GeminiFolder()), std::vector<std::wstring>{L"gemini.md"}) << "no stray temporary file";
        EXPECT_EQ(FolderEntries(dotfiles).size(), setUp == Hidden ? 0u : 1u) << "no stray temporary file";
    }
    ::SetFileAttributesW(GeminiMd().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(BackupTabTest, BackupOverALinkedBackupFillsTheLinkedFile)
{
    OpenTab();
    const std::wstring kept = Join(scratch, L"backups");
    MakeFolder(kept);
    const std::wstring target = Join(kept, L"latest.md");
    const std::wstring link = Join(scratch, L"latest.md");
    ASSERT_TRUE(WriteBytes(target, "older backup"));
    ASSERT_TRUE(MakeSymbolicLink(link, target));

    std::vector<SeenDialog> seen =
        ClickAndAnswer("Manual Backup", {{DialogAnswer::Choose, link}, {DialogAnswer::Yes}, {DialogAnswer::Ok}});
    ExpectBox(seen[2], kBackupDone, true);
    EXPECT_EQ(ReadBytesOr(target), current);
    EXPECT_EQ(FinalPath(link), FinalPath(target)) << "the backup file is still a link";
    EXPECT_EQ(FolderEntries(kept), std::vector<std::wstring>{L"latest.md"}) << "no stray temporary file";
    EXPECT_EQ(FolderEntries(scratch).size(), 2u) << "no stray temporary file";
}

TEST_F(BackupTabTest, CancellingEitherDialogDoesNothing)
{
    OpenTab();
    for (const char* button : {"Manual Backup", "Restore from Backup"})
    {
        std::vector<SeenDialog> seen = ClickAndAnswer(button, {{DialogAnswer::Cancel}});
        ExpectFileDialog(seen[0]);
        EXPECT_EQ(ReadBytesOr(GeminiMd()), current);
        EXPECT_TRUE(FolderEntries(scratch).empty());
        EXPECT_EQ(FolderEntries(GeminiFolder()), std::vector<std::wstring>{L"gemini.md"});
    }
}

TEST_F(BackupTabTest, RestoreReplacesGeminiMd)
{
    OpenTab();
    const std::wstring backup = Join(scratch, L"gemini_backup_20240131_094500.md");
    ASSERT_TRUE(WriteBytes(backup, "restored text\n"));
    std::vector<SeenDialog> seen =
        ClickAndAnswer("Restore from Backup", {{DialogAnswer::Choose, backup}, {DialogAnswer::Ok}});
    ExpectFileDialog(seen[0]);
    EXPECT_EQ(seen[0].fileName, L"") << "the open dialog proposes no name";
    ExpectBox(seen[1], kRestoreDone, true);
    EXPECT_EQ(ReadBytesOr(GeminiMd()), "restored text\n");
    EXPECT_EQ(ReadBytesOr(backup), "restored text\n");
    EXPECT_EQ(FolderEntries(GeminiFolder()), std::vector<std::wstring>{L"gemini.md"}) << "no stray temporary file";
}

TEST_F(BackupTabTest, FailedRestoresSaySoAndLoseNothing)
{
    OpenTab();
    const std::wstring backup = Join(scratch, L"backup.md");
    ASSERT_TRUE(WriteBytes(backup, "backup"));

    // A read-only gemini.md is not replaced.
    ::SetFileAttributesW(GeminiMd().c_str(), FILE_ATTRIBUTE_READONLY);
    std::vector<SeenDialog> seen =
        ClickAndAnswer("Restore from Backup", {{DialogAnswer::Choose, backup}, {DialogAnswer::Ok}});
    ExpectBox(seen[1], kRestoreFailed, false);
    ::SetFileAttributesW(GeminiMd().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytesOr(GeminiMd()), current);
    EXPECT_EQ(FolderEntries(GeminiFolder()), std::vector<std::wstring>{L"gemini.md"});

    // The replace moved gemini.md aside and then failed, and every step after
    // it is held (as when another program holds the files): the old bytes
    // stay in the file they were moved to, and the box says which.
    {
        FailingReplace failing(GeminiFolder(), {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true, true});
        ASSERT_TRUE(failing.Active());
        seen = ClickAndAnswer("Restore from Backup", {{DialogAnswer::Choose, backup}, {DialogAnswer::Ok}});
    }
    ASSERT_TRUE(seen[1].found);
    EXPECT_EQ(seen[1].caption, L"エラー");
    EXPECT_EQ(seen[1].text.rfind(std::wstring(kRestoreFailed) + L"\n", 0), 0u) << WideToUtf8Text(seen[1].text);
    const std::wstring named = seen[1].text.substr(seen[1].text.find_last_of(L'\n') + 1);
    EXPECT_EQ(named.rfind(GeminiFolder() + L"\\", 0), 0u) << WideToUtf8Text(named);
    EXPECT_EQ(ReadBytesOr(named), current) << "the box names the file that holds gemini.md's old bytes";
    RemoveFile(named);

    // No .gemini folder: nothing is created.
    RemoveTree(GeminiFolder());
    seen = ClickAndAnswer("Restore from Backup", {{DialogAnswer::Choose, backup}, {DialogAnswer::Ok}});
    ExpectBox(seen[1], kRestoreFailed, false);
    EXPECT_FALSE(Exists(GeminiFolder()));
}

// Other programs (virus scanners, the search indexer, sync clients, the Gemini
// CLI writing gemini.md) hold a file without sharing it for a moment after it
// changes. Here another process holds one file of the copy from just before
// the click that starts it.
enum HeldFile
{
    RestoredGeminiMd,   // a restore's destination
    BackupsDestination, // an older backup the backup replaces
    BackupsSource       // gemini.md, read by a backup
};

class HeldCopyTest : public BackupTabTest
{
  protected:
    void SetUp() override
    {
        BackupTabTest::SetUp();
        backup = Join(scratch, L"backup.md");
        older = Join(scratch, L"older.md");
        fresh = Join(scratch, L"fresh.md");
        ASSERT_TRUE(WriteBytes(backup, restored));
        ASSERT_TRUE(WriteBytes(older, "older backup"));
        OpenTab();
    }

    // Runs the case's copy with its file held for milliseconds, the hold in
    // place before the last answer that starts the copy; returns the dialogs.
    std::vector<SeenDialog> CopyWhileHeld(HeldFile held, DWORD milliseconds)
    {
        const std::wstring path = held == BackupsDestination ? older : GeminiMd();
        std::function<void()> holdIt = [this, path, milliseconds] {
            EXPECT_TRUE(hold.Start(path, milliseconds)) << "the other program holds the file";
        };
        switch (held)
        {
        case RestoredGeminiMd:
            return ClickAndAnswer("Restore from Backup", {{DialogAnswer::Choose, backup, holdIt}, {DialogAnswer::Ok}});
        case BackupsDestination:
            return ClickAndAnswer(
                "Manual Backup",
                {{DialogAnswer::Choose, older}, {DialogAnswer::Yes, std::wstring(), holdIt}, {DialogAnswer::Ok}});
        case BackupsSource:
            return ClickAndAnswer("Manual Backup", {{DialogAnswer::Choose, fresh, holdIt}, {DialogAnswer::Ok}});
        }
        return {};
    }

    // The copy's box, and every file as the copy left it: the new bytes where
    // it says it copied, the old ones (or none) where it says it failed, and no
    // temporary file anywhere.
    void ExpectOutcome(HeldFile held, const SeenDialog& box, bool copied)
    {
        const bool restore = held == RestoredGeminiMd;
        ExpectBox(box, restore ? (copied ? kRestoreDone : kRestoreFailed) : (copied ? kBackupDone : kBackupFailed),
                  copied);
        EXPECT_EQ(ReadBytesOr(GeminiMd()), restore && copied ? restored : current);
        EXPECT_EQ(ReadBytesOr(older), held == BackupsDestination && copied ? current : "older backup");
        EXPECT_EQ(ReadBytesOr(fresh), held == BackupsSource && copied ? current : "<missing>");
        EXPECT_EQ(ReadBytesOr(backup), restored);
        EXPECT_EQ(FolderEntries(GeminiFolder()), std::vector<std::wstring>{L"gemini.md"}) << "no temporary file";
        std::vector<std::wstring> names = FolderEntries(scratch);
        std::sort(names.begin(), names.end());
        std::vector<std::wstring> expected = {L"backup.md", L"older.md"};
        if (held == BackupsSource && copied)
            expected.insert(expected.begin() + 1, L"fresh.md");
        EXPECT_EQ(names, expected) << "no temporary file";
    }

    // Back to the files as SetUp left them, and nothing else, for the next case.
    void Reset()
    {
        hold.End();
        RemoveTree(GeminiFolder());
        RemoveTree(scratch);
        MakeFolder(GeminiFolder());
        MakeFolder(scratch);
        ASSERT_TRUE(WriteBytes(GeminiMd(), current));
        ASSERT_TRUE(WriteBytes(backup, restored));
        ASSERT_TRUE(WriteBytes(older, "older backup"));
    }

    std::wstring backup, older, fresh; // in scratch
    const std::string restored = "restored text\n";
    FileHold hold;
};

struct HeldCase
{
    const char* what;
    HeldFile held;
};
const HeldCase kHeldCases[] = {
    {"restore, gemini.md held", RestoredGeminiMd},
    {"backup, the older backup it replaces held", BackupsDestination},
    {"backup, gemini.md held", BackupsSource},
};

// A hold of about 1.5 s around the OK is waited out: the copy works, and its
// box comes only once the hold has ended.
TEST_F(HeldCopyTest, BriefHoldsAreWaitedOut)
{
    for (const HeldCase& c : kHeldCases)
    {
        SCOPED_TRACE(c.what);
        std::vector<SeenDialog> seen = CopyWhileHeld(c.held, 1500);
        EXPECT_GE(seen.back().shownAt, hold.heldAt + 1400) << "the copy waited for the hold to end";
        EXPECT_TRUE(hold.WaitUntilLetGo(5000));
        ExpectOutcome(c.held, seen.back(), true);
        Reset();
    }
}

// A hold that goes on (15 s) ends in the error box within 3 s of the OK, with
// nothing lost and nothing left behind.
TEST_F(HeldCopyTest, LongHoldsEndInTheErrorBoxWithinThreeSeconds)
{
    for (const HeldCase& c : kHeldCases)
    {
        SCOPED_TRACE(c.what);
        std::vector<SeenDialog> seen = CopyWhileHeld(c.held, 15000);
        ASSERT_GE(seen.size(), 2u);
        const SeenDialog& box = seen.back();
        const ULONGLONG ok = seen[seen.size() - 2].answeredAt;
        EXPECT_TRUE(hold.Running()) << "the box came while the file was still held";
        hold.End(); // to read the files
        ExpectOutcome(c.held, box, false);
        EXPECT_LE(box.shownAt, ok + 3000) << "the error box comes within 3 s of the OK";
        std::printf("%s: the error box came %llu ms after the OK\n", c.what, box.shownAt - ok);
        Reset();
    }
}

// Volumes the mount manager does not know (RAM disks, mounted images, drives
// built on Dokan) have no final path, though their files open fine; asked for
// one, Windows fails with one of three errors. Here it fails so for the files
// named gemini.md, for the program's own calls during the click.
DWORD g_finalPathError = 0;
PatchedImport* g_finalPath = nullptr;

DWORD WINAPI NoFinalPathForGeminiMd(HANDLE file, LPWSTR path, DWORD size, DWORD flags)
{
    const auto real = g_finalPath->Original<decltype(&::GetFinalPathNameByHandleW)>();
    wchar_t name[1024];
    const DWORD length = real(file, name, 1024, flags);
    const wchar_t* slash = length > 0 && length < 1024 ? wcsrchr(name, L'\\') : nullptr;
    if (slash != nullptr && _wcsicmp(slash + 1, L"gemini.md") == 0)
    {
        ::SetLastError(g_finalPathError);
        return 0;
    }
    return real(file, path, size, flags);
}

// The file's identity: which file a name shows, whatever its path.
std::pair<DWORD, ULONGLONG> FileIdentity(const std::wstring& path)
{
    HANDLE file =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (file != INVALID_HANDLE_VALUE)
    {
        ::GetFileInformationByHandle(file, &info);
        ::CloseHandle(file);
    }
    return {info.dwVolumeSerialNumber, ((ULONGLONG)info.nFileIndexHigh << 32) | info.nFileIndexLow};
}

// Without a final path a restore still works: a plain gemini.md is replaced by
// its own path, in one step and under its own name; a link gets the bytes in
// the file it links to and stays a link; where the linked file cannot take
// them, the restore fails and leaves link and file whole.
TEST_F(BackupTabTest, RestoreWorksWhereWindowsCannotNameTheFinalPath)
{
    OpenTab();
    const std::wstring dotfiles = Join(scratch, L"dotfiles");
    const std::wstring backup = Join(scratch, L"backup.md");
    const std::string restored = "restored text\n";
    const std::string tooBig(1 << 20, 'x'); // four times the small disk
    enum SetUp
    {
        Plain,
        PlainUpperCase, // as the Gemini CLI names it
        SymbolicLink,
        LinkIntoFullDisk
    };
    struct Case
    {
        SetUp setUp;
        DWORD error;
    };
    std::vector<Case> cases;
    for (DWORD error : {ERROR_INVALID_FUNCTION, ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND})
    {
        cases.push_back({Plain, error});
        cases.push_back({SymbolicLink, error});
    }
    cases.push_back({PlainUpperCase, ERROR_INVALID_FUNCTION});
    if (!SmallDisk().empty())
        cases.push_back({LinkIntoFullDisk, ERROR_INVALID_FUNCTION});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.setUp) + " with error " + std::to_string(c.error));
        RemoveTree(GeminiFolder());
        RemoveTree(dotfiles);
        MakeFolder(GeminiFolder());
        MakeFolder(dotfiles);
        const std::wstring name = c.setUp == PlainUpperCase ? L"GEMINI.md" : L"gemini.md";
        const std::wstring link = Join(GeminiFolder(), name);
        const std::wstring kept =
            c.setUp == LinkIntoFullDisk ? Join(SmallDisk(), L"gemini.md") : Join(dotfiles, L"gemini.md");
        const bool linked = c.setUp == SymbolicLink || c.setUp == LinkIntoFullDisk;
        ASSERT_TRUE(WriteBytes(linked ? kept : link, current));
        if (linked)
        {
            ASSERT_TRUE(MakeSymbolicLink(link, kept));
        }
        ASSERT_TRUE(WriteBytes(backup, c.setUp == LinkIntoFullDisk ? tooBig : restored));
        const auto identityBefore = FileIdentity(link);
        const std::wstring finalPathBefore = FinalPath(link);

        std::vector<SeenDialog> seen;
        {
            PatchedImport noFinalPath("kernel32.dll", "GetFinalPathNameByHandleW",
                                      (const void*)&NoFinalPathForGeminiMd);
            ASSERT_TRUE(noFinalPath.Active());
            g_finalPath = &noFinalPath;
            g_finalPathError = c.error;
            seen = ClickAndAnswer("Restore from Backup", {{DialogAnswer::Choose, backup}, {DialogAnswer::Ok}});
        }
        const bool copied = c.setUp != LinkIntoFullDisk;
        ExpectBox(seen[1], copied ? kRestoreDone : kRestoreFailed, copied);
        EXPECT_EQ(ReadBytesOr(link), copied ? restored : current);
        EXPECT_EQ(FolderEntries(GeminiFolder()), std::vector<std::wstring>{name}) << "its own name, no temporary file";
        if (linked)
        {
            EXPECT_EQ(ReadBytesOr(kept), copied ? restored : current) << "the linked file has the bytes";
            EXPECT_EQ(FinalPath(link), finalPathBefore) << "still a link to it";
            EXPECT_EQ(FolderEntries(c.setUp == LinkIntoFullDisk ? SmallDisk() : dotfiles),
                      std::vector<std::wstring>{L"gemini.md"})
                << "no temporary file";
        }
        else
        {
            EXPECT_NE(FileIdentity(link), identityBefore) << "replaced in one step, not rewritten in place";
            EXPECT_EQ(FinalPath(link), link) << "a plain file, not a link";
            EXPECT_TRUE(FolderEntries(dotfiles).empty());
        }
        RemoveTree(link);
        if (c.setUp == LinkIntoFullDisk)
            RemoveFile(kept);
    }
}

// gemini.md is found under the name it has on disk, ignoring case, for the
// backup's source and the restore's destination alike.
TEST_F(WorkspaceTest, GeminiMdIsFoundUnderTheNameItHasOnDisk)
{
    struct Case
    {
        std::vector<std::wstring> files; // in the .gemini folder
        std::wstring found;
        bool caseSensitive; // the folder holds names that differ only in case
        std::wstring folder = std::wstring();
    };
    const Case cases[] = {
        {{}, L"gemini.md", false}, // a restore creates it
        {{L"gemini.md"}, L"gemini.md", false},
        {{L"GEMINI.md"}, L"GEMINI.md", false},
        {{L"notes.md", L"Gemini.MD", L"zeta.md"}, L"Gemini.MD", false},
        {{L"gemini.md.bak", L"old gemini.md", L"gemini"}, L"gemini.md", false},
        {{}, L"gemini.md", false, L"GEMINI.MD"},            // a folder is not the file
        {{L"GEMINI.md", L"gemini.md"}, L"gemini.md", true}, // the exact name wins
        {{L"gemini.md", L"GEMINI.md"}, L"gemini.md", true},
    };
    const std::wstring spare = Join(scratch, L"spare.md");
    ASSERT_TRUE(WriteBytes(spare, "x"));
    for (const Case& c : cases)
    {
        std::string trace;
        for (const std::wstring& file : c.files)
            trace += WideToUtf8Text(file) + " ";
        SCOPED_TRACE(trace + WideToUtf8Text(c.folder));
        RemoveTree(GeminiFolder());
        MakeFolder(GeminiFolder());
        if (!c.folder.empty())
            MakeFolder(Join(GeminiFolder(), c.folder));
        for (const std::wstring& file : c.files)
        {
            ASSERT_TRUE(c.caseSensitive ? CopyUnderExactName(spare, GeminiFolder(), file)
                                        : WriteBytes(Join(GeminiFolder(), file), "x"));
        }
        ASSERT_EQ(FolderEntries(GeminiFolder()).size(), c.files.size() + (c.folder.empty() ? 0 : 1));
        wchar_t path[MAX_PATH] = L"";
        ASSERT_TRUE(GetGeminiMdPath(path));
        EXPECT_EQ(std::wstring(path), Join(GeminiFolder(), c.found));
    }
}

// ---------------------------------------------------------------------------
// Settings tab, with config.ini beside the test program

class SettingsTabTest : public WorkspaceTest
{
  protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        ResolveConfigPath();
        configPath = g_configPath;
        RemoveTree(configPath);
    }
    void TearDown() override
    {
        RemoveTree(configPath);
        WorkspaceTest::TearDown();
    }
    void OpenTab()
    {
        ui.reset(new UiHarness());
        ASSERT_TRUE(ui->Click("Settings"));
        ui->Frame();
        ASSERT_NE(ui->Find("Save Settings"), nullptr);
    }
    bool Checked() { return (ui->Find("Enable Automatic Backups")->status & ImGuiItemStatusFlags_Checked) != 0; }
    // Clicks Save Settings and returns the box that came within 3 s, answered
    // with OK (found is false when none came).
    SeenDialog Save()
    {
        DialogDriver driver({{DialogAnswer::Ok}}, ::GetCurrentProcessId(), 3000);
        EXPECT_TRUE(ui->Click("Save Settings"));
        std::vector<SeenDialog> seen = driver.Finish();
        EXPECT_EQ(driver.Unexpected(), 0);
        return seen[0];
    }
    // The box a failed save shows, modal to the main window.
    void ExpectSaveFailedBox(const SeenDialog& box)
    {
        ASSERT_TRUE(box.found) << "no error box";
        EXPECT_FALSE(box.isFileDialog);
        EXPECT_EQ(box.text, L"設定の保存に失敗しました。");
        EXPECT_EQ(box.caption, L"エラー");
        EXPECT_TRUE(box.errorIcon);
        EXPECT_FALSE(box.informationIcon);
        EXPECT_EQ(box.owner, g_mainWindow);
        EXPECT_FALSE(box.ownerEnabled) << "the box is modal to the main window";
        EXPECT_TRUE(::IsWindowEnabled(g_mainWindow));
    }

    std::wstring configPath;
    std::unique_ptr<UiHarness> ui;
};

TEST_F(SettingsTabTest, ControlsEditTheSettingsInPlace)
{
    LoadSettings(); // no config.ini: the defaults
    OpenTab();
    ASSERT_NE(ui->Find("Enable Automatic Backups"), nullptr);
    ASSERT_NE(ui->Find("Backup Interval (minutes)"), nullptr);
    EXPECT_FALSE(Checked());
    EXPECT_EQ(g_backupInterval, 60);

    ASSERT_TRUE(ui->Click("Enable Automatic Backups"));
    EXPECT_TRUE(g_autoBackup);
    EXPECT_TRUE(Checked());

    ASSERT_TRUE(ui->Click("+"));
    EXPECT_EQ(g_backupInterval, 61);
    ui->HoldCtrl(true);
    ASSERT_TRUE(ui->Click("+"));
    ui->HoldCtrl(false);
    EXPECT_EQ(g_backupInterval, 161);
    ASSERT_TRUE(ui->Click("-"));
    EXPECT_EQ(g_backupInterval, 160);
    EXPECT_FALSE(Exists(configPath)) << "nothing is written before Save Settings";
}

TEST_F(SettingsTabTest, TypedValuesAreSavedAsTyped)
{
    LoadSettings();
    OpenTab();
    struct Case
    {
        const char* typed;
        int value;
        const char* stored;
    };
    const Case cases[] = {{"0", 0, "BackupInterval=0"},
                          {"-5", -5, "BackupInterval=-5"},
                          {"2147483647", INT_MAX, "BackupInterval=2147483647"}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(ui->Click("Backup Interval (minutes)"));
        ui->Key(ImGuiKey_A, true);
        ui->Type(c.typed);
        ui->Key(ImGuiKey_Enter);
        EXPECT_EQ(g_backupInterval, c.value) << c.typed;
        ASSERT_TRUE(ui->Click("Save Settings"));
        const std::string file = ReadBytesOr(configPath);
        EXPECT_NE(file.find(c.stored), std::string::npos) << file;
        EXPECT_NE(file.find("AutoBackup=0"), std::string::npos) << file;
    }
}

TEST_F(SettingsTabTest, UnsavedChangesAreGoneAfterARestart)
{
    ASSERT_TRUE(WriteBytes(configPath, "[Settings]\r\nAutoBackup=1\r\nBackupInterval=30\r\n"));
    LoadSettings();
    OpenTab();
    EXPECT_TRUE(Checked());
    ASSERT_TRUE(ui->Click("Enable Automatic Backups"));
    ASSERT_TRUE(ui->Click("+"));
    EXPECT_FALSE(g_autoBackup);
    EXPECT_EQ(g_backupInterval, 31);

    LoadSettings(); // what the next run starts with
    EXPECT_TRUE(g_autoBackup);
    EXPECT_EQ(g_backupInterval, 30);

    // Saved, the change outlives the run.
    ASSERT_TRUE(ui->Click("Enable Automatic Backups"));
    ASSERT_TRUE(ui->Click("Save Settings"));
    LoadSettings();
    EXPECT_FALSE(g_autoBackup);
    EXPECT_EQ(g_backupInterval, 30);
}

// A save that fails says so, in a box like the program's others; one that works
// stays silent.
TEST_F(SettingsTabTest, AFailedSaveSaysSo)
{
    LoadSettings();
    OpenTab();
    ASSERT_TRUE(ui->Click("Enable Automatic Backups"));
    const std::string readOnlyBytes = "[Settings]\r\nAutoBackup=0\r\nBackupInterval=30\r\n";
    enum Config
    {
        Folder,   // config.ini is a folder
        ReadOnly, // config.ini is a read-only file
        Writable
    };
    for (Config config : {Folder, ReadOnly, Writable})
    {
        SCOPED_TRACE(config == Folder ? "config.ini is a folder" : config == ReadOnly ? "read-only" : "writable");
        RemoveTree(configPath);
        if (config == Folder)
            MakeFolder(configPath);
        if (config == ReadOnly)
        {
            ASSERT_TRUE(WriteBytes(configPath, readOnlyBytes));
            ASSERT_TRUE(::SetFileAttributesW(configPath.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        const SeenDialog box = Save();
        if (config == Writable)
        {
            EXPECT_FALSE(box.found) << "a save that works shows nothing";
            LoadSettings();
            EXPECT_TRUE(g_autoBackup);
            continue;
        }
        ExpectSaveFailedBox(box);
        if (config == ReadOnly)
        {
            ::SetFileAttributesW(configPath.c_str(), FILE_ATTRIBUTE_NORMAL);
            EXPECT_EQ(ReadBytesOr(configPath), readOnlyBytes) << "the read-only file keeps its bytes";
        }
    }
}

// The profile write as Windows can leave it, where Wine never does: reported
// done, yet having written nothing (a delayed write that failed later, on a
// network drive or a removable disk), or only the first half of the file.
enum class ProfileWrite
{
    Nothing,
    FirstHalf
};
ProfileWrite g_profileWrite = ProfileWrite::Nothing;
PatchedImport* g_profileImport = nullptr;

BOOL WINAPI WriteProfileReportedDone(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file)
{
    const auto real = g_profileImport->Original<decltype(&::WritePrivateProfileStringW)>();
    if (section == nullptr)
        return real(section, key, value, file); // only drops the cached file: nothing to write
    if (g_profileWrite == ProfileWrite::Nothing)
        return TRUE;
    if (!real(section, key, value, file))
        return FALSE;
    HANDLE written = ::CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (written == INVALID_HANDLE_VALUE)
        return FALSE;
    LARGE_INTEGER size = {};
    ::GetFileSizeEx(written, &size);
    size.QuadPart /= 2;
    ::SetFilePointerEx(written, size, nullptr, FILE_BEGIN);
    ::SetEndOfFile(written);
    ::CloseHandle(written);
    return TRUE;
}

// What was written is read back before it replaces config.ini: a write the
// system reported done that wrote nothing, or only part of the file, leaves
// config.ini as it was (or still missing), and the error box says the save
// failed.
TEST_F(SettingsTabTest, AWriteReportedDoneThatDidNotHappenIsNotSaved)
{
    const std::string otherKey = "Key=" + std::string(200, 'k') + "\r\n";
    struct Case
    {
        const char* what;
        std::string before; // "<missing>": no config.ini
        ProfileWrite write;
    };
    const Case cases[] = {
        {"nothing written, no config.ini", "<missing>", ProfileWrite::Nothing},
        {"nothing written, over other values", "[Settings]\r\nAutoBackup=0\r\nBackupInterval=30\r\n",
         ProfileWrite::Nothing},
        // Both settings are whole in the first half: another key is cut.
        {"half written, the settings first",
         "[Settings]\r\nAutoBackup=0\r\nBackupInterval=30\r\n[Other]\r\n" + otherKey, ProfileWrite::FirstHalf},
        {"half written, the settings last", "[Other]\r\n" + otherKey + "[Settings]\r\nAutoBackup=0\r\n",
         ProfileWrite::FirstHalf},
    };
    LoadSettings();
    OpenTab();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RemoveTree(configPath);
        if (c.before != "<missing>")
        {
            ASSERT_TRUE(WriteBytes(configPath, c.before));
        }
        g_autoBackup = true;
        g_backupInterval = 45;
        SeenDialog box;
        {
            PatchedImport profile("kernel32.dll", "WritePrivateProfileStringW", (const void*)&WriteProfileReportedDone);
            ASSERT_TRUE(profile.Active());
            g_profileImport = &profile;
            g_profileWrite = c.write;
            box = Save();
        }
        ExpectSaveFailedBox(box);
        EXPECT_EQ(ReadBytesOr(configPath), c.before);
        for (const std::wstring& name : FolderEntries(ModuleFolder()))
            EXPECT_NE(_wcsnicmp(name.c_str(), L"tsm", 3), 0) << "a file of the save's own is left beside config.ini";
    }
    // The same save, written for real, is saved.
    EXPECT_FALSE(Save().found);
    LoadSettings();
    EXPECT_TRUE(g_autoBackup);
    EXPECT_EQ(g_backupInterval, 45);
}

// ---------------------------------------------------------------------------
// The keyboard, as the library takes it (the real window's keys are in access_test)

// Every control is reached the Windows way: Tab through the shown tab's
// controls, one stop each; arrows within the tab strip and the file list;
// Ctrl+Tab and Ctrl+PageDown through the tabs; Alt and F10 to the menu. The
// focus mark shows once a key moved the focus.
TEST_F(WorkspaceTest, TheKeyboardReachesEveryControl)
{
    MakeFolder(GeminiFolder());
    for (int i = 0; i < 30; i++)
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"file" + std::to_wstring(100 + i) + L".md"),
                               "text of file " + std::to_string(100 + i)));
    const std::string config = WideToUtf8Text(g_configPath);
    g_autoBackup = false;
    g_backupInterval = 60;
    UiHarness ui;
    ui.Frame();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    EXPECT_EQ(FocusedControl(), kFilesTab) << "the window opens with the focus on its first control";
    EXPECT_FALSE(g.NavCursorVisible) << "and shows no focus mark until a key is used";

    struct Step
    {
        const char* keys;
        ImGuiKey key;
        bool ctrl, shift;
        Control focus; // where the focus is afterwards
        int row;       // and on which row, for the file list
        Control tab;   // the tab shown afterwards
    };
    const Step steps[] = {
        {"Tab", ImGuiKey_Tab, false, false, kFileList, 0, kFilesTab},
        {"Tab", ImGuiKey_Tab, false, false, kFileText, -1, kFilesTab},
        {"Tab", ImGuiKey_Tab, false, false, kFilesTab, -1, kFilesTab},
        {"Shift+Tab", ImGuiKey_Tab, false, true, kFileText, -1, kFilesTab},
        {"Shift+Tab", ImGuiKey_Tab, false, true, kFileList, 0, kFilesTab},
        {"Down", ImGuiKey_DownArrow, false, false, kFileList, 1, kFilesTab},
        {"End", ImGuiKey_End, false, false, kFileList, 29, kFilesTab},
        {"Home", ImGuiKey_Home, false, false, kFileList, 0, kFilesTab},
        {"Page Down", ImGuiKey_PageDown, false, false, kFileList, 6, kFilesTab},
        {"Ctrl+Tab", ImGuiKey_Tab, true, false, kManualBackup, -1, kBackupTab},
        {"Tab", ImGuiKey_Tab, false, false, kRestoreBackup, -1, kBackupTab},
        {"Ctrl+Shift+Tab", ImGuiKey_Tab, true, true, kFileList, 6, kFilesTab},
        {"Ctrl+Page Up", ImGuiKey_PageUp, true, false, kAutoBackup, -1, kSettingsTab},
        {"Ctrl+Page Down", ImGuiKey_PageDown, true, false, kFileList, 6, kFilesTab},
        {"Shift+Tab", ImGuiKey_Tab, false, true, kFilesTab, -1, kFilesTab},
        {"Right", ImGuiKey_RightArrow, false, false, kBackupTab, -1, kBackupTab},
        {"Right", ImGuiKey_RightArrow, false, false, kSettingsTab, -1, kSettingsTab},
        {"Right", ImGuiKey_RightArrow, false, false, kSettingsTab, -1, kSettingsTab},
        {"Home", ImGuiKey_Home, false, false, kFilesTab, -1, kFilesTab},
        {"End", ImGuiKey_End, false, false, kSettingsTab, -1, kSettingsTab},
        {"Down", ImGuiKey_DownArrow, false, false, kSettingsTab, -1, kSettingsTab},
        {"Tab", ImGuiKey_Tab, false, false, kAutoBackup, -1, kSettingsTab},
        {"Tab", ImGuiKey_Tab, false, false, kInterval, -1, kSettingsTab},
        {"Tab", ImGuiKey_Tab, false, false, kIntervalDown, -1, kSettingsTab},
        {"Tab", ImGuiKey_Tab, false, false, kIntervalUp, -1, kSettingsTab},
        {"Tab", ImGuiKey_Tab, false, false, kSaveSettings, -1, kSettingsTab},
        {"Tab", ImGuiKey_Tab, false, false, kSettingsTab, -1, kSettingsTab},
        {"F10", ImGuiKey_F10, false, false, kFileMenu, -1, kSettingsTab},
        {"Down", ImGuiKey_DownArrow, false, false, kExitItem, -1, kSettingsTab},
        {"Escape", ImGuiKey_Escape, false, false, kSettingsTab, -1, kSettingsTab},
        {"Alt", ImGuiKey_LeftAlt, false, false, kFileMenu, -1, kSettingsTab},
        {"Alt", ImGuiKey_LeftAlt, false, false, kSettingsTab, -1, kSettingsTab},
        {"F10", ImGuiKey_F10, false, false, kFileMenu, -1, kSettingsTab},
        {"Escape", ImGuiKey_Escape, false, false, kSettingsTab, -1, kSettingsTab},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(std::string("after ") + step.keys);
        ui.Key(step.key, step.ctrl, step.shift);
        ui.Frame();
        EXPECT_EQ(FocusedControl(), step.focus);
        if (step.focus == kFileList)
        {
            EXPECT_EQ(FocusedRow(), step.row);
        }
        EXPECT_EQ(g_shownTab, step.tab);
        EXPECT_TRUE(g.NavCursorVisible) << "the focus is not marked";
        EXPECT_EQ(g.NavWindowingTarget, nullptr) << "the library's window switcher came up";
        EXPECT_EQ(std::string(g_fileContent).find('\t'), std::string::npos) << "Tab typed into the text box";
    }
    EXPECT_EQ(g_selectedFile, 6) << "the keys that move in the list choose the file they move to, the rest none";
    EXPECT_FALSE(g_autoBackup);
    EXPECT_EQ(g_backupInterval, 60);
    EXPECT_FALSE(ui.done);
}

// Tab and Shift+Tab always leave the file list, whatever was typed in it:
// type-ahead takes printable characters only, and the character a Tab key
// also sends (as Windows sends one with it) is none of them.
TEST_F(WorkspaceTest, TabLeavesTheFileListWhateverWasTyped)
{
    MakeFolder(GeminiFolder());
    for (const wchar_t* name : {L"GEMINI.md", L"projects.json", L"notes.txt", L"plans.md", L"settings.json"})
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), name), "text"));
    UiHarness ui;
    ui.Frame();
    ASSERT_TRUE(ui.Click("GEMINI.md"));
    ui.Frame();
    ASSERT_EQ(FocusedControl(), kFileList);
    ui.Type("p");
    ui.Frame();
    ASSERT_EQ(FocusedControl(), kFileList);
    const int typedTo = FocusedRow();
    ASSERT_EQ(towlower(FileName(typedTo)[0]), L'p');
    // A key with the character it sends, as the window procedure hands both over.
    const auto press = [&](ImGuiKey key, wchar_t character, bool shift) {
        ImGuiIO& io = ImGui::GetIO();
        if (shift)
        {
            io.AddKeyEvent(ImGuiMod_Shift, true);
            io.AddKeyEvent(ImGuiKey_LeftShift, true);
            ui.Frame();
        }
        io.AddKeyEvent(key, true);
        io.AddInputCharacterUTF16(character);
        ui.Frame();
        io.AddKeyEvent(key, false);
        ui.Frame();
        if (shift)
        {
            io.AddKeyEvent(ImGuiMod_Shift, false);
            io.AddKeyEvent(ImGuiKey_LeftShift, false);
            ui.Frame();
        }
        ui.Frame();
    };
    press(ImGuiKey_Tab, L'\t', false);
    EXPECT_EQ(FocusedControl(), kFileText) << "Tab stayed in the list, on row " << FocusedRow();
    press(ImGuiKey_Tab, L'\t', true);
    EXPECT_EQ(FocusedControl(), kFileList);
    EXPECT_EQ(FocusedRow(), typedTo) << "Shift+Tab came back to another row";
    ui.Type("p");
    ui.Frame();
    press(ImGuiKey_Tab, L'\t', true);
    EXPECT_EQ(FocusedControl(), kFilesTab) << "Shift+Tab stayed in the list, on row " << FocusedRow();
    press(ImGuiKey_Tab, L'\t', false);
    ASSERT_EQ(FocusedControl(), kFileList);
    const int row = FocusedRow();
    // Other keys that send a character that is not printable move nothing either.
    for (wchar_t character : {L'\b', L'\x1b', L'\x7f', L'\x85'})
    {
        ImGui::GetIO().AddInputCharacterUTF16(character);
        ui.Frame();
        ui.Frame();
        EXPECT_EQ(FocusedRow(), row) << "character " << (int)character;
    }
}

// Enter and Space press what has the focus: a row is chosen, the check box
// toggles, the buttons step the interval; the interval takes digits, and Up
// and Down step it; Enter on Exit ends the program.
TEST_F(WorkspaceTest, EnterAndSpacePressWhatHasTheFocus)
{
    MakeFolder(GeminiFolder());
    for (int i = 0; i < 30; i++)
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"file" + std::to_wstring(100 + i) + L".md"),
                               "text of file " + std::to_string(100 + i)));
    g_autoBackup = false;
    g_backupInterval = 60;
    UiHarness ui;
    ui.Key(ImGuiKey_Tab);
    ui.Key(ImGuiKey_PageDown);
    ui.Frame();
    ASSERT_EQ(FocusedControl(), kFileList);
    const int row = FocusedRow();
    ui.Key(ImGuiKey_Enter);
    EXPECT_EQ(g_selectedFile, row);
    EXPECT_EQ(std::string(g_fileContent), "text of file " + std::to_string(100 + row));
    ui.Key(ImGuiKey_Home);
    ui.Frame();
    ui.Key(ImGuiKey_Space);
    EXPECT_EQ(g_selectedFile, 0);

    ui.Key(ImGuiKey_PageUp, true); // to Settings, on the check box
    ui.Frame();
    ASSERT_EQ(FocusedControl(), kAutoBackup);
    ui.Key(ImGuiKey_Space);
    EXPECT_TRUE(g_autoBackup);
    ui.Key(ImGuiKey_Enter);
    EXPECT_FALSE(g_autoBackup);
    ui.Key(ImGuiKey_Tab);
    ASSERT_EQ(FocusedControl(), kInterval);
    ui.Type("15");
    ui.Frame();
    EXPECT_EQ(g_backupInterval, 15) << "the digits replace the value";
    ui.Key(ImGuiKey_UpArrow);
    ui.Key(ImGuiKey_UpArrow);
    EXPECT_EQ(g_backupInterval, 17);
    ui.Key(ImGuiKey_DownArrow);
    EXPECT_EQ(g_backupInterval, 16);
    EXPECT_EQ(FocusedControl(), kInterval) << "Up and Down step the field rather than leave it";
    ui.Key(ImGuiKey_Tab);
    ui.Key(ImGuiKey_Enter); // -
    EXPECT_EQ(g_backupInterval, 15);
    ui.Key(ImGuiKey_Tab);
    ui.Key(ImGuiKey_Space); // +
    ui.Key(ImGuiKey_Space);
    EXPECT_EQ(g_backupInterval, 17);
    // Reached with the arrows instead of Tab, the field still takes digits.
    ui.Key(ImGuiKey_Tab, false, true);
    ui.Key(ImGuiKey_Tab, false, true);
    ui.Key(ImGuiKey_Escape);
    ui.Key(ImGuiKey_Tab, false, true);
    ui.Key(ImGuiKey_DownArrow);
    ui.Frame();
    ASSERT_EQ(FocusedControl(), kInterval);
    ui.Type("9");
    ui.Frame();
    ui.Frame();
    EXPECT_EQ(g_backupInterval, 9);

    ui.Key(ImGuiKey_LeftAlt);
    ui.Key(ImGuiKey_Enter);
    ui.Frame();
    EXPECT_EQ(FocusedControl(), kExitItem);
    ui.Key(ImGuiKey_Enter);
    EXPECT_TRUE(ui.done);
}

} // namespace
