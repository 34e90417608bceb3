// The real tessmire.exe as a screen reader and a keyboard-only user meet it:
// everything read from this other process through Microsoft Active
// Accessibility, events heard out of context, keys pressed for real. Where
// things are drawn comes from the same workspace laid out here.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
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
    // The shown page, once it is the named one (waiting up to 3 s).
    AccElement WaitForPage(const std::wstring& name)
    {
        for (int i = 0; i < 150 && Page().Name() != name; i++)
            ::Sleep(20);
        return Page();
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

    // Within 3 s, config.ini beside the program holds the two settings.
    void ExpectSaved(bool autoBackup, int interval)
    {
        const std::wstring config = Join(scratch, L"config.ini");
        auto saved = [&] {
            return ::GetPrivateProfileIntW(L"Settings", L"AutoBackup", -1, config.c_str()) == (autoBackup ? 1u : 0u) &&
                   (int)::GetPrivateProfileIntW(L"Settings", L"BackupInterval", -1, config.c_str()) == interval;
        };
        for (int i = 0; i < 150 && !saved(); i++)
            ::Sleep(20);
        EXPECT_TRUE(saved()) << "config.ini: " << ReadBytesOr(config);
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

    // Where the mouse would point, what comes next, what is selected.
    auto At = [](const AccElement& container, const AccElement& element) {
        const RECT r = element.Location();
        VARIANT at;
        at.vt = VT_EMPTY;
        container.Object()->accHitTest((r.left + r.right) / 2, (r.top + r.bottom) / 2, &at);
        return ElementFrom(container.Object(), at).Name();
    };
    EXPECT_EQ(At(root, top[1]), L"Tabs");
    EXPECT_EQ(At(top[1], tabs[2]), L"Settings");
    EXPECT_EQ(At(files[0], rows[1]), rows[1].Name());
    EXPECT_EQ(At(page, files[1]), files[1].Name());
    auto Navigate = [](const AccElement& from, long direction) {
        VARIANT to;
        to.vt = VT_EMPTY;
        from.Object()->accNavigate(direction, from.Id(), &to);
        return ElementFrom(from.Object(), to);
    };
    EXPECT_EQ(Navigate(root, NAVDIR_FIRSTCHILD).Role(), ROLE_SYSTEM_MENUBAR);
    EXPECT_EQ(Navigate(root, NAVDIR_LASTCHILD).Name(), L"Files");
    EXPECT_EQ(Navigate(top[0], NAVDIR_NEXT).Role(), ROLE_SYSTEM_PAGETABLIST);
    EXPECT_EQ(Navigate(tabs[0], NAVDIR_NEXT).Name(), L"Backup/Sync");
    EXPECT_EQ(Navigate(tabs[0], NAVDIR_PREVIOUS).Name(), L"") << "nothing before the first tab";
    EXPECT_EQ(Navigate(rows[0], NAVDIR_DOWN).Name(), rows[1].Name());
    EXPECT_EQ(Navigate(files[0], NAVDIR_LASTCHILD).Name(), rows.back().Name());
    VARIANT selected;
    selected.vt = VT_EMPTY;
    EXPECT_EQ(top[1].Object()->get_accSelection(&selected), S_OK);
    EXPECT_EQ(selected.vt, VT_I4);
    EXPECT_EQ(AccElement(top[1].Object(), selected.lVal).Name(), L"Files");
    EXPECT_EQ(files[0].Object()->get_accSelection(&selected), S_FALSE) << "no file chosen yet";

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
    // (− and + are named by what they do.)
    ASSERT_EQ(Names(settings),
              (std::vector<std::wstring>{L"Enable Automatic Backups", L"Backup Interval (minutes)",
                                         L"Decrease Backup Interval", L"Increase Backup Interval", L"Save Settings"}));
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

// A screen reader's press does what a click does, and returns at once: the
// save dialog it opens never holds the reader.
TEST_F(AccessTest, DefaultActionsDoWhatClicksDo)
{
    const std::string notes = "# notes\r\n";
    WriteFiles({{L"gemini.md", notes}, {L"settings.json", "{\"theme\": \"dark\"}"}});
    ASSERT_NO_FATAL_FAILURE(Start());
    WinEventListener events(app->Pid(), kFirstEvent, kLastEvent);

    // Choosing a row shows its text, and says so.
    AccElement page = Page();
    const AccElement list = page.Children()[0], text = page.Children()[1];
    const AccElement row = list.Find(L"settings.json", ROLE_SYSTEM_LISTITEM);
    ASSERT_TRUE(row);
    EXPECT_EQ(row.DefaultAction(), L"Open");
    ASSERT_EQ(row.DoDefaultAction(), S_OK);
    for (int i = 0; i < 150 && text.Value() != L"{\"theme\": \"dark\"}"; i++)
        ::Sleep(20);
    EXPECT_EQ(text.Value(), L"{\"theme\": \"dark\"}");
    EXPECT_EQ(text.Name(), L"settings.json") << "the text box is named after the file it shows";
    EXPECT_TRUE(row.State() & STATE_SYSTEM_SELECTED);
    EXPECT_TRUE(events.WaitFor(
        [](const WinEventListener::Heard& heard) {
            return heard.event == EVENT_OBJECT_SELECTION && heard.name == L"settings.json" &&
                   heard.role == ROLE_SYSTEM_LISTITEM && (heard.state & STATE_SYSTEM_SELECTED);
        },
        3000));
    EXPECT_TRUE(events.WaitFor(
        [](const WinEventListener::Heard& heard) {
            return heard.event == EVENT_OBJECT_VALUECHANGE && heard.role == ROLE_SYSTEM_TEXT &&
                   heard.value == L"{\"theme\": \"dark\"}";
        },
        3000));

    // Settings: the check box, the interval's buttons, Save Settings.
    const std::vector<AccElement> tabs = root.Children()[1].Children();
    ASSERT_EQ(tabs[2].DoDefaultAction(), S_OK);
    WaitForPage(L"Settings");
    const std::vector<AccElement> settings = Page().Children();
    ASSERT_EQ(settings.size(), 5u);
    EXPECT_EQ(settings[0].DefaultAction(), L"Check");
    ASSERT_EQ(settings[0].DoDefaultAction(), S_OK);
    EXPECT_TRUE(events.WaitFor(
        [](const WinEventListener::Heard& heard) {
            return heard.event == EVENT_OBJECT_STATECHANGE && heard.name == L"Enable Automatic Backups" &&
                   (heard.state & STATE_SYSTEM_CHECKED);
        },
        3000));
    EXPECT_TRUE(settings[0].State() & STATE_SYSTEM_CHECKED);
    EXPECT_EQ(settings[0].DefaultAction(), L"Uncheck");
    ASSERT_EQ(settings[3].DoDefaultAction(), S_OK); // +
    EXPECT_TRUE(events.WaitFor(
        [](const WinEventListener::Heard& heard) {
            return heard.event == EVENT_OBJECT_VALUECHANGE && heard.name == L"Backup Interval (minutes)" &&
                   heard.value == L"61";
        },
        3000));
    ASSERT_EQ(settings[2].DoDefaultAction(), S_OK); // -
    ASSERT_EQ(settings[2].DoDefaultAction(), S_OK);
    for (int i = 0; i < 150 && settings[1].Value() != L"59"; i++)
        ::Sleep(20);
    EXPECT_EQ(settings[1].Value(), L"59");
    ASSERT_EQ(settings[4].DoDefaultAction(), S_OK);
    ExpectSaved(true, 59);

    // Manual Backup: the call returns before the save dialog is even up.
    ASSERT_EQ(tabs[1].DoDefaultAction(), S_OK);
    WaitForPage(L"Backup/Sync");
    const std::wstring backup = Join(backups, L"read aloud.md");
    {
        // The dialog is answered a second after it comes up.
        DialogDriver driver({{DialogAnswer::Choose, backup, [] { ::Sleep(1000); }}, {DialogAnswer::Ok}}, app->Pid());
        ASSERT_EQ(Page().Children()[0].DoDefaultAction(), S_OK);
        const ULONGLONG returnedAt = ::GetTickCount64();
        const std::vector<SeenDialog> seen = driver.Finish();
        ASSERT_EQ(seen.size(), 2u);
        ASSERT_TRUE(seen[0].found) << "no save dialog";
        EXPECT_TRUE(seen[0].isFileDialog);
        EXPECT_LT(returnedAt, seen[0].answeredAt) << "the press held the screen reader until the dialog was answered";
        EXPECT_EQ(seen[1].text, L"バックアップが完了しました！");
    }
    EXPECT_EQ(ReadBytesOr(backup), notes);

    // File opens its menu; Exit ends the program.
    const AccElement file = root.Children()[0].Children()[0];
    ASSERT_EQ(file.DoDefaultAction(), S_OK);
    AccElement exit;
    for (int i = 0; i < 150 && !exit; i++)
    {
        ::Sleep(20);
        exit = file.Find(L"Exit", ROLE_SYSTEM_MENUITEM);
    }
    ASSERT_TRUE(exit) << "no Exit in the open File menu";
    EXPECT_TRUE(file.State() & STATE_SYSTEM_EXPANDED);
    EXPECT_GE(exit.Location().top, file.Location().bottom) << "Exit is drawn below File";
    ASSERT_EQ(exit.DoDefaultAction(), S_OK);
    ASSERT_TRUE(app->WaitForExit(10000)) << "Exit did not end the program";
    EXPECT_EQ(app->ExitCode(), 0u) << app->Crash();
}

// Someone who uses only the keyboard, with a screen reader following the
// focus: every task, from reading a file to leaving, by real keys, each focus
// move heard as an event naming the control.
TEST_F(AccessTest, TheKeyboardAloneDoesEverything)
{
    WriteFiles({{L"gemini.md", "# notes\r\n"}, {L"settings.json", "{}"}, {L"notes.txt", "more notes"}});
    const std::vector<std::wstring> listed = FolderEntries(GeminiFolder());
    ASSERT_NO_FATAL_FAILURE(Start());
    WinEventListener events(app->Pid(), kFirstEvent, kLastEvent);

    // Each key, then where the focus is: the event heard and what the client says.
    auto Expect = [&](const char* keys, const std::wstring& name, long role) {
        SCOPED_TRACE(keys);
        EXPECT_TRUE(events.WaitFor(
            [&](const WinEventListener::Heard& heard) {
                return heard.event == EVENT_OBJECT_FOCUS && heard.name == name && heard.role == role &&
                       (heard.state & STATE_SYSTEM_FOCUSED);
            },
            3000))
            << "no focus event for \"" << Narrow(name) << "\"";
        const AccElement focused = FocusOn(name, role);
        EXPECT_EQ(focused.Name(), name) << Describe(focused);
        EXPECT_EQ(focused.Role(), role);
        events.Clear();
    };

    EXPECT_EQ(FocusOn(L"Files", ROLE_SYSTEM_PAGETAB).Name(), L"Files") << "the window opens on its first control";
    Key(VK_TAB);
    Expect("Tab", listed[0], ROLE_SYSTEM_LISTITEM);
    Key(VK_TAB);
    Expect("Tab", L"Text", ROLE_SYSTEM_TEXT);
    Key(VK_TAB);
    Expect("Tab", L"Files", ROLE_SYSTEM_PAGETAB);
    Chord({VK_SHIFT, VK_TAB});
    Expect("Shift+Tab", L"Text", ROLE_SYSTEM_TEXT);
    Chord({VK_SHIFT, VK_TAB});
    Expect("Shift+Tab", listed[0], ROLE_SYSTEM_LISTITEM);
    Key(VK_DOWN);
    Expect("Down", listed[1], ROLE_SYSTEM_LISTITEM);
    Key(VK_RETURN);
    const AccElement text = Page().Children()[1];
    for (int i = 0; i < 150 && text.Name() != listed[1]; i++)
        ::Sleep(20);
    EXPECT_EQ(text.Name(), listed[1]) << "Enter chose the row";
    EXPECT_EQ(Narrow(text.Value()), ReadBytesOr(Join(GeminiFolder(), listed[1])));
    Key(VK_TAB);
    Expect("Tab", listed[1], ROLE_SYSTEM_TEXT);
    Key(VK_TAB); // out of the text box, typing nothing into it
    Expect("Tab", L"Files", ROLE_SYSTEM_PAGETAB);
    EXPECT_EQ(Narrow(text.Value()), ReadBytesOr(Join(GeminiFolder(), listed[1])));

    // Backup/Sync: a backup by keys; the focus comes back to the button once
    // the dialogs have closed.
    Chord({VK_CONTROL, VK_TAB});
    Expect("Ctrl+Tab", L"Backup/Sync", ROLE_SYSTEM_PAGETAB);
    EXPECT_EQ(Page().Name(), L"Backup/Sync");
    Key(VK_TAB);
    Expect("Tab", L"Manual Backup", ROLE_SYSTEM_PUSHBUTTON);
    // Marked: the button's surroundings, with the focus on it and then away from it.
    const ProbedItem* button = nullptr;
    layout->Click("Backup/Sync");
    layout->Frame();
    button = layout->Find("Manual Backup");
    ASSERT_NE(button, nullptr);
    const RECT around = {(LONG)button->rect.Min.x - 4, (LONG)button->rect.Min.y - 4, (LONG)button->rect.Max.x + 4,
                         (LONG)button->rect.Max.y + 4};
    const std::vector<DWORD> marked = CaptureClient(window, around);
    const std::wstring backup = Join(backups, L"by keys.md");
    {
        DialogDriver driver({{DialogAnswer::Choose, backup}, {DialogAnswer::Ok}}, app->Pid());
        Key(VK_SPACE);
        EXPECT_EQ(driver.Finish().size(), 2u);
    }
    EXPECT_EQ(ReadBytesOr(backup), "# notes\r\n");
    Expect("the dialogs closed", L"Manual Backup", ROLE_SYSTEM_PUSHBUTTON);
    Key(VK_TAB);
    Expect("Tab", L"Restore from Backup", ROLE_SYSTEM_PUSHBUTTON);
    ::Sleep(300);
    EXPECT_NE(CaptureClient(window, around), marked) << "the focus mark did not show on the button";

    // Settings: check, type, step, save.
    Chord({VK_CONTROL, VK_NEXT});
    Expect("Ctrl+Page Down", L"Enable Automatic Backups", ROLE_SYSTEM_CHECKBUTTON);
    Key(VK_SPACE);
    EXPECT_TRUE(events.WaitFor(
        [](const WinEventListener::Heard& heard) {
            return heard.event == EVENT_OBJECT_STATECHANGE && (heard.state & STATE_SYSTEM_CHECKED);
        },
        3000))
        << "Space did not check the box";
    Key(VK_TAB);
    Expect("Tab", L"Backup Interval (minutes)", ROLE_SYSTEM_TEXT);
    Key('1');
    Key('5');
    Key(VK_UP);
    const AccElement interval = Page().Children()[1];
    for (int i = 0; i < 150 && interval.Value() != L"16"; i++)
        ::Sleep(20);
    EXPECT_EQ(interval.Value(), L"16") << "typed 15, then Up";
    Key(VK_TAB);
    Expect("Tab", L"Decrease Backup Interval", ROLE_SYSTEM_PUSHBUTTON);
    Key(VK_RETURN);
    Key(VK_TAB);
    Expect("Tab", L"Increase Backup Interval", ROLE_SYSTEM_PUSHBUTTON);
    Key(VK_TAB);
    Expect("Tab", L"Save Settings", ROLE_SYSTEM_PUSHBUTTON);
    Key(VK_RETURN);
    ExpectSaved(true, 15);

    // The menu: Alt, Down, Escape; then F10, Enter, Enter leaves the program.
    Key(VK_MENU);
    Expect("Alt", L"File", ROLE_SYSTEM_MENUITEM);
    Key(VK_DOWN);
    Expect("Down", L"Exit", ROLE_SYSTEM_MENUITEM);
    Key(VK_ESCAPE);
    Expect("Escape", L"Save Settings", ROLE_SYSTEM_PUSHBUTTON);
    Key(VK_F10);
    Expect("F10", L"File", ROLE_SYSTEM_MENUITEM);
    Key(VK_RETURN);
    Expect("Enter", L"Exit", ROLE_SYSTEM_MENUITEM);
    PressKey(VK_RETURN);
    ASSERT_TRUE(app->WaitForExit(10000)) << "Enter on Exit did not end the program";
    EXPECT_EQ(app->ExitCode(), 0u) << app->Crash();
}

// A long list: an item for every file, those out of view marked so and
// placed below the list, and choosing one of them works all the same.
TEST_F(AccessTest, AListOfThreeHundredFilesHasThreeHundredItems)
{
    for (int i = 0; i < 300; i++)
    {
        wchar_t name[32];
        swprintf(name, 32, L"file %03d.md", i);
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), name), "text of file " + std::to_string(i)));
    }
    const std::vector<std::wstring> listed = FolderEntries(GeminiFolder());
    ASSERT_NO_FATAL_FAILURE(Start());
    const AccElement list = Page().Children()[0], text = Page().Children()[1];
    const std::vector<AccElement> rows = list.Children();
    ASSERT_EQ(rows.size(), 300u);
    EXPECT_EQ(Names(rows), listed);
    const RECT shown = list.Location();
    int inView = 0;
    for (const AccElement& row : rows)
    {
        const RECT at = row.Location();
        const bool offscreen = (row.State() & STATE_SYSTEM_OFFSCREEN) != 0;
        EXPECT_EQ(offscreen, at.top >= shown.bottom) << Narrow(row.Name());
        inView += offscreen ? 0 : 1;
    }
    EXPECT_GT(inView, 3);
    EXPECT_LT(inView, 20);

    const AccElement last = rows.back();
    ASSERT_TRUE(last.State() & STATE_SYSTEM_OFFSCREEN);
    ASSERT_EQ(last.DoDefaultAction(), S_OK);
    for (int i = 0; i < 150 && text.Name() != listed.back(); i++)
        ::Sleep(20);
    EXPECT_EQ(Narrow(text.Value()), ReadBytesOr(Join(GeminiFolder(), listed.back())));
    EXPECT_TRUE(last.State() & STATE_SYSTEM_SELECTED);
    Exit();
}

