// The keys that move the keyboard focus the way Windows does, where the
// library's own navigation would not: Tab and Shift+Tab go through the shown
// tab's controls in reading order, one stop each (the tab strip and the file
// list included; arrows move within those two); Ctrl+Tab, Ctrl+Shift+Tab,
// Ctrl+PageDown and Ctrl+PageUp go through the tabs; Alt or F10 go to the File
// menu and back. The library would otherwise tab through the items of one of
// its windows only, switch windows on Ctrl+Tab and toggle a menu layer of its
// own on Alt: those keys are claimed from it, a frame ahead.
#include "ui/workspace.h"

#include "access/access.h"
#include "imgui.h"
#include "imgui_internal.h" // key ownership

Control g_shownTab = kFilesTab;
Control g_tabToSelect = kNoControl;

static const ImGuiID kKeysOwner = ImHashStr("##window keys");
static const Control kTabs[] = {kFilesTab, kBackupTab, kSettingsTab};
static Control g_focusBeforeMenu = kNoControl;
static bool g_altAlone = false; // Alt is down, and nothing else has happened since it went down

// The keys acted on with modifiers, and the modifiers each was pressed with.
// A quick chord (Ctrl down, Tab down, Tab up, Ctrl up within milliseconds, as
// a fast typist or a macro sends it) reaches the library as key events whose
// modifiers the backend reads with GetKeyState when it takes each message.
// That is meant to answer as of the message; answered with the keyboard as it
// is at the call (as was seen under Wine), Ctrl is already up by then, and
// Ctrl+Tab arrives as Tab. The key messages themselves come in the order the
// keys went, so the modifiers are followed here from them, and each press
// keeps the ones it came with until a frame takes it.
static const ImGuiKey kChordKeys[] = {ImGuiKey_Tab, ImGuiKey_PageDown, ImGuiKey_PageUp, ImGuiKey_UpArrow,
                                      ImGuiKey_DownArrow};
static const WPARAM kChordVirtualKeys[] = {VK_TAB, VK_NEXT, VK_PRIOR, VK_UP, VK_DOWN};
static const int kChordKeyCount = IM_ARRAYSIZE(kChordKeys);
static unsigned g_modifierKeysDown = 0; // left and right Ctrl, Shift and Alt, a bit each
struct Press
{
    int key; // index in kChordKeys
    ImGuiKeyChord mods;
};
static ImVector<Press> g_presses;                   // not yet taken by a frame, oldest first
static ImGuiKeyChord g_modsOfPress[kChordKeyCount]; // of the last press a frame took

static ImGuiKeyChord ModsDown()
{
    return ((g_modifierKeysDown & 0x03) ? ImGuiMod_Ctrl : 0) | ((g_modifierKeysDown & 0x0c) ? ImGuiMod_Shift : 0) |
           ((g_modifierKeysDown & 0x30) ? ImGuiMod_Alt : 0);
}

void NoteKeyMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SETFOCUS)
    {
        // Modifiers held down before the window had the focus sent it nothing.
        g_modifierKeysDown = 0;
        const int sides[] = {VK_LCONTROL, VK_RCONTROL, VK_LSHIFT, VK_RSHIFT, VK_LMENU, VK_RMENU};
        for (int i = 0; i < 6; i++)
            if (::GetKeyState(sides[i]) & 0x8000)
                g_modifierKeysDown |= 1u << i;
        return;
    }
    const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
    if (!down && msg != WM_KEYUP && msg != WM_SYSKEYUP)
        return;
    // Right Ctrl and Alt come with the extended-key flag; right Shift has a scan code of its own.
    const bool right = wParam == VK_SHIFT ? ((lParam >> 16) & 0xff) == 0x36 : ((lParam >> 24) & 1) != 0;
    const int first = wParam == VK_CONTROL ? 0 : wParam == VK_SHIFT ? 2 : wParam == VK_MENU ? 4 : -1;
    if (first >= 0)
    {
        const unsigned bit = 1u << (first + (right ? 1 : 0));
        g_modifierKeysDown = down ? g_modifierKeysDown | bit : g_modifierKeysDown & ~bit;
        return;
    }
    if (!down || (lParam & (1 << 30))) // a release, or the keyboard repeating a held key
        return;
    for (int i = 0; i < kChordKeyCount; i++)
        if (kChordVirtualKeys[i] == wParam)
        {
            if (g_presses.Size >= 32) // presses the library never took (no context yet)
                g_presses.erase(g_presses.begin());
            g_presses.push_back({i, ModsDown()});
        }
}

