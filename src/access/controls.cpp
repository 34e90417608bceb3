// The record of every control, made as the frame draws it, and what changes
// between two records: that is what is announced to screen readers. Focus
// requests and screen readers' presses wait here until the control they are
// meant for is drawn.
#include "access/model.h"

#include <oleacc.h>

#include "access/text_units.h"
#include "app/app.h"

#include "imgui_internal.h" // keyboard focus: NavId, ActiveId and the window an item is in

// Guards g_lastFrame while it is replaced, against readers on other threads,
// and the queue of what screen readers asked for.
static SRWLOCK g_frameLock = SRWLOCK_INIT;
static SRWLOCK g_actionLock = SRWLOCK_INIT;
static std::shared_ptr<const std::vector<std::wstring>> g_files = std::make_shared<std::vector<std::wstring>>();

static std::shared_ptr<const ShownText> NoText()
{
    auto none = std::make_shared<ShownText>();
    none->text = DecodeText(std::string());
    none->version = 0;
    none->font = nullptr;
    none->fontSize = 0.0f;
    none->fontSources = 0;
    return none;
}
static std::shared_ptr<const ShownText> g_text = NoText();

static ControlFrame NothingDrawn()
{
    ControlFrame frame = {};
    frame.focus = frame.page = kNoControl;
    frame.focusRow = frame.chosenRow = frame.caretOffset = frame.selectionStart = frame.selectionEnd = -1;
    frame.listPercent = -1.0;
    frame.files = g_files;
    frame.text = g_text;
    return frame;
}

ControlFrame g_lastFrame = NothingDrawn();
static ControlFrame g_frame = NothingDrawn(); // the frame being drawn

static bool g_framesForgotten = false; // the window is gone (guarded by g_frameLock)

bool FrameSnapshot(ControlFrame& copy)
{
    ::AcquireSRWLockShared(&g_frameLock);
    const bool kept = !g_framesForgotten;
    if (kept)
        copy = g_lastFrame;
    ::ReleaseSRWLockShared(&g_frameLock);
    return kept;
}

void ForgetFrames()
{
    // Taken exclusively: a copy under way on another thread ends first.
    ::AcquireSRWLockExclusive(&g_frameLock);
    g_framesForgotten = true;
    ::ReleaseSRWLockExclusive(&g_frameLock);
}

bool WindowUsable()
{
    return ::IsWindowEnabled(g_mainWindow) != FALSE;
}

std::wstring WideOf(const char* utf8)
{
    std::wstring wide;
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length > 1)
    {
        wide.resize((size_t)length);
        ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], length);
        wide.pop_back();
    }
    return wide;
}

int FileCountOf(const ControlFrame& frame)
{
    return frame.files ? (int)frame.files->size() : 0;
}

std::wstring FileNameOf(const ControlFrame& frame, int row)
{
    return row >= 0 && row < FileCountOf(frame) ? (*frame.files)[row] : std::wstring();
}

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
    /* kShowSecrets */ {kFilesPage, ROLE_SYSTEM_CHECKBUTTON, "Show secrets", false, true, L"Check"},
    /* kFileText */ {kFilesPage, ROLE_SYSTEM_TEXT, "Text", false, true, nullptr},
    /* kBackupPage */ {kClient, ROLE_SYSTEM_PROPERTYPAGE, "Backup/Sync", true, false, nullptr},
    /* kManualBackup */ {kBackupPage, ROLE_SYSTEM_PUSHBUTTON, "Manual Backup", false, true, L"Press"},
    /* kRestoreBackup */ {kBackupPage, ROLE_SYSTEM_PUSHBUTTON, "Restore from Backup", false, true, L"Press"},
    /* kSettingsPage */ {kClient, ROLE_SYSTEM_PROPERTYPAGE, "Settings", true, false, nullptr},
    /* kAutoBackup */ {kSettingsPage, ROLE_SYSTEM_CHECKBUTTON, "Enable Automatic Backups", false, true, L"Check"},
    /* kInterval */ {kSettingsPage, ROLE_SYSTEM_TEXT, "Backup Interval (minutes)", false, true, nullptr},
    // (A reader would say "minus" and "plus" for the labels as drawn.)
    /* kIntervalDown */ {kSettingsPage, ROLE_SYSTEM_PUSHBUTTON, "Decrease Backup Interval", false, true, L"Press"},
    /* kIntervalUp */ {kSettingsPage, ROLE_SYSTEM_PUSHBUTTON, "Increase Backup Interval", false, true, L"Press"},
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
    const int count = (int)g_files->size();
    if (g_focusRequest != kFileList || count == 0)
        return -1;
    if (g_listRow >= 0 && g_listRow < count)
        return g_listRow;
    if (g_lastFrame.chosenRow >= 0 && g_lastFrame.chosenRow < count)
        return g_lastFrame.chosenRow;
    return 0;
}