// Calls a screen reader should not make get error codes, never a crash: child
// ids that name nothing (now or any more), wrong kinds of id, an object whose
// page is no longer shown; and once the program is gone, every call fails.
TEST_F(AccessTest, BadCallsGetErrorCodes)
{
    WriteFiles({{L"gemini.md", "# notes\r\n"}, {L"settings.json", "{}"}, {L"notes.txt", "more notes"}});
    ASSERT_NO_FATAL_FAILURE(Start());
    const AccElement page = Page();
    const AccElement list = page.Children()[0];
    const AccElement file = root.Children()[0].Children()[0];
    auto Name = [](const AccElement& element, VARIANT id) {
        BSTR name = nullptr;
        const HRESULT result = element.Object()->get_accName(id, &name);
        ::SysFreeString(name);
        return result;
    };
    auto Id = [](VARTYPE type, LONG value) {
        VARIANT id;
        id.vt = type;
        id.lVal = value;
        return id;
    };
    struct Case
    {
        const char* what;
        AccElement element;
        VARIANT id;
    };
    const Case cases[] = {
        {"a child id past the client's children", root, Id(VT_I4, 4)},
        {"a negative child id", root, Id(VT_I4, -7)},
        {"an empty variant", root, Id(VT_EMPTY, 0)},
        {"a string for a child id", list, Id(VT_BOOL, 1)},
        {"a row past the last file", list, Id(VT_I4, 4)},
        {"Exit while the menu is closed", file, Id(VT_I4, 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Name(c.element, c.id), E_INVALIDARG);
        VARIANT role;
        role.vt = VT_EMPTY;
        EXPECT_EQ(c.element.Object()->get_accRole(c.id, &role), E_INVALIDARG);
        long x, y, w, h;
        EXPECT_EQ(c.element.Object()->accLocation(&x, &y, &w, &h, c.id), E_INVALIDARG);
        EXPECT_EQ(c.element.Object()->accDoDefaultAction(c.id), E_INVALIDARG);
    }
    VARIANT end;
    end.vt = VT_EMPTY;
    EXPECT_EQ(root.Object()->accNavigate(0x7777, Id(VT_I4, CHILDID_SELF), &end), E_INVALIDARG);
    EXPECT_EQ(page.Object()->accDoDefaultAction(Id(VT_I4, CHILDID_SELF)), DISP_E_MEMBERNOTFOUND)
        << "a page has nothing to press";

    // The Files page, held while another is shown: its child ids name nothing now.
    const std::vector<AccElement> tabs = root.Children()[1].Children();
    ASSERT_EQ(tabs[2].DoDefaultAction(), S_OK);
    WaitForPage(L"Settings");
    EXPECT_EQ(Name(page, Id(VT_I4, CHILDID_SELF)), E_INVALIDARG);
    EXPECT_EQ(Name(list, Id(VT_I4, 1)), E_INVALIDARG);
    long count = -1;
    EXPECT_EQ(list.Object()->get_accChildCount(&count), E_INVALIDARG);

    // Gone: the program ends, and what the reader still holds answers with an error.
    Exit();
    EXPECT_TRUE(FAILED(Name(root, Id(VT_I4, CHILDID_SELF))));
    EXPECT_TRUE(FAILED(Name(tabs[0], tabs[0].Id())));
    EXPECT_TRUE(FAILED(root.Object()->get_accChildCount(&count)));
}

// The accessible object a screen reader finds at the centre of the element,
// as AccessibleObjectFromPoint finds it.
AccElement ElementAtCentreOf(const AccElement& element)
{
    const RECT r = element.Location();
    const POINT centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    IAccessible* object = nullptr;
    VARIANT child;
    child.vt = VT_EMPTY;
    if (FAILED(::AccessibleObjectFromPoint(centre, &object, &child)) || object == nullptr)
        return AccElement();
    AccElement found(object, child.vt == VT_I4 ? child.lVal : CHILDID_SELF);
    object->Release();
    return found;
}

// Whether the window's thread is in a menu loop of the system's.
bool MenuMode(HWND window)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    return ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info) && (info.flags & GUI_INMENUMODE);
}