// Each press the library takes in this frame takes the modifiers noted with
// it. A press that came with no message (sent to the library directly) takes
// the library's own.
static void TakePresses()
{
    const ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < kChordKeyCount; i++)
    {
        if (!ImGui::IsKeyPressed(kChordKeys[i], 0, ImGuiKeyOwner_Any))
            continue;
        g_modsOfPress[i] = io.KeyMods;
        for (Press* press = g_presses.begin(); press != g_presses.end(); ++press)
            if (press->key == i)
            {
                g_modsOfPress[i] = press->mods;
                g_presses.erase(press);
                break;
            }
    }
}

int ModsOfPress(int key)
{
    for (int i = 0; i < kChordKeyCount; i++)
        if (kChordKeys[i] == key)
            return g_modsOfPress[i];
    return ImGui::GetIO().KeyMods;
}

// The tab shown, or about to be.
static Control CurrentTab()
{
    return g_tabToSelect != kNoControl ? g_tabToSelect : g_shownTab;
}

// The shown tab's stops for Tab, in reading order, the tab strip first.
static int Stops(Control (&stops)[6])
{
    int count = 0;
    stops[count++] = CurrentTab();
    if (CurrentTab() == kFilesTab)
    {
        if (FileCount() > 0)
            stops[count++] = kFileList;
        if (g_fileHasSecrets)
            stops[count++] = kShowSecrets;
        stops[count++] = kFileText;
    }
    else if (CurrentTab() == kBackupTab)
    {
        stops[count++] = kManualBackup;
        stops[count++] = kRestoreBackup;
    }
    else
    {
        for (Control control : {kAutoBackup, kInterval, kIntervalDown, kIntervalUp, kSaveSettings})
            stops[count++] = control;
    }
    return count;
}

static bool IsTab(Control control)
{
    return control == kFilesTab || control == kBackupTab || control == kSettingsTab;
}

static bool InMenu()
{
    return FocusedControl() == kFileMenu || FocusedControl() == kExitItem;
}

static void MoveFocus(int direction)
{
    Control stops[6];
    const int count = Stops(stops);
    int at = -1;
    for (int i = 0; i < count; i++)
        if (stops[i] == FocusedControl() || (i == 0 && IsTab(FocusedControl())))
            at = i;
    const int next = at < 0 ? (direction > 0 ? 0 : count - 1) : (at + direction + count) % count;
    RequestFocus(stops[next]);
}

// Shows the tab beside the shown one; with wrap, past the last comes the
// first. The focus goes with it: to the new tab if it was on the tab strip,
// else to the first control of the new page.
static void SwitchTab(int direction, bool wrap)
{
    int at = 0;
    for (int i = 0; i < 3; i++)
        if (kTabs[i] == CurrentTab())
            at = i;
    int next = at + direction;
    next = wrap ? (next + 3) % 3 : next < 0 ? 0 : next > 2 ? 2 : next;
    if (next == at)
        return;
    const bool onStrip = IsTab(FocusedControl()) || FocusedControl() == kNoControl;
    g_tabToSelect = kTabs[next];
    Control stops[6];
    Stops(stops);
    RequestFocus(onStrip ? kTabs[next] : stops[1]);
}

static void ToggleMenu()
{
    if (InMenu())
    {
        ImGui::ClosePopupsExceptModals();
        RequestFocus(g_focusBeforeMenu != kNoControl ? g_focusBeforeMenu : CurrentTab());
        return;
    }
    g_focusBeforeMenu = FocusedControl();
    RequestFocus(kFileMenu);
}

// Any key but Alt itself (either Alt, and the Alt modifier the library keeps
// as a key of its own) went down in this frame.
static bool AnyOtherKeyPressed()
{
    for (int key = ImGuiKey_NamedKey_BEGIN; key < ImGuiKey_NamedKey_END; key++)
        if (key != ImGuiKey_LeftAlt && key != ImGuiKey_RightAlt && key != ImGuiKey_ReservedForModAlt &&
            ImGui::IsKeyPressed((ImGuiKey)key, false))
            return true;
    return false;
}