static void DropFirstAction()
{
    for (int i = 1; i < g_actionCount; i++)
        g_actions[i - 1] = g_actions[i];
    g_actionCount--;
    g_actionFrames = 0;
}

// What else screen readers asked for; the latest of each kind counts.
static Action g_focusAsked = {kNoControl, -1};
static int g_selectionAsked[2] = {-1, -1};
static int g_selectionFrames = 0;
// A scroll: of a row or a line, or (row -1) of the file list to a percentage.
struct ScrollAsked
{
    Control control;
    int row;
    ScrollTo where;
    double percent;
};
static ScrollAsked g_scrollAsked = {kNoControl, -1, ScrollTo::Nearer, 0.0};

// Any thread may ask; the window wakes for it: a message is a reason for frames.
static void Asked()
{
    ::ReleaseSRWLockExclusive(&g_actionLock);
    ::PostMessageW(g_mainWindow, WM_NULL, 0, 0);
}

void AskForAction(Control control, int row)
{
    ::AcquireSRWLockExclusive(&g_actionLock);
    if (g_actionCount <
        (int)(sizeof(g_actions) / sizeof(g_actions[0]))) // else more than anyone presses between two frames
        g_actions[g_actionCount++] = {control, row};
    Asked();
}

void AskForFocus(Control control, int row)
{
    ::AcquireSRWLockExclusive(&g_actionLock);
    g_focusAsked = {control, row};
    Asked();
}

void AskForTextSelection(int start, int end)
{
    ::AcquireSRWLockExclusive(&g_actionLock);
    g_selectionAsked[0] = start;
    g_selectionAsked[1] = end;
    g_selectionFrames = 0;
    Asked();
}

void AskToScroll(Control control, int rowOrLine, ScrollTo where)
{
    ::AcquireSRWLockExclusive(&g_actionLock);
    g_scrollAsked = {control, rowOrLine, where, 0.0};
    Asked();
}

void AskToScrollListTo(double percent)
{
    ::AcquireSRWLockExclusive(&g_actionLock);
    g_scrollAsked = {kFileList, -1, ScrollTo::Top, percent};
    Asked();
}

static Control g_lastPressed = kNoControl; // by a screen reader, in this frame

bool TakeAction(Control control)
{
    ::AcquireSRWLockExclusive(&g_actionLock);
    const bool taken = g_actionCount > 0 && g_actions[0].control == control && control != kFileList;
    if (taken)
    {
        DropFirstAction();
        g_lastPressed = control;
    }
    ::ReleaseSRWLockExclusive(&g_actionLock);
    return taken;
}

int TakeRowAction()
{
    ::AcquireSRWLockExclusive(&g_actionLock);
    int row = -1;
    if (g_actionCount > 0 && g_actions[0].control == kFileList)
    {
        row = g_actions[0].row < (int)g_files->size() ? g_actions[0].row : -1;
        DropFirstAction();
    }
    ::ReleaseSRWLockExclusive(&g_actionLock);
    return row;
}