HRESULT Select(const AccElement& element, long flags)
{
    return element.Object()->accSelect(flags, element.Id());
}

// While a dialog of the program is open, its window is disabled: a screen
// reader finds every control unavailable, and a press or a focus request is
// refused at once, never kept to be carried out once the dialog closes.
TEST_F(AccessTest, NothingIsPressedBehindADialog)
{
    WriteFiles({{L"gemini.md", "# notes\r\n"}});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<AccElement> tabs = root.Children()[1].Children();
    ASSERT_EQ(tabs[1].DoDefaultAction(), S_OK);
    WaitForPage(L"Backup/Sync");
    const std::vector<AccElement> buttons = Page().Children();
    ASSERT_EQ(buttons.size(), 2u);
    const AccElement manual = buttons[0], restore = buttons[1];
    EXPECT_FALSE(restore.State() & STATE_SYSTEM_UNAVAILABLE);

    HANDLE checked = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        DialogDriver driver({{DialogAnswer::Cancel, L"", [checked] { ::WaitForSingleObject(checked, 20000); }}},
                            app->Pid());
        ASSERT_EQ(manual.DoDefaultAction(), S_OK);
        for (int i = 0; i < 500 && ProcessDialogs(app->Pid()).empty(); i++)
            ::Sleep(20);
        ASSERT_FALSE(ProcessDialogs(app->Pid()).empty()) << "no save dialog";
        for (const AccElement& element : {restore, manual, tabs[0], root.Children()[0].Children()[0]})
            EXPECT_TRUE(element.State() & STATE_SYSTEM_UNAVAILABLE) << Describe(element);
        EXPECT_TRUE(FAILED(restore.DoDefaultAction())) << "a press behind the dialog was taken";
        EXPECT_TRUE(FAILED(Select(restore, SELFLAG_TAKEFOCUS)));
        EXPECT_TRUE(FAILED(Select(tabs[2], SELFLAG_TAKESELECTION)));
        ::SetEvent(checked);
        EXPECT_EQ(driver.Finish().size(), 1u);
    }
    ::CloseHandle(checked);
    // A second and a half with the window free again: no dialog comes by itself.
    for (int i = 0; i < 15; i++)
    {
        WaitForFrames(window, 1);
        ::Sleep(100);
    }
    EXPECT_TRUE(ProcessDialogs(app->Pid()).empty()) << "a press asked for behind the dialog was carried out";
    EXPECT_EQ(Page().Name(), L"Backup/Sync") << "a tab chosen behind the dialog was shown";
    EXPECT_FALSE(restore.State() & STATE_SYSTEM_UNAVAILABLE);
    Exit();
}

// A screen reader's focus request moves the focus there within a frame, with
// no other input to wake the window; a press on a tab leaves the focus on the
// tab it shows; on the list, the row asked for is the one focused or chosen.
TEST_F(AccessTest, FocusGoesWhereItIsAsked)
{
    WriteFiles({{L"gemini.md", "# notes\r\n"}, {L"settings.json", "{}"}, {L"notes.txt", "more notes"}});
    const std::vector<std::wstring> listed = FolderEntries(GeminiFolder());
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<AccElement> tabs = root.Children()[1].Children();

    const AccElement list = Page().Children()[0], text = Page().Children()[1];
    const std::vector<AccElement> rows = list.Children();
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(Select(rows[2], SELFLAG_TAKEFOCUS), S_OK);
    EXPECT_EQ(FocusOn(listed[2], ROLE_SYSTEM_LISTITEM).Name(), listed[2]) << "take-focus on the third row";
    EXPECT_FALSE(rows[2].State() & STATE_SYSTEM_SELECTED) << "focus alone chooses nothing";
    ASSERT_EQ(Select(rows[1], SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION), S_OK);
    EXPECT_EQ(FocusOn(listed[1], ROLE_SYSTEM_LISTITEM).Name(), listed[1]) << "take-focus and -selection on the second";
    for (int i = 0; i < 150 && text.Name() != listed[1]; i++)
        ::Sleep(20);
    EXPECT_TRUE(rows[1].State() & STATE_SYSTEM_SELECTED);
    EXPECT_EQ(Narrow(text.Value()), ReadBytesOr(Join(GeminiFolder(), listed[1])));

    // A press on a tab: the focus goes to the tab now shown, and Space there
    // keeps it shown.
    ASSERT_EQ(tabs[1].DoDefaultAction(), S_OK);
    EXPECT_EQ(FocusOn(L"Backup/Sync", ROLE_SYSTEM_PAGETAB).Name(), L"Backup/Sync");
    Key(VK_SPACE);
    EXPECT_EQ(Page().Name(), L"Backup/Sync");

    // Take-focus on Manual Backup, and nothing else: the focus is there, and
    // Space presses it.
    const AccElement manual = Page().Children()[0];
    ASSERT_EQ(Select(manual, SELFLAG_TAKEFOCUS), S_OK);
    EXPECT_EQ(FocusOn(L"Manual Backup", ROLE_SYSTEM_PUSHBUTTON).Name(), L"Manual Backup");
    {
        DialogDriver driver({{DialogAnswer::Cancel}}, app->Pid());
        PressKey(VK_SPACE);
        const std::vector<SeenDialog> seen = driver.Finish();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].found && seen[0].isFileDialog) << "Space did not press Manual Backup";
    }

    // Take-selection on a tab shows it.
    ASSERT_EQ(Select(tabs[2], SELFLAG_TAKESELECTION), S_OK);
    WaitForPage(L"Settings");
    EXPECT_EQ(Page().Name(), L"Settings");
    Exit();
}

