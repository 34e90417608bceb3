// The record of every control, made as the frame draws it, and what changes
// between two records: that is what is announced to screen readers. Focus
// requests and screen readers' presses wait here until the control they are
// meant for is drawn.
#include "access/model.h"

#include <oleacc.h>

#include "app/app.h"
#include "settings/settings.h"
#include "ui/workspace.h"

#include "imgui_internal.h" // keyboard focus: NavId, ActiveId and the window an item is in

ControlFrame g_lastFrame = {{}, kNoControl, -1, kNoControl, ImRect(), 0.0f, 0.0f, false, ImRect()};
static ControlFrame g_frame = {}; // the frame being drawn

// What each control is. The containers are objects of their own; the rest are
// elements of their container.
static const ControlInfo kControls[kControlCount] = {
    /* kClient */ {kNoControl, ROLE_SYSTEM_CLIENT, "Tessmire", true, false, nullptr},
    /* kMenuBar */ {kClient, ROLE_SYSTEM_MENUBAR, "Menu Bar", true, false, nullptr},
    /* kFileMenu */ {kMenuBar, ROLE_SYSTEM_MENUITEM, "File", true, true, L"Open"},
    /* kFileMenuPopup */ {kFileMenu, ROLE_SYSTEM_MENUPOPUP, "File", true, false, nullptr},
    /* kExitItem */ {kFileMenuPopup, ROLE_SYSTEM_MENUITEM, "Exit", false, true, L"Execute"},
    /* kTabList */ {kClient, ROLE_SYSTEM_PAGETABLIST, "Tabs", true, false, nullptr},
    /* kFilesTab */ {kTabList, ROLE_SYSTEM_PAGETAB, "Files", false, true, L"Switch"},
    /* kBackupTab */ {kTabList, ROLE_SYSTEM_PAGETAB, "Backup/Sync", false, true, L"Switch"},
    /* kSettingsTab */ {kTabList, ROLE_SYSTEM_PAGETAB, "Settings", false, true, L"Switch"},
    /* kFilesPage */ {kClient, ROLE_SYSTEM_PROPERTYPAGE, "Files", true, false, nullptr},
    /* kFileList */ {kFilesPage, ROLE_SYSTEM_LIST, "Files", true, true, nullptr},
    /* kFileText */ {kFilesPage, ROLE_SYSTEM_TEXT, "Text", false, true, nullptr},
    /* kBackupPage */ {kClient, ROLE_SYSTEM_PROPERTYPAGE, "Backup/Sync", true, false, nullptr},
    /* kManualBackup */ {kBackupPage, ROLE_SYSTEM_PUSHBUTTON, "Manual Backup", false, true, L"Press"},
    /* kRestoreBackup */ {kBackupPage, ROLE_SYSTEM_PUSHBUTTON, "Restore from Backup", false, true, L"Press"},
    /* kSettingsPage */ {kClient, ROLE_SYSTEM_PROPERTYPAGE, "Settings", true, false, nullptr},
    /* kAutoBackup */ {kSettingsPage, ROLE_SYSTEM_CHECKBUTTON, "Enable Automatic Backups", false, true, L"Check"},
    /* kInterval */ {kSettingsPage, ROLE_SYSTEM_TEXT, "Backup Interval (minutes)", false, true, nullptr},
    /* kIntervalDown */ {kSettingsPage, ROLE_SYSTEM_PUSHBUTTON, "-", false, true, L"Press"},
    /* kIntervalUp */ {kSettingsPage, ROLE_SYSTEM_PUSHBUTTON, "+", false, true, L"Press"},
    /* kSaveSettings */ {kSettingsPage, ROLE_SYSTEM_PUSHBUTTON, "Save Settings", false, true, L"Press"},
};

const ControlInfo& InfoOf(Control control)
{
    return kControls[control];
}

LONG ObjectIdOf(Control container)
{
    return container == kClient ? OBJID_CLIENT : (LONG)container;
}

Control ContainerOfObjectId(LONG objectId)
{
    if (objectId == OBJID_CLIENT)
        return kClient;
    if (objectId > kClient && objectId < kControlCount && kControls[objectId].object)
        return (Control)objectId;
    return kNoControl;
}

int ShownChildren(Control container, Control (&out)[8])
{
    int count = 0;
    for (int c = 0; c < kControlCount && count < 8; c++)
        if (kControls[c].parent == container && g_lastFrame.controls[c].shown)
            out[count++] = (Control)c;
    return count;
}