bool TakeActionValue(Control control, int& value)
{
    ::AcquireSRWLockExclusive(&g_actionLock);
    const bool taken = g_actionCount > 0 && g_actions[0].control == control;
    if (taken)
    {
        value = g_actions[0].row;
        DropFirstAction();
    }
    ::ReleaseSRWLockExclusive(&g_actionLock);
    return taken;
}

bool TakeTextSelection(int& startByte, int& endByte)
{
    ::AcquireSRWLockExclusive(&g_actionLock);
    const int start = g_selectionAsked[0], end = g_selectionAsked[1];
    ::ReleaseSRWLockExclusive(&g_actionLock);
    if (start < 0)
        return false;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiID box = g_lastFrame.controls[kFileText].item;
    if (box == 0 || g.ActiveId != box || g.InputTextState.ID != box)
    {
        // Only a box being edited has a caret: it is made ready first.
        if (g_focusRequest != kFileText)
            RequestFocus(kFileText);
        return false;
    }
    ::AcquireSRWLockExclusive(&g_actionLock);
    g_selectionAsked[0] = g_selectionAsked[1] = -1;
    ::ReleaseSRWLockExclusive(&g_actionLock);
    startByte = ByteOfOffset(g_text->text, start);
    endByte = ByteOfOffset(g_text->text, end);
    return true;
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
    g_frame = NothingDrawn();
    const ImRect display(ImVec2(0.0f, 0.0f), ImGui::GetIO().DisplaySize);
    g_frame.controls[kClient] = {true, 0, display, display, true};
    // The focus a screen reader asked for, from whatever thread it asked on.
    ::AcquireSRWLockExclusive(&g_actionLock);
    const Action focus = g_focusAsked;
    g_focusAsked = {kNoControl, -1};
    ::ReleaseSRWLockExclusive(&g_actionLock);
    if (focus.control == kFileList && focus.row >= 0)
        RequestRowFocus(focus.row);
    else if (focus.control != kNoControl)
        RequestFocus(focus.control);
}

// A scroll a screen reader asked for, when it is for this control: taken.
static bool TakeScroll(Control control, ScrollAsked& asked)
{
    ::AcquireSRWLockExclusive(&g_actionLock);
    asked = g_scrollAsked;
    if (asked.control == control)
        g_scrollAsked = {kNoControl, -1, ScrollTo::Nearer, 0.0};
    ::ReleaseSRWLockExclusive(&g_actionLock);
    return asked.control == control;
}

// Scrolls the window by as much as brings [top, bottom) (where it is drawn
// now) to the top or the bottom of [from, to), or to the nearer of the two
// when it is not wholly within it.
static void ScrollToShow(ImGuiWindow* window, float top, float bottom, float from, float to, ScrollTo where)
{
    if (where == ScrollTo::Nearer)
    {
        if (top >= from && bottom <= to)
            return;
        where = top < from ? ScrollTo::Top : ScrollTo::Bottom;
    }
    ImGui::SetScrollY(window, window->Scroll.y + (where == ScrollTo::Top ? top - from : bottom - to));
}

void RecordFileNames(std::vector<std::wstring> names)
{
    g_files = std::make_shared<const std::vector<std::wstring>>(std::move(names));
}

// The text decoded as the box draws it, in the font it draws it in: made anew
// only when either changes.
static void RecordShownText(const char* text, unsigned version)
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImFontBaked* font = g.FontBaked;
    const int sources = font->ContainerFont != nullptr ? font->ContainerFont->Sources.Size : 0;
    if (g_text->version == version && g_text->font == font && g_text->fontSize == g.FontSize &&
        g_text->fontSources == sources)
        return;
    auto shown = std::make_shared<ShownText>();
    // Each character's advance as the box lays a line out.
    const float scale = g.FontSize / font->Size;
    shown->text = DecodeText(text, [&](char32_t c) { return font->GetCharAdvance((ImWchar)c) * scale; });
    shown->version = version;
    shown->font = font;
    shown->fontSize = g.FontSize;
    shown->fontSources = sources;
    g_text = shown;
}