void HandleWindowKeys()
{
    const ImGuiIO& io = ImGui::GetIO();
    const Control focused = FocusedControl();
    TakePresses();

    // Claimed for the next frame: the library checks its keys before this runs.
    // Page Down and Page Up are claimed always, not only while Ctrl is down:
    // Ctrl and the key often come in the same frame, too late to claim them.
    ImGui::SetKeyOwner(ImGuiKey_Tab, kKeysOwner);
    ImGui::SetKeyOwner(ImGuiKey_LeftAlt, kKeysOwner);
    ImGui::SetKeyOwner(ImGuiKey_RightAlt, kKeysOwner);
    ImGui::SetKeyOwner(ImGuiKey_PageDown, kKeysOwner);
    ImGui::SetKeyOwner(ImGuiKey_PageUp, kKeysOwner);
    if (IsTab(focused))
        for (ImGuiKey key : {ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow, ImGuiKey_DownArrow,
                             ImGuiKey_Home, ImGuiKey_End})
            ImGui::SetKeyOwner(key, kKeysOwner);
    const bool menuOpen = g_fileMenuOpen;
    if (focused == kFileMenu && !menuOpen)
        ImGui::SetKeyOwner(ImGuiKey_Escape, kKeysOwner);

    // Tab and Ctrl+Tab; Ctrl+PageDown and Ctrl+PageUp.
    const ImGuiKeyChord tabMods = ModsOfPress(ImGuiKey_Tab);
    if (ImGui::IsKeyPressed(ImGuiKey_Tab, ImGuiInputFlags_Repeat, kKeysOwner) && !(tabMods & ImGuiMod_Alt))
    {
        if (tabMods & ImGuiMod_Ctrl)
            SwitchTab((tabMods & ImGuiMod_Shift) ? -1 : 1, true);
        else if (!InMenu())
            MoveFocus((tabMods & ImGuiMod_Shift) ? -1 : 1);
    }
    // (A text box being edited claims Page Down and Page Up for itself; with
    // Ctrl they still go through the tabs, as in a Windows property sheet.)
    const bool pageDown = ImGui::IsKeyPressed(ImGuiKey_PageDown, ImGuiInputFlags_Repeat, ImGuiKeyOwner_Any);
    const bool pageUp = ImGui::IsKeyPressed(ImGuiKey_PageUp, ImGuiInputFlags_Repeat, ImGuiKeyOwner_Any);
    if ((ModsOfPress(pageDown ? ImGuiKey_PageDown : ImGuiKey_PageUp) & ImGuiMod_Ctrl) && (pageDown || pageUp))
        SwitchTab(pageDown ? 1 : -1, true);
    // In the file list, a page of rows at a time: to the last row in view, or a
    // page further when already there, as a Windows list box does.
    else if (focused == kFileList && (pageDown || pageUp))
    {
        const int page = RowsInView() > 1 ? RowsInView() - 1 : 1;
        const int row = FocusedRow() + (pageDown ? page : -page);
        MoveToFile(row < 0 ? 0 : row >= FileCount() ? FileCount() - 1 : row);
    }

    // The arrows, Home and End on the tab strip show the tab they lead to.
    if (IsTab(focused))
    {
        if (ImGui::IsKeyPressed(ImGuiKey_LeftArrow, ImGuiInputFlags_Repeat, kKeysOwner))
            SwitchTab(-1, false);
        if (ImGui::IsKeyPressed(ImGuiKey_RightArrow, ImGuiInputFlags_Repeat, kKeysOwner))
            SwitchTab(1, false);
        if (ImGui::IsKeyPressed(ImGuiKey_Home, 0, kKeysOwner))
            SwitchTab(-2, false);
        if (ImGui::IsKeyPressed(ImGuiKey_End, 0, kKeysOwner))
            SwitchTab(2, false);
    }

    // Alt pressed and released on its own, or F10: to the File menu, or back
    // from it. Anything else in between (Alt+F4, a click, leaving the window
    // with Alt+Tab) makes it no menu key, in the frame Alt went down in too:
    // a chord sent at once (by a macro, or typed fast) brings Alt and the
    // other key down in one frame, and Alt up in the next.
    const bool altPressed =
        ImGui::IsKeyPressed(ImGuiKey_LeftAlt, 0, kKeysOwner) || ImGui::IsKeyPressed(ImGuiKey_RightAlt, 0, kKeysOwner);
    const bool notAlone =
        AnyOtherKeyPressed() || ImGui::IsAnyMouseDown() || io.InputQueueCharacters.Size > 0 || io.AppFocusLost;
    if (altPressed || notAlone)
        g_altAlone = altPressed && !notAlone;
    if (g_altAlone &&
        (ImGui::IsKeyReleased(ImGuiKey_LeftAlt, kKeysOwner) || ImGui::IsKeyReleased(ImGuiKey_RightAlt, kKeysOwner)))
    {
        g_altAlone = false;
        ToggleMenu();
    }
    if (ImGui::IsKeyPressed(ImGuiKey_F10, false) && !io.KeyShift && !io.KeyCtrl && !io.KeyAlt)
        ToggleMenu();
    if (focused == kFileMenu && !menuOpen && ImGui::IsKeyPressed(ImGuiKey_Escape, 0, kKeysOwner))
        ToggleMenu();
}