// The file list as a Windows list box: the keys that move in it choose the
// file they move to, letters typed go to the file they start, and a list that
// fills tells readers so.
TEST_F(AccessTest, TheFileListIsAWindowsListBox)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    WinEventListener events(app->Pid(), kFirstEvent, kLastEvent);
    // Wine's program learns of a new hook with its next message; the folder
    // watch that wakes it is none. (Windows delivers the events either way.)
    WaitForFrames(window, 2);
    WriteFiles({{L"gemini.md", "# notes\r\n"},
                {L"settings.json", "{}"},
                {L"notes.txt", "more notes"},
                {L"Sessions.log", "log"}});
    EXPECT_TRUE(events.WaitFor(
        [](const WinEventListener::Heard& heard) {
            return heard.event == EVENT_OBJECT_REORDER && heard.role == ROLE_SYSTEM_LIST;
        },
        5000))
        << "the list filled without a word";
    const std::vector<std::wstring> listed = FolderEntries(GeminiFolder());
    const AccElement list = Page().Children()[0], text = Page().Children()[1];
    for (int i = 0; i < 150 && list.Children().size() != listed.size(); i++)
        ::Sleep(20);
    ASSERT_EQ(list.Children().size(), listed.size());

    auto Chosen = [&](const char* keys, const std::wstring& name) {
        SCOPED_TRACE(keys);
        const AccElement focused = FocusOn(name, ROLE_SYSTEM_LISTITEM);
        EXPECT_EQ(focused.Name(), name);
        for (int i = 0; i < 150 && text.Name() != name; i++)
            ::Sleep(20);
        EXPECT_EQ(text.Name(), name) << "the focused file was not chosen";
        EXPECT_EQ(Narrow(text.Value()), ReadBytesOr(Join(GeminiFolder(), name)));
        EXPECT_TRUE(focused.State() & STATE_SYSTEM_SELECTED) << Describe(focused);
        EXPECT_TRUE(events.WaitFor(
            [&](const WinEventListener::Heard& heard) {
                return heard.event == EVENT_OBJECT_SELECTION && heard.name == name &&
                       (heard.state & STATE_SYSTEM_SELECTED);
            },
            3000));
        events.Clear();
    };
    // The first letter, and the next file that starts with it after the one focused.
    auto NextStarting = [&](wchar_t letter, const std::wstring& from) {
        const size_t at = std::find(listed.begin(), listed.end(), from) - listed.begin();
        for (size_t k = 1; k <= listed.size(); k++)
        {
            const std::wstring& name = listed[(at + k) % listed.size()];
            if (::towlower(name[0]) == ::towlower(letter))
                return name;
        }
        return std::wstring();
    };

    Key(VK_TAB);
    EXPECT_EQ(FocusOn(listed[0], ROLE_SYSTEM_LISTITEM).Name(), listed[0]);
    EXPECT_FALSE(list.Children()[0].State() & STATE_SYSTEM_SELECTED) << "tabbing in chooses nothing";
    Key(VK_DOWN);
    Chosen("Down", listed[1]);
    Key(VK_END);
    Chosen("End", listed.back());
    Key(VK_HOME);
    Chosen("Home", listed[0]);
    Key(VK_NEXT);
    Chosen("Page Down", listed.back());
    Key(VK_PRIOR);
    Chosen("Page Up", listed[0]);
    Key(VK_UP);
    EXPECT_EQ(FocusOn(listed[0], ROLE_SYSTEM_LISTITEM).Name(), listed[0]) << "nothing above the first";

    // Type-ahead: "n" to notes.txt; "s" to the next file starting with s, and
    // again to the one after it; "se", typed quickly, to settings.json.
    Key('N');
    Chosen("n", L"notes.txt");
    ::Sleep(1500); // a new word
    const std::wstring s1 = NextStarting(L's', L"notes.txt");
    Key('S');
    Chosen("s", s1);
    Key('S');
    Chosen("s again", NextStarting(L's', s1));
    ::Sleep(1500); // a new word
    Key('G');
    Chosen("g", L"gemini.md");
    ::Sleep(1500);
    PressKey('S');
    PressKey('E');
    PressKey('T');
    WaitForFrames(window, 3);
    Chosen("set", L"settings.json");
    Exit();
}

// Tab is never trapped in the file list: after a letter typed there (which
// goes to a file it starts), Tab and Shift+Tab leave the list as from any row.
TEST_F(AccessTest, TabLeavesTheFileListAfterALetter)
{
    WriteFiles({{L"GEMINI.md", "# notes\n"},
                {L"projects.json", "{}"},
                {L"plans.md", "plans"},
                {L"settings.json", "{\"theme\": \"GitHub\"}"}});
    ASSERT_NO_FATAL_FAILURE(Start());
    layout->Frame();
    const ProbedItem* row = layout->Find("GEMINI.md");
    ASSERT_NE(row, nullptr);
    ClickClient(window, (int)row->visibleRect.GetCenter().x, (int)row->visibleRect.GetCenter().y);
    EXPECT_EQ(FocusOn(L"GEMINI.md", ROLE_SYSTEM_LISTITEM).Name(), L"GEMINI.md");
    Key('P');
    AccElement typed;
    for (int i = 0; i < 150; i++)
    {
        typed = root.Focus();
        if (typed.Role() == ROLE_SYSTEM_LISTITEM && typed.Name() != L"GEMINI.md")
            break;
        ::Sleep(20);
    }
    ASSERT_EQ(typed.Role(), ROLE_SYSTEM_LISTITEM);
    const std::wstring chosen = typed.Name();
    ASSERT_EQ(::towlower(chosen[0]), L'p') << Narrow(chosen);

    // Tab: to the text box, which shows the file chosen. Shift+Tab: back to
    // that row, and again: to the tab strip.
    Key(VK_TAB);
    EXPECT_EQ(FocusOn(chosen, ROLE_SYSTEM_TEXT).Role(), ROLE_SYSTEM_TEXT) << "Tab went to " << Describe(root.Focus());
    Chord({VK_SHIFT, VK_TAB});
    EXPECT_EQ(FocusOn(chosen, ROLE_SYSTEM_LISTITEM).Name(), chosen) << "Shift+Tab went to " << Describe(root.Focus());
    Key('P');
    Chord({VK_SHIFT, VK_TAB});
    EXPECT_EQ(FocusOn(L"Files", ROLE_SYSTEM_PAGETAB).Role(), ROLE_SYSTEM_PAGETAB)
        << "Shift+Tab went to " << Describe(root.Focus());
    Exit();
}

// File is a Windows menu: opening and closing it raise the menu events, in
// the order readers expect; a popup menu stands between File and Exit, and a
// point on Exit is Exit. Alt+Space opens the window's own menu.
TEST_F(AccessTest, FileIsAWindowsMenu)
{
    WriteFiles({{L"gemini.md", "# notes\r\n"}});
    ASSERT_NO_FATAL_FAILURE(Start());
    WinEventListener events(app->Pid(), EVENT_SYSTEM_MENUSTART, kLastEvent);
    const AccElement file = root.Children()[0].Children()[0];
    EXPECT_EQ(file.Name(), L"File");

    auto Sequence = [&](std::initializer_list<DWORD> expected) {
        std::vector<DWORD> menuEvents;
        for (int i = 0; i < 150; i++)
        {
            menuEvents.clear();
            for (const WinEventListener::Heard& heard : events.Events())
                if (heard.event >= EVENT_SYSTEM_MENUSTART && heard.event <= EVENT_SYSTEM_MENUPOPUPEND)
                    menuEvents.push_back(heard.event);
            if (menuEvents.size() >= expected.size())
                break;
            ::Sleep(20);
        }
        if (menuEvents != std::vector<DWORD>(expected))
            for (const WinEventListener::Heard& heard : events.Events())
                ADD_FAILURE() << "heard " << std::hex << heard.event << " object " << std::dec << heard.object
                              << " child " << heard.child << " " << Narrow(heard.name);
        return menuEvents == std::vector<DWORD>(expected);
    };
    auto StateChanged = [&](long state) {
        return events.WaitFor(
            [state](const WinEventListener::Heard& heard) {
                return heard.event == EVENT_OBJECT_STATECHANGE && heard.name == L"File" && (heard.state & state);
            },
            3000);
    };

    auto ClickFile = [&] {
        const RECT at = file.Location();
        ClickScreen({(at.left + at.right) / 2, (at.top + at.bottom) / 2});
    };
    struct Way
    {
        const char* what;
        std::function<void()> open, close;
    };
    const Way ways[] = {
        {"F10 and Down, Escape twice",
         [&] {
             Key(VK_F10);
             Key(VK_DOWN);
         },
         [&] {
             Key(VK_ESCAPE);
             Key(VK_ESCAPE);
         }},
        {"a click, a click", ClickFile, ClickFile},
        {"a screen reader's press, twice", [&] { file.DoDefaultAction(); }, [&] { file.DoDefaultAction(); }},
    };
    for (const Way& way : ways)
    {
        SCOPED_TRACE(way.what);
        events.Clear();
        way.open();
        EXPECT_TRUE(Sequence({EVENT_SYSTEM_MENUSTART, EVENT_SYSTEM_MENUPOPUPSTART})) << "opening";
        EXPECT_TRUE(StateChanged(STATE_SYSTEM_EXPANDED));

        const std::vector<AccElement> popup = file.Children();
        ASSERT_EQ(popup.size(), 1u);
        EXPECT_EQ(popup[0].Role(), ROLE_SYSTEM_MENUPOPUP);
        const std::vector<AccElement> items = popup[0].Children();
        ASSERT_EQ(Names(items), std::vector<std::wstring>{L"Exit"});
        EXPECT_EQ(ElementAtCentreOf(items[0]).Name(), L"Exit") << "a point on Exit";
        EXPECT_EQ(ElementAtCentreOf(items[0]).Role(), ROLE_SYSTEM_MENUITEM);

        events.Clear();
        way.close();
        EXPECT_TRUE(Sequence({EVENT_SYSTEM_MENUPOPUPEND, EVENT_SYSTEM_MENUEND})) << "closing";
        EXPECT_TRUE(StateChanged(STATE_SYSTEM_COLLAPSED));
        EXPECT_TRUE(file.Children().empty());
    }

    // Alt+Space: the window menu, which Escape closes; Alt alone still goes to File.
    Chord({VK_MENU, VK_SPACE});
    HWND menu = FindProcessWindow(app->Pid(), L"#32768", 3000);
    EXPECT_NE(menu, nullptr) << "Alt+Space opened no window menu";
    EXPECT_TRUE(MenuMode(window));
    // Escape closes it; Wine then stays in menu mode with no menu open until
    // a second Escape, which on Windows the window itself gets and ignores.
    for (int i = 0; i < 3 && MenuMode(window); i++)
    {
        PressKey(VK_ESCAPE);
        ::Sleep(300);
    }
    EXPECT_FALSE(MenuMode(window)) << "Escape left the window menu open";
    EXPECT_FALSE(menu != nullptr && ::IsWindowVisible(menu));
    WaitForFrames(window, 3);
    Key(VK_MENU);
    EXPECT_EQ(FocusOn(L"File", ROLE_SYSTEM_MENUITEM).Name(), L"File");
    Exit();
}