void RecordFileText(const char* text, unsigned version)
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    RecordControl(kFileText);
    RecordShownText(text, version);
    const DecodedText& shown = g_text->text;
    // The box draws its text in a child window of its own, the last one begun,
    // from its padding on, scrolled sideways while it is being edited.
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    ImGuiWindow* box = parent->DC.ChildWindows.empty() ? nullptr : parent->DC.ChildWindows.back();
    const ImGuiID item = g_frame.controls[kFileText].item;
    const bool editing = g.InputTextState.ID == item && g.ActiveId == item;
    g_frame.lineHeight = g.FontSize;
    if (box == nullptr)
        return;
    const ImVec2 padding = g.Style.FramePadding;
    const ImVec2 drawnAt = box->Pos + padding - box->Scroll;
    const ImVec2 scrolled(editing ? g.InputTextState.Scroll.x : 0.0f, 0.0f);
    g_frame.textOrigin = drawnAt - scrolled;
    g_frame.textVisible = box->InnerClipRect;
    ScrollAsked asked;
    if (TakeScroll(kFileText, asked))
    {
        // Within the space the box keeps its text in, as it does for its cursor.
        const float top = drawnAt.y + (float)asked.row * g.FontSize;
        ScrollToShow(box, top, top + g.FontSize, box->Pos.y + padding.y, box->Pos.y + box->Size.y - padding.y,
                     asked.where);
    }
    if (editing)
    {
        g_frame.caretOffset = OffsetOfByte(shown, g.InputTextState.GetCursorPos());
        const int a = g.InputTextState.GetSelectionStart(), b = g.InputTextState.GetSelectionEnd();
        g_frame.selectionStart = OffsetOfByte(shown, a < b ? a : b);
        g_frame.selectionEnd = OffsetOfByte(shown, a < b ? b : a);
    }
    // While the box has the focus: where it draws its text cursor (a line one
    // pixel wide, from the line's top but one to its bottom but one), for the
    // system caret. The box draws it only while it is edited.
    if (g.NavId == item || g.ActiveId == item)
    {
        const ImGuiInputTextState* state = ImGui::GetInputTextState(item);
        const int cursor = OffsetOfByte(shown, state != nullptr ? state->GetCursorPos() : 0);
        const ImVec2 at =
            ImTrunc(drawnAt + ImVec2(XOf(shown, cursor), (float)(LineOf(shown, cursor) + 1) * g.FontSize) - scrolled);
        g_frame.caretShown = true;
        g_frame.caret = ImRect(at.x, ImFloor(at.y - g.FontSize + 1.0f), at.x + 1.0f, ImCeil(at.y - 1.0f));
    }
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

// The percentage a screen reader scrolled the file list to, and where that
// took it, once a frame has scrolled it there (-1: not yet).
static double g_listPercent = -1.0;
static float g_listPercentScroll = -1.0f;
static bool g_listPercentTaking = false;

void RecordFileList(const ImRect& frame, const ImRect& visible, float rowsTop, float rowHeight)
{
    RecordControlAt(kFileList, 0, frame);
    ImGuiWindow* list = ImGui::GetCurrentWindow();
    g_frame.listVisible = visible;
    g_frame.rowsTop = rowsTop;
    g_frame.rowHeight = rowHeight;
    g_frame.listScroll = list->Scroll.y;
    g_frame.listScrollMax = list->ScrollMax.y;
    // A percentage asked for reads back as asked for while the list stays where
    // it took it (the list scrolls by whole pixels).
    if (g_listPercentTaking)
        g_listPercentScroll = list->Scroll.y;
    g_listPercentTaking = false;
    g_frame.listPercent = g_listPercent;
    g_frame.listPercentScroll = g_listPercentScroll;
    // A row, or a percentage, a screen reader asked to see.
    ScrollAsked asked;
    if (!TakeScroll(kFileList, asked) || rowHeight <= 0.0f)
        return;
    if (asked.row < 0)
    {
        ImGui::SetScrollY(list, (float)(asked.percent / 100.0) * list->ScrollMax.y);
        g_listPercent = asked.percent;
        g_listPercentTaking = true;
        return;
    }
    const float top = rowsTop + (float)asked.row * rowHeight;
    ScrollToShow(list, top, top + rowHeight, visible.Min.y, visible.Max.y, asked.where);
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
    // A caret keeps the size it was made with: at a new scale it is made anew.
    if (g_caretMade && (at.GetWidth() != g_caretAt.GetWidth() || at.GetHeight() != g_caretAt.GetHeight()))
        DestroyTextCaret();
    const bool placed = g_caretMade;
    if (!g_caretMade)
        g_caretMade = ::CreateCaret(g_mainWindow, nullptr, (int)ImMax(1.0f, at.GetWidth()),
                                    (int)ImMax(1.0f, at.GetHeight())) != FALSE;
    if (g_caretMade && (!placed || at.Min != g_caretAt.Min))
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
    RaiseUiaFocus(g_lastFrame);
}

