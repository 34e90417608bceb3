// The real tessmire.exe as a UI Automation client in another process meets it
// (Narrator, NVDA where a window answers natively): the tree of elements, their
// control types, names, automation ids, places in their sets, focus and
// runtime ids, read through the flat API, the part Wine 8 implements.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/debuggee.h"
#include "support/files.h"
#include "support/input.h"
#include "support/uia.h"

using namespace testing_support;

namespace
{

struct Expected
{
    const wchar_t* automationId;
    int controlType;
    const wchar_t* name;
};

std::vector<std::wstring> Ids(const std::vector<UiaElement>& elements)
{
    std::vector<std::wstring> ids;
    for (const UiaElement& element : elements)
        ids.push_back(element.AutomationId());
    return ids;
}

class UiaTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        RemoveTree(GeminiFolder());
        MakeFolder(GeminiFolder());
        scratch = UniqueTempFolder(L"uia");
        exe = Join(scratch, L"tessmire.exe");
        ASSERT_TRUE(::CopyFileW(TessmireExe().c_str(), exe.c_str(), FALSE));
    }
    void TearDown() override
    {
        root = UiaElement();
        RemoveTree(GeminiFolder());
        RemoveTree(scratch);
        ::CoUninitialize();
    }

    void Start()
    {
        app.reset(new Debuggee(exe));
        ASSERT_TRUE(app->Started());
        window = FindProcessWindow(app->Pid(), L"ImGui Example", 20000);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(BringToFront(window));
        WaitForFrames(window, 5);
        root = UiaOfWindow(window);
        ASSERT_TRUE(root) << "no UI Automation node for the window";
    }

    void Exit()
    {
        root = UiaElement();
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(app->WaitForExit(10000));
        EXPECT_EQ(app->ExitCode(), 0u) << app->Crash();
    }

    // The element with the id, waiting up to 3 s for it to be there (a page
    // is drawn a frame or two after its tab is chosen).
    UiaElement Wait(const std::wstring& automationId)
    {
        for (int i = 0; i < 150; i++)
        {
            UiaElement found = root.Find(automationId);
            if (found)
                return found;
            ::Sleep(20);
        }
        return UiaElement();
    }

    // Each expected element below the root: its control type and name.
    void ExpectElements(const std::vector<Expected>& expected)
    {
        for (const Expected& e : expected)
        {
            const UiaElement element = Wait(e.automationId);
            ASSERT_TRUE(element) << Narrow(e.automationId);
            EXPECT_EQ(element.ControlType(), e.controlType) << Narrow(e.automationId);
            EXPECT_EQ(element.Name(), e.name) << Narrow(e.automationId);
            EXPECT_TRUE(element.Flag(UIA_IsEnabledPropertyId)) << Narrow(e.automationId);
        }
    }

    static std::string Narrow(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }

    std::wstring scratch, exe;
    std::unique_ptr<Debuggee> app;
    HWND window = nullptr;
    UiaElement root;
};

