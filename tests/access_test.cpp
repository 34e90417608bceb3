// The real tessmire.exe as a screen reader and a keyboard-only user meet it:
// everything read from this other process through Microsoft Active
// Accessibility, events heard out of context, keys pressed for real. Where
// things are drawn comes from the same workspace laid out here.
#include <algorithm>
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

HWND g_mainWindow = nullptr; // the in-process layout opens no dialogs

using namespace testing_support;

namespace
{

const char kFont[] = "C:\\Windows\\Fonts\\meiryo.ttc";

// The events a screen reader follows, from EVENT_OBJECT_REORDER to EVENT_OBJECT_VALUECHANGE.
const DWORD kFirstEvent = EVENT_OBJECT_REORDER;
const DWORD kLastEvent = EVENT_OBJECT_VALUECHANGE;

std::string Describe(const AccElement& element)
{
    return "\"" + Narrow(element.Name()) + "\" role " + std::to_string(element.Role()) + " state " +
           std::to_string(element.State());
}

std::vector<std::wstring> Names(const std::vector<AccElement>& elements)
{
    std::vector<std::wstring> names;
    for (const AccElement& element : elements)
        names.push_back(element.Name());
    return names;
}

std::vector<long> Roles(const std::vector<AccElement>& elements)
{
    std::vector<long> roles;
    for (const AccElement& element : elements)
        roles.push_back(element.Role());
    return roles;
}

class AccessTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        RemoveTree(GeminiFolder());
        MakeFolder(GeminiFolder());
        scratch = UniqueTempFolder(L"access");
        exe = Join(scratch, L"tessmire.exe");
        backups = Join(scratch, L"backups");
        MakeFolder(backups);
        ASSERT_TRUE(::CopyFileW(TessmireExe().c_str(), exe.c_str(), FALSE));
    }
    void TearDown() override
    {
        layout.reset();
        RemoveTree(GeminiFolder());
        RemoveTree(scratch);
        ::CoUninitialize();
    }

    void WriteFiles(const std::vector<std::pair<std::wstring, std::string>>& files)
    {
        for (const auto& file : files)
            ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), file.first), file.second));
    }

    // Starts the program and waits for its window, in front; lays out the same
    // workspace here to know where things are drawn; gets its client object.
    void Start()
    {
        app.reset(new Debuggee(exe));
        ASSERT_TRUE(app->Started());
        window = FindProcessWindow(app->Pid(), L"ImGui Example", 20000);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(BringToFront(window));
        WaitForFrames(window, 5);
        RECT client;
        ::GetClientRect(window, &client);
        layout.reset(new UiHarness(ImVec2((float)client.right, (float)client.bottom), kFont));
        root = ClientOf(window);
        ASSERT_TRUE(root) << "no accessible object for the client area";
    }

    void Exit()
    {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(app->WaitForExit(10000));
        EXPECT_EQ(app->ExitCode(), 0u) << app->Crash();
    }

    // The element's screen rectangle against where the layout here draws the
    // labelled item, in the same window: the same to a pixel or two.
    void ExpectDrawnAt(const AccElement& element, const std::string& label)
    {
        const ProbedItem* item = layout->Find(label);
        ASSERT_NE(item, nullptr) << label;
        POINT origin = {0, 0};
        ::ClientToScreen(window, &origin);
        const RECT at = element.Location();
        EXPECT_NEAR(at.left, origin.x + (double)item->rect.Min.x, 2.0) << label;
        EXPECT_NEAR(at.top, origin.y + (double)item->rect.Min.y, 2.0) << label;
        EXPECT_NEAR(at.right, origin.x + (double)item->rect.Max.x, 2.0) << label;
        EXPECT_NEAR(at.bottom, origin.y + (double)item->rect.Max.y, 2.0) << label;
    }

    // The page the program shows, as the third child of the client area.
    AccElement Page()
    {
        const std::vector<AccElement> children = root.Children();
        return children.size() == 3 ? children[2] : AccElement();
    }

    // What has the focus, waiting up to 3 s for it to be the named element.
    AccElement FocusOn(const std::wstring& name, long role)
    {
        AccElement focused;
        for (int i = 0; i < 150; i++)
        {
            focused = root.Focus();
            if (focused && focused.Name() == name && focused.Role() == role)
                break;
            ::Sleep(20);
        }
        return focused;
    }

    void Key(WORD key)
    {
        PressKey(key);
        WaitForFrames(window, 3);
    }
    void Chord(std::initializer_list<WORD> keys)
    {
        PressChord(keys);
        WaitForFrames(window, 3);
    }

    std::wstring scratch, exe, backups;
    std::unique_ptr<Debuggee> app;
    HWND window = nullptr;
    std::unique_ptr<UiHarness> layout;
    AccElement root;
};