static void AnnounceObject(DWORD event, Control container)
{
    ::NotifyWinEvent(event, g_mainWindow, ObjectIdOf(container), CHILDID_SELF);
}

void EndControls(const ShownValues& values)
{
    static bool recorded = false;

    if (--g_focusRequestFrames <= 0)
        g_focusRequest = kNoControl;
    ::AcquireSRWLockExclusive(&g_actionLock);
    // A press whose control was not drawn for a few frames (its page is not
    // shown) lapses; the next one waits its turn, with frames to come. So does
    // a selection in a text box that is not shown.
    if (g_actionCount > 0 && ++g_actionFrames >= kRequestFrames)
        DropFirstAction();
    if (g_selectionAsked[0] >= 0 && ++g_selectionFrames >= 2 * kRequestFrames)
        g_selectionAsked[0] = g_selectionAsked[1] = -1;
    const bool waiting = g_actionCount > 0 || g_selectionAsked[0] >= 0;
    ::ReleaseSRWLockExclusive(&g_actionLock);
    if (waiting)
        ::PostMessageW(g_mainWindow, WM_NULL, 0, 0);
    const Control pressed = g_lastPressed;
    g_lastPressed = kNoControl;

    static_cast<ShownValues&>(g_frame) = values;
    g_frame.files = g_files;
    g_frame.text = g_text;
    const ControlFrame last = g_lastFrame;
    ::AcquireSRWLockExclusive(&g_frameLock);
    g_lastFrame = g_frame;
    ::ReleaseSRWLockExclusive(&g_frameLock);
    static Control tab = kNoControl;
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
        if (FileCountOf(last) == 0 && FileCountOf(g_lastFrame) > 0 && g_lastFrame.controls[kFileList].shown)
            AnnounceObject(EVENT_OBJECT_REORDER, kFileList);
        if (values.chosenRow != last.chosenRow && g_lastFrame.controls[kFileList].shown && values.chosenRow >= 0)
            Announce(EVENT_OBJECT_SELECTION, kFileList, values.chosenRow);
        if (values.autoBackup != last.autoBackup && g_lastFrame.controls[kAutoBackup].shown)
            Announce(EVENT_OBJECT_STATECHANGE, kAutoBackup);
        if (values.showSecrets != last.showSecrets && g_lastFrame.controls[kShowSecrets].shown)
            Announce(EVENT_OBJECT_STATECHANGE, kShowSecrets);
        if (values.interval != last.interval && g_lastFrame.controls[kInterval].shown)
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
        if (values.fileLoads != last.fileLoads && g_lastFrame.controls[kFileText].shown)
        {
            Announce(EVENT_OBJECT_NAMECHANGE, kFileText);
            Announce(EVENT_OBJECT_VALUECHANGE, kFileText);
        }
        RaiseUiaChanges(last, g_lastFrame);
    }
    recorded = true;
    if (shownTab != kNoControl)
        tab = shownTab;
}