// The tree a reader walks: the menu bar, the tab control and the shown page
// under the window, each page's controls in reading order, with what each is,
// its label, its place among the tabs and where the focus is.
TEST_F(UiaTest, EveryControlOfEveryTabIsAnElement)
{
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), "# gemini.md\n"));
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Ids(root.Children()), (std::vector<std::wstring>{L"MenuBar", L"Tabs", L"FilesPage"}));
    ExpectElements({{L"MenuBar", UIA_MenuBarControlTypeId, L"Menu Bar"},
                    {L"FileMenu", UIA_MenuItemControlTypeId, L"File"},
                    {L"Tabs", UIA_TabControlTypeId, L"Tabs"},
                    {L"FilesTab", UIA_TabItemControlTypeId, L"Files"},
                    {L"BackupTab", UIA_TabItemControlTypeId, L"Backup/Sync"},
                    {L"SettingsTab", UIA_TabItemControlTypeId, L"Settings"},
                    {L"FilesPage", UIA_PaneControlTypeId, L"Files"},
                    {L"FileList", UIA_ListControlTypeId, L"Files"},
                    {L"FileText", UIA_DocumentControlTypeId, L"Text"}});
    const UiaElement tabs = root.Find(L"Tabs");
    const std::vector<UiaElement> tabItems = tabs.Children();
    ASSERT_EQ(tabItems.size(), 3u);
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(tabItems[i].Number(UIA_PositionInSetPropertyId), i + 1);
        EXPECT_EQ(tabItems[i].Number(UIA_SizeOfSetPropertyId), 3);
        EXPECT_TRUE(tabItems[i].Flag(UIA_IsKeyboardFocusablePropertyId));
    }
    // The window opens with the focus on its first control.
    EXPECT_TRUE(tabItems[0].Flag(UIA_HasKeyboardFocusPropertyId));
    EXPECT_FALSE(tabItems[1].Flag(UIA_HasKeyboardFocusPropertyId));
    EXPECT_FALSE(root.Find(L"MenuBar").Flag(UIA_IsKeyboardFocusablePropertyId));
    const UiaElement list = root.Find(L"FileList");
    EXPECT_EQ(Ids(list.Children()), std::vector<std::wstring>{L"gemini.md"});
    EXPECT_EQ(list.Children()[0].ControlType(), UIA_ListItemControlTypeId);

    // Every element its own runtime id.
    std::set<std::vector<int>> runtimeIds;
    for (const wchar_t* id : {L"MenuBar", L"FileMenu", L"Tabs", L"FilesTab", L"FilesPage", L"FileList", L"FileText"})
    {
        const std::vector<int> runtimeId = root.Find(id).RuntimeId();
        EXPECT_FALSE(runtimeId.empty()) << Narrow(id);
        EXPECT_TRUE(runtimeIds.insert(runtimeId).second) << Narrow(id);
    }

    // The other pages, reached by the keyboard.
    PressChord({VK_CONTROL, VK_TAB});
    ExpectElements({{L"BackupPage", UIA_PaneControlTypeId, L"Backup/Sync"},
                    {L"ManualBackup", UIA_ButtonControlTypeId, L"Manual Backup"},
                    {L"RestoreBackup", UIA_ButtonControlTypeId, L"Restore from Backup"}});
    EXPECT_EQ(Ids(root.Children()), (std::vector<std::wstring>{L"MenuBar", L"Tabs", L"BackupPage"}));
    EXPECT_TRUE(root.Find(L"BackupTab").Flag(UIA_HasKeyboardFocusPropertyId));
    PressChord({VK_CONTROL, VK_TAB});
    ExpectElements({{L"SettingsPage", UIA_PaneControlTypeId, L"Settings"},
                    {L"AutoBackup", UIA_CheckBoxControlTypeId, L"Enable Automatic Backups"},
                    {L"Interval", UIA_EditControlTypeId, L"Backup Interval (minutes)"},
                    {L"IntervalDown", UIA_ButtonControlTypeId, L"Decrease Backup Interval"},
                    {L"IntervalUp", UIA_ButtonControlTypeId, L"Increase Backup Interval"},
                    {L"SaveSettings", UIA_ButtonControlTypeId, L"Save Settings"}});
    EXPECT_EQ(Ids(root.Find(L"SettingsPage").Children()),
              (std::vector<std::wstring>{L"AutoBackup", L"Interval", L"IntervalDown", L"IntervalUp", L"SaveSettings"}));
    EXPECT_EQ(root.Find(L"IntervalUp").String(UIA_HelpTextPropertyId), L"Increases Backup Interval (minutes) by 1");

    // The menu's item, once File is open.
    PressKey(VK_F10);
    PressKey(VK_RETURN);
    ExpectElements({{L"FileMenuPopup", UIA_MenuControlTypeId, L"File"}, {L"Exit", UIA_MenuItemControlTypeId, L"Exit"}});
    EXPECT_EQ(root.Find(L"Exit").Navigate(NavigateDirection_Parent).AutomationId(), L"FileMenuPopup");
    EXPECT_EQ(root.Find(L"FileMenuPopup").Navigate(NavigateDirection_Parent).AutomationId(), L"FileMenu");
    EXPECT_TRUE(root.Find(L"Exit").Flag(UIA_HasKeyboardFocusPropertyId));
    PressKey(VK_ESCAPE);
    Exit();
}

// A folder of 300 files: 300 list items, each with its name and its place,
// those scrolled out of view too.
TEST_F(UiaTest, AListOfThreeHundredFilesHasThreeHundredItemsEachWithItsPlace)
{
    for (int i = 0; i < 300; i++)
    {
        wchar_t name[32];
        swprintf(name, 32, L"file %03d.md", i);
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), name), "text of file " + std::to_string(i)));
    }
    const std::vector<std::wstring> listed = FolderEntries(GeminiFolder());
    ASSERT_NO_FATAL_FAILURE(Start());
    const UiaElement list = Wait(L"FileList");
    ASSERT_TRUE(list);
    const std::vector<UiaElement> items = list.Children();
    ASSERT_EQ(items.size(), 300u);
    for (int i = 0; i < 300; i++)
    {
        EXPECT_EQ(items[i].Name(), listed[i]);
        EXPECT_EQ(items[i].ControlType(), UIA_ListItemControlTypeId);
        EXPECT_EQ(items[i].Number(UIA_PositionInSetPropertyId), i + 1);
        EXPECT_EQ(items[i].Number(UIA_SizeOfSetPropertyId), 300);
    }
    // "250 of 300", the way a reader says it, and scrolled out of view.
    EXPECT_EQ(items[249].Number(UIA_PositionInSetPropertyId), 250);
    EXPECT_TRUE(items[249].Flag(UIA_IsOffscreenPropertyId));
    EXPECT_FALSE(items[0].Flag(UIA_IsOffscreenPropertyId));
    EXPECT_EQ(items[249].Navigate(NavigateDirection_Parent).AutomationId(), L"FileList");
    EXPECT_EQ(items[299].Navigate(NavigateDirection_NextSibling).AutomationId(), L"");
    EXPECT_EQ(list.Navigate(NavigateDirection_LastChild).Name(), listed[299]);
    Exit();
}

} // namespace