void EventTarget(Control control, int row, LONG& objectId, LONG& childId)
{
    if (control == kFileList && row >= 0)
    {
        objectId = ObjectIdOf(kFileList);
        childId = row + 1;
        return;
    }
    childId = CHILDID_SELF;
    objectId = ObjectIdOf(kClient);
    const Control parent = kControls[control].parent;
    if (parent == kNoControl)
        return;
    Control siblings[8];
    const int count = ShownChildren(parent, siblings);
    for (int i = 0; i < count; i++)
        if (siblings[i] == control)
        {
            objectId = ObjectIdOf(parent);
            childId = i + 1;
        }
}

// ---------------------------------------------------------------------------
// Focus requests and presses, waiting for their control to be drawn. A request
// for a control that is not drawn within a few frames (its page is not shown)
// lapses.

static const int kRequestFrames = 4;
// The window opens with the focus on its first control, unmarked until a key is used.
static Control g_focusRequest = kFilesTab;
static bool g_focusRequestMark = false;
static int g_focusRequestFrames = kRequestFrames;
static int g_listRow = -1; // the row of the file list that had the focus last

// Presses wait in turn, one carried out per frame, so that quick presses in a
// row all count.
struct Action
{
    Control control;
    int row;
};
static Action g_actions[8];
static int g_actionCount = 0;
static int g_actionFrames = 0; // how long the first has waited

void RequestFocus(Control control, bool showMark)
{
    g_focusRequest = control;
    g_focusRequestMark = showMark;
    g_focusRequestFrames = kRequestFrames;
}

void RequestRowFocus(int row)
{
    g_listRow = row;
    RequestFocus(kFileList);
}

int RowsInView()
{
    const float height = g_lastFrame.listVisible.GetHeight();
    return g_lastFrame.rowHeight > 0.0f && height > 0.0f ? (int)(height / g_lastFrame.rowHeight) : 1;
}

int RowToFocus()
{
    if (g_focusRequest != kFileList || FileCount() == 0)
        return -1;
    if (g_listRow >= 0 && g_listRow < FileCount())
        return g_listRow;
    if (g_selectedFile >= 0 && g_selectedFile < FileCount())
        return g_selectedFile;
    return 0;
}

static void DropFirstAction()
{
    for (int i = 1; i < g_actionCount; i++)
        g_actions[i - 1] = g_actions[i];
    g_actionCount--;
    g_actionFrames = 0;
}

void AskForAction(Control control, int row)
{
    if (g_actionCount == (int)(sizeof(g_actions) / sizeof(g_actions[0])))
        return; // more than anyone presses between two frames
    g_actions[g_actionCount++] = {control, row};
    // The window wakes for it: a message is a reason for frames.
    ::PostMessageW(g_mainWindow, WM_NULL, 0, 0);
}

void AskForFocus(Control control, int row)
{
    if (control == kFileList && row >= 0)
        RequestRowFocus(row);
    else
        RequestFocus(control);
    ::PostMessageW(g_mainWindow, WM_NULL, 0, 0);
}

static Control g_lastPressed = kNoControl; // by a screen reader, in this frame

bool TakeAction(Control control)
{
    if (g_actionCount == 0 || g_actions[0].control != control || control == kFileList)
        return false;
    DropFirstAction();
    g_lastPressed = control;
    return true;
}

int TakeRowAction()
{
    if (g_actionCount == 0 || g_actions[0].control != kFileList)
        return -1;
    const int row = g_actions[0].row;
    DropFirstAction();
    return row < FileCount() ? row : -1;
}

// Gives the keyboard focus to the item, as the keys that move it do: its
// window focused, the item scrolled into view and marked. A text field is made
// ready for typing, as tabbing into one does.
static void FocusItem(Control control, ImGuiID item)
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (g.ActiveId != 0 && g.ActiveId != item)
        ImGui::ClearActiveID(); // a text box being edited lets go, as when it is tabbed out of
    ImGui::FocusWindow(window);
    ImGui::SetFocusID(item, window);
    if (g.LastItemData.ID == item)
        ImGui::ScrollToItem(ImGuiScrollFlags_KeepVisibleEdgeY);
    if (InfoOf(control).role == ROLE_SYSTEM_TEXT)
    {
        ImGui::ActivateItemByID(item);
        g.NavNextActivateFlags |= ImGuiActivateFlags_PreferInput;
    }
    if (g_focusRequestMark)
        ImGui::SetNavCursorVisibleAfterMove();
}

// ---------------------------------------------------------------------------
// The record

void BeginControls()
{
    const ControlFrame empty = {};
    g_frame = empty;
    g_frame.focus = kNoControl;
    g_frame.focusRow = -1;
    g_frame.page = kNoControl;
    const ImRect display(ImVec2(0.0f, 0.0f), ImGui::GetIO().DisplaySize);
    g_frame.controls[kClient] = {true, 0, display, display, true};
}