// Another program's window to switch to, on a thread of its own that answers
// its messages.
class OtherWindow
{
  public:
    OtherWindow()
    {
        HANDLE made = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, made] {
            WNDCLASSEXW wc = {
                sizeof(wc), 0,       ::DefWindowProcW,         0,      0, ::GetModuleHandleW(nullptr), nullptr, nullptr,
                nullptr,    nullptr, L"AccessTestOtherWindow", nullptr};
            ::RegisterClassExW(&wc);
            // Shown without taking the foreground: it is switched to when asked.
            window = ::CreateWindowExW(0, wc.lpszClassName, L"Another program", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                       nullptr, nullptr, wc.hInstance, nullptr);
            ::ShowWindow(window, SW_SHOWNOACTIVATE);
            ::SetEvent(made);
            while (!stop_)
            {
                ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
                MSG msg;
                while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                    ::DispatchMessageW(&msg);
            }
            ::DestroyWindow(window);
        });
        ::WaitForSingleObject(made, 10000);
        ::CloseHandle(made);
    }
    ~OtherWindow()
    {
        stop_ = true;
        thread_.join();
    }
    HWND window = nullptr;

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Alt pressed and let go with nothing in between goes to the File menu, as
// F10 does; Alt held while another key goes down and up is no menu key, and
// leaves the focus where it was: Alt and a letter, typed or sent at once;
// Alt+Tab whose keys reach the window (where nothing takes them for a task
// switcher); Alt+Tab away to another window and back, Alt let go here; and
// the Alt of Alt+F4 closing a dialog of ours.
TEST_F(AccessTest, AltWithAnotherKeyIsNoMenuKey)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    OtherWindow other;
    ASSERT_NE(other.window, nullptr);
    ASSERT_TRUE(BringToFront(window));
    auto Focused = [&] {
        WaitForFrames(window, 5);
        const AccElement focused = root.Focus();
        return Narrow(focused.Name()) + " role " + std::to_string(focused.Role());
    };
    const std::string filesTab = "Files role " + std::to_string(ROLE_SYSTEM_PAGETAB);
    ASSERT_EQ(FocusOn(L"Files", ROLE_SYSTEM_PAGETAB).Name(), L"Files")
        << "foreground " << ::GetForegroundWindow() << ", the window " << window << ", the other " << other.window;

    struct Way
    {
        const char* what;
        WORD with; // the other key
        bool atOnce;
        bool switchesAway; // to another window and back, the second Alt let go here
    };
    const Way ways[] = {
        {"Alt+A", 'A', false, false},
        {"Alt+A at once", 'A', true, false},
        {"Alt+Tab, its keys reaching the window", VK_TAB, false, false},
        {"Alt+Tab away and back", VK_TAB, false, true},
    };
    for (const Way& way : ways)
    {
        SCOPED_TRACE(way.what);
        if (way.switchesAway)
        {
            KeyDown(VK_MENU);
            ASSERT_TRUE(BringToFront(other.window));
            PressKey(way.with);
            KeyUp(VK_MENU);
            KeyDown(VK_MENU);
            PressKey(way.with);
            ASSERT_TRUE(BringToFront(window));
            KeyUp(VK_MENU);
        }
        else if (way.atOnce)
            PressChordAtOnce({VK_MENU, way.with});
        else
            PressChord({VK_MENU, way.with});
        ::Sleep(200);
        ASSERT_EQ(Focused(), filesTab);
        // Alt alone still goes to File and back.
        Key(VK_MENU);
        EXPECT_EQ(FocusOn(L"File", ROLE_SYSTEM_MENUITEM).Name(), L"File");
        Key(VK_MENU);
        ASSERT_EQ(Focused(), filesTab);
    }

    // Alt+F4 closes the box of a save that failed; its Alt is let go in the window.
    MakeFolder(Join(scratch, L"config.ini"));
    Chord({VK_CONTROL, VK_PRIOR});
    Chord({VK_SHIFT, VK_TAB});
    ASSERT_EQ(FocusOn(L"Save Settings", ROLE_SYSTEM_PUSHBUTTON).Name(), L"Save Settings");
    PressKey(VK_SPACE);
    HWND box = FindProcessWindow(app->Pid(), L"#32770", 10000);
    ASSERT_NE(box, nullptr) << "no error box";
    for (int i = 0; i < 150 && ::GetForegroundWindow() != box; i++)
        ::Sleep(20);
    ASSERT_EQ(::GetForegroundWindow(), box);
    PressChord({VK_MENU, VK_F4});
    for (int i = 0; i < 150 && ::IsWindow(box); i++)
        ::Sleep(20);
    ASSERT_FALSE(::IsWindow(box)) << "Alt+F4 left the box open";
    ::Sleep(200);
    EXPECT_EQ(Focused(), "Save Settings role " + std::to_string(ROLE_SYSTEM_PUSHBUTTON));
    Exit();
}