// What a screen reader finds on each tab: every control, named by its label,
// with its role, its state and where it is drawn.
TEST_F(AccessTest, EveryControlOfEveryTabIsThere)
{
    WriteFiles({{L"gemini.md", "# notes\r\n"}, {L"settings.json", "{}"}, {L"メモ.txt", "メモ"}});
    ASSERT_NO_FATAL_FAILURE(Start());
    WinEventListener events(app->Pid(), kFirstEvent, kLastEvent);

    EXPECT_EQ(root.Name(), L"Tessmire");
    EXPECT_EQ(root.Role(), ROLE_SYSTEM_CLIENT);
    const std::vector<AccElement> top = root.Children();
    ASSERT_EQ(Roles(top), (std::vector<long>{ROLE_SYSTEM_MENUBAR, ROLE_SYSTEM_PAGETABLIST, ROLE_SYSTEM_PROPERTYPAGE}));

    const std::vector<AccElement> menus = top[0].Children();
    ASSERT_EQ(Names(menus), std::vector<std::wstring>{L"File"});
    EXPECT_EQ(menus[0].Role(), ROLE_SYSTEM_MENUITEM);
    EXPECT_EQ(menus[0].State() & (STATE_SYSTEM_HASPOPUP | STATE_SYSTEM_COLLAPSED),
              STATE_SYSTEM_HASPOPUP | STATE_SYSTEM_COLLAPSED);
    ExpectDrawnAt(menus[0], "File");

    const std::vector<AccElement> tabs = top[1].Children();
    ASSERT_EQ(Names(tabs), (std::vector<std::wstring>{L"Files", L"Backup/Sync", L"Settings"}));
    for (size_t i = 0; i < tabs.size(); i++)
    {
        EXPECT_EQ(tabs[i].Role(), ROLE_SYSTEM_PAGETAB);
        EXPECT_EQ(tabs[i].State() & (STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSABLE),
                  STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE | (i == 0 ? STATE_SYSTEM_SELECTED : 0))
            << Describe(tabs[i]);
        EXPECT_EQ(tabs[i].DefaultAction(), L"Switch");
        ExpectDrawnAt(tabs[i], Narrow(tabs[i].Name()));
    }

    // Files: the list holds every file as the folder lists them, and the text box.
    AccElement page = Page();
    EXPECT_EQ(page.Name(), L"Files");
    const std::vector<AccElement> files = page.Children();
    ASSERT_EQ(Roles(files), (std::vector<long>{ROLE_SYSTEM_LIST, ROLE_SYSTEM_TEXT}));
    const std::vector<AccElement> rows = files[0].Children();
    EXPECT_EQ(Names(rows), FolderEntries(GeminiFolder()));
    for (const AccElement& row : rows)
    {
        EXPECT_EQ(row.Role(), ROLE_SYSTEM_LISTITEM);
        EXPECT_EQ(row.State() & (STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_SELECTED | STATE_SYSTEM_OFFSCREEN),
                  STATE_SYSTEM_SELECTABLE)
            << Describe(row);
        ExpectDrawnAt(row, Narrow(row.Name()));
    }
    EXPECT_EQ(files[1].Value(), L"");

    // Backup/Sync, shown by its tab's default action.
    ASSERT_EQ(tabs[1].DoDefaultAction(), S_OK);
    EXPECT_TRUE(
        events.WaitFor([](const WinEventListener::Heard& heard) { return heard.event == EVENT_OBJECT_REORDER; }, 3000))
        << "the page's content changed without a word";
    EXPECT_TRUE(events.WaitFor(
        [](const WinEventListener::Heard& heard) {
            return heard.event == EVENT_OBJECT_SELECTION && heard.name == L"Backup/Sync" &&
                   heard.role == ROLE_SYSTEM_PAGETAB;
        },
        3000));
    layout->Click("Backup/Sync");
    layout->Frame();
    page = Page();
    EXPECT_EQ(page.Name(), L"Backup/Sync");
    EXPECT_TRUE(tabs[1].State() & STATE_SYSTEM_SELECTED);
    EXPECT_FALSE(tabs[0].State() & STATE_SYSTEM_SELECTED);
    const std::vector<AccElement> buttons = page.Children();
    ASSERT_EQ(Names(buttons), (std::vector<std::wstring>{L"Manual Backup", L"Restore from Backup"}));
    for (const AccElement& button : buttons)
    {
        EXPECT_EQ(button.Role(), ROLE_SYSTEM_PUSHBUTTON);
        EXPECT_EQ(button.DefaultAction(), L"Press");
        ExpectDrawnAt(button, Narrow(button.Name()));
    }

    // Settings.
    ASSERT_EQ(tabs[2].DoDefaultAction(), S_OK);
    layout->Click("Settings");
    layout->Frame();
    for (int i = 0; i < 100 && Page().Name() != L"Settings"; i++)
        ::Sleep(20);
    page = Page();
    const std::vector<AccElement> settings = page.Children();
    ASSERT_EQ(Names(settings), (std::vector<std::wstring>{L"Enable Automatic Backups", L"Backup Interval (minutes)",
                                                          L"-", L"+", L"Save Settings"}));
    EXPECT_EQ(Roles(settings), (std::vector<long>{ROLE_SYSTEM_CHECKBUTTON, ROLE_SYSTEM_TEXT, ROLE_SYSTEM_PUSHBUTTON,
                                                  ROLE_SYSTEM_PUSHBUTTON, ROLE_SYSTEM_PUSHBUTTON}));
    EXPECT_FALSE(settings[0].State() & STATE_SYSTEM_CHECKED);
    EXPECT_EQ(settings[1].Value(), L"60");
    ExpectDrawnAt(settings[0], "Enable Automatic Backups");
    ExpectDrawnAt(settings[2], "-");
    ExpectDrawnAt(settings[3], "+");
    ExpectDrawnAt(settings[4], "Save Settings");
    for (const AccElement& control : settings)
        EXPECT_TRUE(control.State() & STATE_SYSTEM_FOCUSABLE) << Describe(control);
    Exit();
}

} // namespace