void RecordControlAt(Control control, ImGuiID item, const ImRect& rect)
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ControlRecord& record = g_frame.controls[control];
    if (record.shown)
        record.area.Add(rect);
    else
        record.area = rect;
    record.shown = true;
    record.placed = true;
    record.item = item;
    record.rect = rect;
    // Its containers are drawn where their controls are, unless placed
    // themselves (the menu bar does not grow by the menu that opens from it);
    // a page is shown when any of its controls is.
    for (Control parent = InfoOf(control).parent; parent != kNoControl && parent != kClient;
         parent = InfoOf(parent).parent)
    {
        ControlRecord& container = g_frame.controls[parent];
        if (!container.shown)
        {
            container.rect = rect;
            container.area = rect;
        }
        else
        {
            container.area.Add(rect);
            if (!container.placed)
                container.rect.Add(rect);
        }
        container.shown = true;
        if (InfoOf(parent).role == ROLE_SYSTEM_PROPERTYPAGE)
            g_frame.page = parent;
    }
    if (item != 0 && g.NavId == item)
        g_frame.focus = control;
    if (g_focusRequest == control && control != kFileList && item != 0)
    {
        FocusItem(control, item);
        g_focusRequest = kNoControl;
    }
}

void RecordControl(Control control)
{
    RecordControlAt(control, ImGui::GetItemID(), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

void RecordContainer(Control control, const ImRect& rect)
{
    RecordControlAt(control, 0, rect);
}

void RecordFileList(const ImRect& frame, const ImRect& visible, float rowsTop, float rowHeight)
{
    RecordControlAt(kFileList, 0, frame);
    g_frame.listVisible = visible;
    g_frame.rowsTop = rowsTop;
    g_frame.rowHeight = rowHeight;
}

void RecordFileRow(int row)
{
    if (ImGui::IsItemFocused())
    {
        g_frame.focus = kFileList;
        g_frame.focusRow = row;
        if (g_focusRequest != kFileList) // (while a move to another row waits, that row is the one to keep)
            g_listRow = row;
    }
    if (g_focusRequest == kFileList && row == RowToFocus())
    {
        FocusItem(kFileList, ImGui::GetItemID());
        g_focusRequest = kNoControl;
    }
}

void RecordCaret(const ImRect& caret)
{
    g_frame.caretShown = true;
    g_frame.caret = caret;
}

Control FocusedControl()
{
    return g_lastFrame.focus;
}

int FocusedRow()
{
    return g_lastFrame.focusRow;
}

// ---------------------------------------------------------------------------
// Announcements: what changed since the last record

static void Announce(DWORD event, Control control, int row = -1)
{
    LONG objectId, childId;
    EventTarget(control, row, objectId, childId);
    ::NotifyWinEvent(event, g_mainWindow, objectId, childId);
}

// The system caret, which screen readers and magnifiers follow: made while
// the text box has the focus and the window has it, never shown (the box
// draws its own), and moved with the text cursor.
static bool g_windowFocused = false;
static bool g_caretMade = false;
static ImRect g_caretAt;

static void DestroyTextCaret()
{
    if (g_caretMade)
        ::DestroyCaret();
    g_caretMade = false;
}

static void FollowCaret()
{
    if (!g_frame.caretShown || !g_windowFocused)
    {
        DestroyTextCaret();
        return;
    }
    const ImRect& at = g_frame.caret;
    if (!g_caretMade)
    {
        g_caretMade = ::CreateCaret(g_mainWindow, nullptr, (int)ImMax(1.0f, at.GetWidth()),
                                    (int)ImMax(1.0f, at.GetHeight())) != FALSE;
        g_caretAt = ImRect();
    }
    if (g_caretMade && (at.Min.x != g_caretAt.Min.x || at.Min.y != g_caretAt.Min.y))
    {
        g_caretAt = at;
        ::SetCaretPos((int)at.Min.x, (int)at.Min.y);
        // Windows says a moved caret moved; said here as well, for systems
        // that do not (Wine 8 among them): a reader takes the second as the first.
        ::NotifyWinEvent(EVENT_OBJECT_LOCATIONCHANGE, g_mainWindow, OBJID_CARET, CHILDID_SELF);
    }
}

void WindowLostFocus()
{
    g_windowFocused = false;
    DestroyTextCaret(); // a window keeps a caret only while it has the focus
}

void AnnounceFocus(HWND window)
{
    if (window != g_mainWindow || ::GetFocus() != window)
        return;
    g_windowFocused = true;
    if (g_lastFrame.focus == kNoControl)
        ::NotifyWinEvent(EVENT_OBJECT_FOCUS, window, OBJID_CLIENT, CHILDID_SELF);
    else
        Announce(EVENT_OBJECT_FOCUS, g_lastFrame.focus, g_lastFrame.focusRow);
}

static void AnnounceObject(DWORD event, Control container)
{
    ::NotifyWinEvent(event, g_mainWindow, ObjectIdOf(container), CHILDID_SELF);
}

void EndControls()
{
    static bool recorded = false;
    static bool autoBackup = false;
    static int interval = 0;
    static unsigned fileLoads = 0;
    static int chosenRow = -1;
    static int fileCount = 0;
    static Control tab = kNoControl;

    if (--g_focusRequestFrames <= 0)
        g_focusRequest = kNoControl;
    // A press whose control was not drawn for a few frames (its page is not
    // shown) lapses; the next one waits its turn, with frames to come.
    if (g_actionCount > 0 && ++g_actionFrames >= kRequestFrames)
        DropFirstAction();
    if (g_actionCount > 0)
        ::PostMessageW(g_mainWindow, WM_NULL, 0, 0);
    const Control pressed = g_lastPressed;
    g_lastPressed = kNoControl;

    const ControlFrame last = g_lastFrame;
    g_lastFrame = g_frame;
    FollowCaret();
    const Control shownTab = g_lastFrame.page == kFilesPage      ? kFilesTab
                             : g_lastFrame.page == kBackupPage   ? kBackupTab
                             : g_lastFrame.page == kSettingsPage ? kSettingsTab
                                                                 : kNoControl;

    // The File menu opens and closes as a Windows menu does, in the order
    // readers expect: the menu mode and its popup first, the focus in it after.
    const bool menuOpen = g_lastFrame.controls[kFileMenuPopup].shown;
    if (recorded && menuOpen != last.controls[kFileMenuPopup].shown)
    {
        if (menuOpen)
        {
            AnnounceObject(EVENT_SYSTEM_MENUSTART, kMenuBar);
            AnnounceObject(EVENT_SYSTEM_MENUPOPUPSTART, kFileMenuPopup);
        }
        else
        {
            AnnounceObject(EVENT_SYSTEM_MENUPOPUPEND, kFileMenuPopup);
            AnnounceObject(EVENT_SYSTEM_MENUEND, kMenuBar);
        }
        Announce(EVENT_OBJECT_STATECHANGE, kFileMenu);
    }

    // The focus, from the first record on (the window may have had the
    // keyboard focus before there was a control to give it to).
    // (Whether the window has the focus is asked only then: asking costs a
    // call into the system.)
    if (g_lastFrame.focus != kNoControl &&
        (!recorded || g_lastFrame.focus != last.focus || g_lastFrame.focusRow != last.focusRow) &&
        ::GetFocus() == g_mainWindow)
        Announce(EVENT_OBJECT_FOCUS, g_lastFrame.focus, g_lastFrame.focusRow);
    // The rest changes from the window as it opens.
    if (recorded)
    {
        if (shownTab != tab && shownTab != kNoControl)
        {
            ::NotifyWinEvent(EVENT_OBJECT_REORDER, g_mainWindow, OBJID_CLIENT, CHILDID_SELF);
            Announce(EVENT_OBJECT_SELECTION, shownTab);
        }
        // Files that appear in a folder that had none.
        if (fileCount == 0 && FileCount() > 0 && g_lastFrame.controls[kFileList].shown)
            AnnounceObject(EVENT_OBJECT_REORDER, kFileList);
        if (g_selectedFile != chosenRow && g_lastFrame.controls[kFileList].shown && g_selectedFile >= 0)
            Announce(EVENT_OBJECT_SELECTION, kFileList, g_selectedFile);
        if (g_autoBackup != autoBackup && g_lastFrame.controls[kAutoBackup].shown)
            Announce(EVENT_OBJECT_STATECHANGE, kAutoBackup);
        if (g_backupInterval != interval && g_lastFrame.controls[kInterval].shown)
        {
            Announce(EVENT_OBJECT_VALUECHANGE, kInterval);
            // A reader speaks the value of what has the focus, or of what it
            // pressed: a spin button pressed says the new value itself.
            for (Control stepper : {kIntervalDown, kIntervalUp})
                if (stepper == pressed || stepper == g_lastFrame.focus)
                    Announce(EVENT_OBJECT_VALUECHANGE, stepper);
        }
        // A new file's text is announced whole, with the name it brings; an
        // edit is not (readers echo the keys typed themselves).
        if (g_fileLoads != fileLoads && g_lastFrame.controls[kFileText].shown)
        {
            Announce(EVENT_OBJECT_NAMECHANGE, kFileText);
            Announce(EVENT_OBJECT_VALUECHANGE, kFileText);
        }
    }
    recorded = true;
    autoBackup = g_autoBackup;
    interval = g_backupInterval;
    fileLoads = g_fileLoads;
    chosenRow = g_selectedFile;
    fileCount = g_lastFrame.controls[kFileList].shown ? FileCount() : fileCount;
    if (shownTab != kNoControl)
        tab = shownTab;
}