// The text box speaks as an edit control: a new file is announced, its name
// with it; a key typed is not answered with the whole text; a system caret
// follows the text cursor. The interval's + says the new value; no element
// claims a key that is not its own.
TEST_F(AccessTest, TheTextBoxSpeaksLikeAnEditControl)
{
    std::string notes;
    for (int i = 0; notes.size() < 2000; i++)
        notes += "line " + std::to_string(i) + " of the notes\r\n";
    WriteFiles({{L"gemini.md", notes}, {L"settings.json", "{}"}});
    ASSERT_NO_FATAL_FAILURE(Start());
    WinEventListener events(app->Pid(), kFirstEvent, kLastEvent);
    const AccElement list = Page().Children()[0], text = Page().Children()[1];
    ASSERT_EQ(list.Find(L"gemini.md", ROLE_SYSTEM_LISTITEM).DoDefaultAction(), S_OK);
    EXPECT_TRUE(events.WaitFor(
        [](const WinEventListener::Heard& heard) {
            return heard.event == EVENT_OBJECT_NAMECHANGE && heard.role == ROLE_SYSTEM_TEXT &&
                   heard.name == L"gemini.md";
        },
        3000))
        << "a new file's name was not announced";
    EXPECT_TRUE(events.WaitFor(
        [&](const WinEventListener::Heard& heard) {
            return heard.event == EVENT_OBJECT_VALUECHANGE && heard.role == ROLE_SYSTEM_TEXT &&
                   Narrow(heard.value) == notes;
        },
        3000))
        << "a new file's text was not announced";

    // Into the text box; where the caret is, as a reader asks the system.
    Key(VK_TAB);
    Key(VK_TAB);
    EXPECT_EQ(FocusOn(L"gemini.md", ROLE_SYSTEM_TEXT).Name(), L"gemini.md");
    const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
    auto Caret = [&] {
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        ::GetGUIThreadInfo(thread, &info);
        return info;
    };
    GUITHREADINFO caret = {};
    for (int i = 0; i < 150 && (caret = Caret()).hwndCaret == nullptr; i++)
        ::Sleep(20);
    ASSERT_EQ(caret.hwndCaret, window) << "no system caret in the text box";
    const RECT box = text.Location();
    POINT at = {caret.rcCaret.left, caret.rcCaret.top};
    ::ClientToScreen(window, &at);
    EXPECT_TRUE(at.x >= box.left && at.x < box.right && at.y >= box.top && at.y < box.bottom)
        << "the caret is not in the text box: " << at.x << "," << at.y;
    const RECT start = caret.rcCaret;

    events.Clear();
    Key(VK_END);
    Key(VK_DOWN);
    for (int i = 0; i < 150 && (caret = Caret()).rcCaret.top == start.top; i++)
        ::Sleep(20);
    EXPECT_GT(caret.rcCaret.left, start.left) << "End";
    EXPECT_GT(caret.rcCaret.top, start.top) << "Down";
    EXPECT_TRUE(events.WaitFor(
        [](const WinEventListener::Heard& heard) {
            return heard.event == EVENT_OBJECT_LOCATIONCHANGE && heard.object == OBJID_CARET;
        },
        3000))
        << "the caret moved without a word";

    // A key typed: the text changes, and no event carries the whole text.
    events.Clear();
    Key('X');
    for (int i = 0; i < 150 && text.Value().size() == notes.size(); i++)
        ::Sleep(20);
    EXPECT_EQ(text.Value().size(), notes.size() + 1) << "the key was not typed";
    ::Sleep(500);
    for (const WinEventListener::Heard& heard : events.Events())
        EXPECT_FALSE(heard.event == EVENT_OBJECT_VALUECHANGE && heard.value.size() > 100)
            << "a key typed announced " << heard.value.size() << " characters";

    // Out of the box: the caret goes.
    Key(VK_TAB);
    for (int i = 0; i < 150 && Caret().hwndCaret != nullptr; i++)
        ::Sleep(20);
    EXPECT_EQ(Caret().hwndCaret, nullptr) << "the caret stayed after the focus left the box";

    // No access keys: neither the tabs nor File claim the window's keys.
    const AccElement file = root.Children()[0].Children()[0];
    for (const AccElement& element : {root.Children()[1].Children()[0], file})
    {
        BSTR shortcut = nullptr;
        VARIANT id = element.Id();
        EXPECT_TRUE(FAILED(element.Object()->get_accKeyboardShortcut(id, &shortcut)) || shortcut == nullptr ||
                    ::SysStringLen(shortcut) == 0)
            << Narrow(element.Name()) << " says " << Narrow(shortcut != nullptr ? shortcut : L"");
        ::SysFreeString(shortcut);
    }

    // + pressed from the keyboard: the button itself says the new value.
    Chord({VK_CONTROL, VK_PRIOR});
    EXPECT_EQ(FocusOn(L"Settings", ROLE_SYSTEM_PAGETAB).Name(), L"Settings");
    for (int i = 0; i < 4; i++)
        Key(VK_TAB);
    EXPECT_EQ(FocusOn(L"Increase Backup Interval", ROLE_SYSTEM_PUSHBUTTON).Name(), L"Increase Backup Interval");
    events.Clear();
    Key(VK_SPACE);
    EXPECT_TRUE(events.WaitFor(
        [](const WinEventListener::Heard& heard) {
            return heard.event == EVENT_OBJECT_VALUECHANGE && heard.name == L"Increase Backup Interval" &&
                   heard.value == L"61";
        },
        3000))
        << "+ changed the interval without saying so";
    Exit();
}

// ---------------------------------------------------------------------------
// Sign-in secrets: the Gemini CLI keeps them beside its settings and notes.
// Whatever shows the text box's text (the screen, a screen reader, the
// clipboard) gets them masked until "Show secrets" is checked.

struct SecretFile
{
    const wchar_t* name;
    std::string bytes;
    std::vector<std::string> kept;    // names and harmless values, shown as they are
    std::vector<std::string> secrets; // none of which may show, whole or in part
};

const std::vector<SecretFile>& SecretFiles()
{
    static const std::vector<SecretFile> files = {
        {L"oauth_creds.json",
         "{\n  \"access_token\": \"ya29.a0AfB_byDxL3kW9u2QeR7tYh6nJm1pZs0vXc4bNq8fGe5rTy2uIo\",\n"
         "  \"scope\": \"https://www.googleapis.com/auth/cloud-platform openid\",\n"
         "  \"token_type\": \"Bearer\",\n"
         "  \"id_token\": "
         "\"eyJhbGciOiJSUzI1NiIsImtpZCI6IjEyMyJ9.eyJpc3MiOiJhY2NvdW50cy5nb29nbGUuY29tIn0.c2lnbmF0dXJl\",\n"
         "  \"expiry_date\": 1765900000000,\n"
         "  \"refresh_token\": \"1//0gRkT4uVbN2mXq-L9CIYIARAAGBASNwF-L9IrX3pQz7sWc1aDf\"\n}\n",
         {"\"access_token\": \"", "\"scope\": \"https://www.googleapis.com/auth/cloud-platform openid\"",
          "\"token_type\": \"Bearer\"", "\"id_token\": \"", "\"expiry_date\": 1765900000000", "\"refresh_token\": \""},
         {"ya29.a0AfB_byDxL3kW9u2QeR7tYh6nJm1pZs0vXc4bNq8fGe5rTy2uIo",
          "eyJhbGciOiJSUzI1NiIsImtpZCI6IjEyMyJ9.eyJpc3MiOiJhY2NvdW50cy5nb29nbGUuY29tIn0.c2lnbmF0dXJl",
          "1//0gRkT4uVbN2mXq-L9CIYIARAAGBASNwF-L9IrX3pQz7sWc1aDf"}},
        {L"mcp-oauth-tokens.json",
         "[\r\n  {\r\n    \"serverName\": \"github\",\r\n    \"token\": {\r\n"
         "      \"accessToken\": \"gho_16C7e42F292c6912E7710c838347Ae178B4a\",\r\n"
         "      \"refreshToken\": \"ghr_1B4a2e77838347a7E420ce178F2E7c6912E1\",\r\n"
         "      \"tokenType\": \"Bearer\",\r\n      \"expiresAt\": 1765900000000\r\n    },\r\n"
         "    \"clientId\": \"Iv1.8a61f9b3a7aba766\",\r\n    \"updatedAt\": 1765800000000\r\n  }\r\n]\r\n",
         {"\"serverName\": \"github\"", "\"accessToken\": \"", "\"refreshToken\": \"", "\"tokenType\": \"Bearer\"",
          "\"expiresAt\": 1765900000000", "\"clientId\": \"Iv1.8a61f9b3a7aba766\"", "\r\n"},
         {"gho_16C7e42F292c6912E7710c838347Ae178B4a", "ghr_1B4a2e77838347a7E420ce178F2E7c6912E1"}},
        {L"a2a-oauth-tokens.json",
         "{\"https://agent.example.com\": {\"token\": {\"accessToken\": "
         "\"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhZ2VudCJ9.Zm9vYmFyYmF6\", \"tokenType\": \"Bearer\"}, "
         "\"updatedAt\": 1765800000000}}",
         {"\"https://agent.example.com\"", "\"accessToken\": \"", "\"tokenType\": \"Bearer\"",
          "\"updatedAt\": 1765800000000"},
         {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhZ2VudCJ9.Zm9vYmFyYmF6"}},
        {L".env",
         "GEMINI_API_KEY=AIzaSyDx3kW9u2QeR7tYh6nJm1pZs0vXc4bNq8f\nGOOGLE_CLOUD_PROJECT=my-project-4711\n"
         "# the token of the MCP server below\nGITHUB_TOKEN=\"ghp_R2d2C3poBb8Yoda1Luke2Leia3Han4Solo5Chw\"\n",
         {"GEMINI_API_KEY=", "\nGOOGLE_CLOUD_PROJECT=", "\n# the token of the MCP server below\nGITHUB_TOKEN=\""},
         {"AIzaSyDx3kW9u2QeR7tYh6nJm1pZs0vXc4bNq8f", "my-project-4711", "ghp_R2d2C3poBb8Yoda1Luke2Leia3Han4Solo5Chw"}},
        {L"settings.json",
         "{\n  \"theme\": \"GitHub\",\n  \"model\": {\"name\": \"gemini-2.5-pro\"},\n  \"mcpServers\": {\n"
         "    \"remote\": {\"httpUrl\": \"https://mcp.example.com/mcp\",\n"
         "      \"headers\": {\"Authorization\": \"Bearer sk-live-a1B2c3D4e5F6g7H8i9J0\", \"X-Org\": \"acme-4711\"}},\n"
         "    \"github\": {\"command\": \"npx\", \"args\": [\"-y\", \"@modelcontextprotocol/server-github\"],\n"
         "      \"env\": {\"GITHUB_PERSONAL_ACCESS_TOKEN\": \"github_pat_11AAAAAAA0bbbbbbbbbbbb_cccccccccccccccc\"}},\n"
         "    \"linear\": {\"command\": \"npx\", \"args\": [\"-y\", \"mcp-remote\", \"https://mcp.linear.app/sse\", "
         "\"--header\", \"Authorization: Bearer lin_api_7Hq2Xv9KpL4mZ8rT\"]},\n"
         "    \"search\": {\"httpUrl\": \"https://search.example.com/mcp?access_token=at_5Rk9QwZx2Lm7Np&lang=ja\"}\n"
         "  }\n}\n",
         {"\"theme\": \"GitHub\"", "\"model\": {\"name\": \"gemini-2.5-pro\"}",
          "\"httpUrl\": \"https://mcp.example.com/mcp\"", "\"headers\": {\"Authorization\": \"", "\"X-Org\": \"",
          "\"command\": \"npx\"", "\"args\": [\"-y\", \"@modelcontextprotocol/server-github\"]",
          "\"GITHUB_PERSONAL_ACCESS_TOKEN\": \"",
          "\"args\": [\"-y\", \"mcp-remote\", \"https://mcp.linear.app/sse\", \"--header\", \"Authorization: ",
          "\"httpUrl\": \"https://search.example.com/mcp?access_token=", "&lang=ja\""},
         {"Bearer sk-live-a1B2c3D4e5F6g7H8i9J0", "acme-4711", "github_pat_11AAAAAAA0bbbbbbbbbbbb_cccccccccccccccc",
          "lin_api_7Hq2Xv9KpL4mZ8rT", "at_5Rk9QwZx2Lm7Np"}},
    };
    return files;
}

// A memory file that mentions tokens, with Japanese and CRLF line ends: shown byte for byte.
const std::string kNotes = "# Gemini Added Memories\r\n- The user's API token rotates monthly; never print it.\r\n"
                           "- \"token\": \"is only a word here\"\r\n- 日本語で答える\r\n";

std::wstring ClipboardText()
{
    std::wstring text;
    for (int i = 0; i < 50 && !::OpenClipboard(nullptr); i++)
        ::Sleep(20);
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT))
    {
        if (const wchar_t* chars = (const wchar_t*)::GlobalLock(data))
            text = chars;
        ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    return text;
}

void SetClipboardText(const std::wstring& text)
{
    for (int i = 0; i < 50 && !::OpenClipboard(nullptr); i++)
        ::Sleep(20);
    ::EmptyClipboard();
    HGLOBAL data = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    memcpy(::GlobalLock(data), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    ::GlobalUnlock(data);
    ::SetClipboardData(CF_UNICODETEXT, data);
    ::CloseClipboard();
}

class SecretsOnScreenTest : public AccessTest
{
  protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        for (const SecretFile& file : SecretFiles())
            ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), file.name), file.bytes));
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"GEMINI.md"), kNotes));
    }

    // The Files page's text box: its last child (the check box, when shown, comes before it).
    AccElement Text()
    {
        const std::vector<AccElement> children = Page().Children();
        return children.empty() ? AccElement() : children.back();
    }
    // The "Show secrets" check box, or nothing while it is not shown.
    AccElement ShowSecrets() { return Page().Find(L"Show secrets", ROLE_SYSTEM_CHECKBUTTON); }

    // Chooses the file as a screen reader does, and waits for its text to be shown.
    void Choose(const std::wstring& name)
    {
        const AccElement row = Page().Children()[0].Find(name, ROLE_SYSTEM_LISTITEM);
        ASSERT_TRUE(row) << Narrow(name);
        const std::wstring before = Text().Value();
        ASSERT_EQ(row.DoDefaultAction(), S_OK);
        for (int i = 0; i < 150 && (Text().Name() != name || (i < 25 && Text().Value() == before)); i++)
            ::Sleep(20);
        ASSERT_EQ(Text().Name(), name);
    }

    // The text box shows the file with its secrets masked: every name and
    // harmless value, no secret nor any half of one, and a mask in each one's place.
    void ExpectMasked(const SecretFile& file, const std::string& shown)
    {
        SCOPED_TRACE(Narrow(file.name));
        for (const std::string& kept : file.kept)
            EXPECT_NE(shown.find(kept), std::string::npos) << "missing: " << kept << "\nin: " << shown;
        for (const std::string& secret : file.secrets)
        {
            EXPECT_EQ(shown.find(secret), std::string::npos) << "shown: " << secret;
            EXPECT_EQ(shown.find(secret.substr(0, secret.size() / 2)), std::string::npos) << "shown: " << secret;
            EXPECT_EQ(shown.find(secret.substr(secret.size() / 2)), std::string::npos) << "shown: " << secret;
        }
        EXPECT_NE(shown.find("••••••••"), std::string::npos);
    }
};

// Each file that holds sign-in secrets, chosen: a screen reader reads the
// text box with the names and harmless values and no secret, the box is read
// only, and "Show secrets" stands above it, unchecked. A memory file is shown
// byte for byte, editable, with no check box.
TEST_F(SecretsOnScreenTest, EachFileIsReadWithItsSecretsMasked)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const SecretFile& file : SecretFiles())
    {
        SCOPED_TRACE(Narrow(file.name));
        ASSERT_NO_FATAL_FAILURE(Choose(file.name));
        const AccElement text = Text();
        ExpectMasked(file, Narrow(text.Value()));
        EXPECT_TRUE(text.State() & STATE_SYSTEM_READONLY) << Describe(text);
        const std::vector<AccElement> children = Page().Children();
        ASSERT_EQ(Roles(children), (std::vector<long>{ROLE_SYSTEM_LIST, ROLE_SYSTEM_CHECKBUTTON, ROLE_SYSTEM_TEXT}));
        EXPECT_EQ(children[1].Name(), L"Show secrets");
        EXPECT_FALSE(children[1].State() & STATE_SYSTEM_CHECKED) << Describe(children[1]);
        EXPECT_TRUE(children[1].State() & STATE_SYSTEM_FOCUSABLE);
        EXPECT_EQ(children[1].DefaultAction(), L"Check");
        EXPECT_LE(children[1].Location().bottom, text.Location().top) << "the check box stands above the text";
    }
    // Where the same layout here draws it.
    layout->Click("oauth_creds.json");
    layout->Frame();
    ExpectDrawnAt(ShowSecrets(), "Show secrets");

    ASSERT_NO_FATAL_FAILURE(Choose(L"GEMINI.md"));
    EXPECT_EQ(Narrow(Text().Value()), kNotes);
    EXPECT_FALSE(Text().State() & STATE_SYSTEM_READONLY);
    EXPECT_EQ(Roles(Page().Children()), (std::vector<long>{ROLE_SYSTEM_LIST, ROLE_SYSTEM_TEXT}))
        << "no check box for a file with nothing to hide";
    Exit();
}

// The clipboard and the keyboard: select-all and copy in the text box put the
// masked text on the clipboard; Tab and Shift+Tab go through the list, "Show
// secrets" and the text box; Space on the check box shows the file whole (and
// copy then copies it whole: the clipboard is really read); choosing a file,
// another or the same again, hides them again.
TEST_F(SecretsOnScreenTest, SecretsAreCopiedAndShownOnlyWhenAsked)
{
    const SecretFile& creds = SecretFiles()[0];
    ASSERT_NO_FATAL_FAILURE(Start());
    WinEventListener events(app->Pid(), kFirstEvent, kLastEvent);
    ASSERT_NO_FATAL_FAILURE(Choose(creds.name));
    const std::string masked = Narrow(Text().Value());
    ExpectMasked(creds, masked);

    // A click into the text box, select all, copy.
    const RECT box = Text().Location();
    ClickScreen({(box.left + box.right) / 2, (box.top + box.bottom) / 2});
    WaitForFrames(window, 3);
    SetClipboardText(L"what was there before");
    Chord({VK_CONTROL, 'A'});
    Chord({VK_CONTROL, 'C'});
    std::wstring copied;
    for (int i = 0; i < 150 && (copied = ClipboardText()) == L"what was there before"; i++)
        ::Sleep(20);
    EXPECT_EQ(Narrow(copied), masked) << "Ctrl+A, Ctrl+C copies what is shown";
    {
        SCOPED_TRACE("on the clipboard");
        ExpectMasked(creds, Narrow(copied));
    }
    EXPECT_EQ(Narrow(Text().Value()), masked) << "typing nothing into the read-only text";

    // Typing, pasting, cutting, deleting: the masked text is read only, and
    // stays as it is (and the bullets never replace the file's bytes).
    SetClipboardText(L"pasted over the mask");
    Chord({VK_CONTROL, VK_END});
    for (WORD key : {(WORD)'X', (WORD)'Y', (WORD)VK_RETURN, (WORD)VK_BACK, (WORD)VK_DELETE, (WORD)VK_SPACE})
        Key(key);
    Chord({VK_CONTROL, 'V'});
    Chord({VK_SHIFT, VK_INSERT});
    Chord({VK_CONTROL, VK_HOME});
    Chord({VK_CONTROL, VK_SHIFT, VK_END});
    Chord({VK_CONTROL, 'X'});
    Key(VK_DELETE);
    Chord({VK_CONTROL, 'V'});
    WaitForFrames(window, 5);
    EXPECT_EQ(Narrow(Text().Value()), masked) << "typed and pasted into the masked text";
    EXPECT_TRUE(Text().State() & STATE_SYSTEM_READONLY);

    // Shift+Tab and Tab: the text box, "Show secrets", the list, each heard as it takes the focus.
    auto ExpectFocus = [&](const char* keys, const std::wstring& name, long role) {
        SCOPED_TRACE(keys);
        EXPECT_TRUE(events.WaitFor(
            [&](const WinEventListener::Heard& heard) {
                return heard.event == EVENT_OBJECT_FOCUS && heard.name == name && heard.role == role;
            },
            3000))
            << "no focus event for \"" << Narrow(name) << "\"";
        EXPECT_EQ(FocusOn(name, role).Name(), name);
        events.Clear();
    };
    events.Clear();
    Chord({VK_SHIFT, VK_TAB});
    ExpectFocus("Shift+Tab", L"Show secrets", ROLE_SYSTEM_CHECKBUTTON);
    Chord({VK_SHIFT, VK_TAB});
    ExpectFocus("Shift+Tab", creds.name, ROLE_SYSTEM_LISTITEM);
    Key(VK_TAB);
    ExpectFocus("Tab", L"Show secrets", ROLE_SYSTEM_CHECKBUTTON);

    // Space: the file is shown whole, and can be copied whole.
    Key(VK_SPACE);
    EXPECT_TRUE(events.WaitFor(
        [](const WinEventListener::Heard& heard) {
            return heard.event == EVENT_OBJECT_STATECHANGE && heard.name == L"Show secrets" &&
                   (heard.state & STATE_SYSTEM_CHECKED);
        },
        3000))
        << "Space did not check \"Show secrets\"";
    for (int i = 0; i < 150 && Narrow(Text().Value()) != creds.bytes; i++)
        ::Sleep(20);
    EXPECT_EQ(Narrow(Text().Value()), creds.bytes);
    EXPECT_FALSE(Text().State() & STATE_SYSTEM_READONLY);
    EXPECT_EQ(ShowSecrets().DefaultAction(), L"Uncheck");
    Key(VK_TAB);
    ExpectFocus("Tab", creds.name, ROLE_SYSTEM_TEXT);
    Chord({VK_CONTROL, 'A'});
    Chord({VK_CONTROL, 'C'});
    for (int i = 0; i < 150 && (copied = ClipboardText()) != Utf8ToWide(creds.bytes); i++)
        ::Sleep(20);
    EXPECT_EQ(Narrow(copied), creds.bytes) << "asked for, the whole file is copied";

    // Another file and back: masked again, unchecked.
    ASSERT_NO_FATAL_FAILURE(Choose(L"GEMINI.md"));
    ASSERT_NO_FATAL_FAILURE(Choose(creds.name));
    EXPECT_EQ(Narrow(Text().Value()), masked);
    EXPECT_FALSE(ShowSecrets().State() & STATE_SYSTEM_CHECKED);

    // A screen reader's press shows them; choosing the same file again hides them.
    ASSERT_EQ(ShowSecrets().DoDefaultAction(), S_OK);
    for (int i = 0; i < 150 && Narrow(Text().Value()) != creds.bytes; i++)
        ::Sleep(20);
    EXPECT_EQ(Narrow(Text().Value()), creds.bytes);
    EXPECT_TRUE(ShowSecrets().State() & STATE_SYSTEM_CHECKED);
    ASSERT_NO_FATAL_FAILURE(Choose(creds.name));
    for (int i = 0; i < 150 && Narrow(Text().Value()) != masked; i++)
        ::Sleep(20);
    EXPECT_EQ(Narrow(Text().Value()), masked);
    EXPECT_FALSE(ShowSecrets().State() & STATE_SYSTEM_CHECKED);
    for (const SecretFile& file : SecretFiles())
        EXPECT_EQ(ReadBytesOr(Join(GeminiFolder(), file.name)), file.bytes) << "nothing is written back";
    Exit();
}

// A file chosen by a screen reader while the text box is being edited, with
// the secrets shown whole: the box shows the new file, never what it held.
TEST_F(SecretsOnScreenTest, AFileChosenWhileTheShownSecretsAreEditedReplacesThem)
{
    const SecretFile& creds = SecretFiles()[0];
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Choose(creds.name));
    ASSERT_EQ(ShowSecrets().DoDefaultAction(), S_OK);
    for (int i = 0; i < 150 && Narrow(Text().Value()) != creds.bytes; i++)
        ::Sleep(20);
    ASSERT_EQ(Narrow(Text().Value()), creds.bytes);
    const RECT box = Text().Location();
    ClickScreen({(box.left + box.right) / 2, (box.top + box.bottom) / 2});
    WaitForFrames(window, 3);
    Key(VK_END);
    Key('X'); // an edit, to be discarded as a reload discards it

    ASSERT_NO_FATAL_FAILURE(Choose(L"GEMINI.md"));
    WaitForFrames(window, 5);
    EXPECT_EQ(Narrow(Text().Value()), kNotes);
    ASSERT_NO_FATAL_FAILURE(Choose(SecretFiles()[1].name));
    WaitForFrames(window, 5);
    const std::string shown = Narrow(Text().Value());
    ExpectMasked(SecretFiles()[1], shown);
    for (const std::string& secret : creds.secrets)
        EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
    Exit();
}

} // namespace

namespace
{

// ---------------------------------------------------------------------------
// The system caret, where magnifiers and caret-following readers look

struct CaretScale
{
    const char* name;
    UINT dpi;
};

class CaretTest : public AccessTest, public ::testing::WithParamInterface<CaretScale>
{
};

// The pixels of the client area's rectangle that the text cursor changes:
// those that differ from the rectangle's background (its most common colour)
// in any of several pictures taken over a blink of the cursor.
RECT DrawnCursor(HWND window, const RECT& around)
{
    RECT found = {LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
    const LONG width = around.right - around.left;
    for (int picture = 0; picture < 16; picture++)
    {
        const std::vector<DWORD> pixels = CaptureClient(window, around);
        std::vector<DWORD> sorted = pixels;
        std::sort(sorted.begin(), sorted.end());
        DWORD background = 0;
        size_t most = 0;
        for (size_t i = 0; i < sorted.size();)
        {
            size_t j = i;
            while (j < sorted.size() && sorted[j] == sorted[i])
                j++;
            if (j - i > most)
                most = j - i, background = sorted[i];
            i = j;
        }
        for (size_t i = 0; i < pixels.size(); i++)
            if (pixels[i] != background)
            {
                const LONG x = around.left + (LONG)(i % (size_t)width), y = around.top + (LONG)(i / (size_t)width);
                found = {std::min(found.left, x), std::min(found.top, y), std::max(found.right, x + 1),
                         std::max(found.bottom, y + 1)};
            }
        ::Sleep(100);
    }
    return found;
}

// The system caret covers exactly the pixels of the text cursor the box draws,
// on an empty line and after a line's characters, at every scale.
TEST_P(CaretTest, TheSystemCaretCoversTheDrawnTextCursor)
{
    if (!IsWine())
        GTEST_SKIP() << "needs Wine, which gives a process the DPI LogPixels names when it starts";
    const float scale = (float)GetParam().dpi / 96.0f;
    // Empty lines around the two places the caret goes: the middle of three
    // empty lines, and the end of a line of an "x" and spaces.
    WriteFiles({{L"gemini.md", "top\n\n\n\n\nx            \n\n\n\nend\n"}});
    SystemDpi display(GetParam().dpi);
    ASSERT_EQ(display.Status(), ERROR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Start());
    const AccElement list = Page().Children()[0];
    ASSERT_EQ(list.Find(L"gemini.md", ROLE_SYSTEM_LISTITEM).DoDefaultAction(), S_OK);
    for (int i = 0; i < 150 && Page().Children()[1].Name() != L"gemini.md"; i++)
        ::Sleep(20);
    const AccElement text = Page().Children()[1];
    ASSERT_EQ(text.Role(), ROLE_SYSTEM_TEXT);
    RECT box = text.Location();
    ::MapWindowPoints(nullptr, window, (POINT*)&box, 2);
    const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
    const float fontSize = 16.0f * scale;

    // The caret put there with a click (keys would do it too, but a key held
    // a moment too long on a loaded machine repeats): to the right of a line
    // is its end. Where a line is drawn: after the box's padding, a line high.
    struct Place
    {
        const char* name;
        int line;
    };
    const Place places[] = {{"an empty line", 2}, {"the end of a line", 5}};
    for (const Place& place : places)
    {
        SCOPED_TRACE(place.name);
        ClickClient(window, (box.left + box.right) / 2,
                    box.top + (int)(3.0f * scale + ((float)place.line + 0.5f) * fontSize));
        EXPECT_EQ(FocusOn(L"gemini.md", ROLE_SYSTEM_TEXT).Role(), ROLE_SYSTEM_TEXT);
        WaitForFrames(window, 5);
        ::Sleep(300);
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        ASSERT_TRUE(::GetGUIThreadInfo(thread, &info));
        ASSERT_EQ(info.hwndCaret, window) << "no system caret";
        const RECT caret = info.rcCaret;
        // Around it, within the box: the empty lines and the spaces, where
        // nothing else is drawn.
        const int border = (int)std::ceil(scale), margin = (int)fontSize;
        const RECT around = {
            std::max(caret.left - margin, box.left + border), std::max(caret.top - margin, box.top + border),
            std::min(caret.left + margin, box.right - border), std::min(caret.bottom + margin, box.bottom - border)};
        const RECT drawn = DrawnCursor(window, around);
        ASSERT_LT(drawn.left, drawn.right)
            << "no text cursor drawn near the caret at " << caret.left << "," << caret.top;
        EXPECT_EQ(caret.left, drawn.left);
        EXPECT_EQ(caret.top, drawn.top);
        EXPECT_EQ(caret.right, drawn.right);
        EXPECT_EQ(caret.bottom, drawn.bottom);
    }
    Exit();
}

INSTANTIATE_TEST_SUITE_P(Scales, CaretTest,
                         ::testing::Values(CaretScale{"At96", 96}, CaretScale{"At120", 120}, CaretScale{"At144", 144},
                                           CaretScale{"At192", 192}),
                         [](const ::testing::TestParamInfo<CaretScale>& row) { return std::string(row.param.name); });

} // namespace
