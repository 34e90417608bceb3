#pragma once
// What a screen reader is told. The window answers Microsoft Active
// Accessibility (MSAA) for its client area, which JAWS and older readers use,
// and UI Automation natively, which Narrator, NVDA and JAWS use where a window
// answers it: lines, words, the caret and the selection of the text box, and
// each file's place in the list. Both answer from one record of the controls,
// made as the frame draws them and handed the values they show; neither reads
// the drawing code's own state.
// Every control the window shows is an element with its label as its name,
// its role, its state, where it is drawn and what pressing it does; the file
// list holds every file of the folder, not only the rows on screen. Focus,
// checking, choosing, values and page changes are announced as they happen.
// A screen reader's request to press something returns at once and is carried
// out in the next frame, so that no dialog it opens can hold the reader. Bad
// requests get error codes, never a crash, and once the window is gone every
// element a reader still holds answers that it is disconnected.
#include <windows.h>

#include <string>
#include <vector>

#include "imgui_internal.h" // ImRect, and ImVec2's arithmetic

// Every control, with an identity that stays the same from frame to frame.
enum Control
{
    kNoControl = -1,
    kClient, // the client area itself, the root of them all
    kMenuBar,
    kFileMenu,
    kFileMenuPopup, // the open File menu, between File and its items
    kExitItem,
    kTabList,
    kFilesTab,
    kBackupTab,
    kSettingsTab,
    kFilesPage,
    kFileList, // its rows are elements of their own, one per file
    kShowSecrets,
    kFileText,
    kBackupPage,
    kManualBackup,
    kRestoreBackup,
    kSettingsPage,
    kAutoBackup,
    kInterval,
    kIntervalDown,
    kIntervalUp,
    kSaveSettings,
    kControlCount
};

// ---------------------------------------------------------------------------
// Recorded by the drawing code, every frame, between BeginControls and
// EndControls. What a screen reader is told comes from the last whole frame:
// calls from it can arrive while a frame waits for a dialog.

void BeginControls();
// Right after the control's widget, which is the last item.
void RecordControl(Control control);
// A control that is not the last item: its library id and rectangle, in the
// window being drawn.
void RecordControlAt(Control control, ImGuiID item, const ImRect& rect);
// A container: drawn this frame within rect (its children's rectangles are added to it).
void RecordContainer(Control control, const ImRect& rect);
// The file list: its frame, the rectangle its rows show through, where row 0
// starts (scrolled out of view when above that) and each row's height.
void RecordFileList(const ImRect& frame, const ImRect& visible, float rowsTop, float rowHeight);
// Right after row's widget in the file list.
void RecordFileRow(int row);
// The file list's names, handed over when the folder is read (not every frame).
void RecordFileNames(std::vector<std::wstring> names);
// Right after the text box's widget: the text it shows (UTF-8) and a number
// that changes whenever the text does. While the box has the keyboard focus,
// the system caret follows its text cursor.
void RecordFileText(const char* text, unsigned version);
// Before the text box is drawn: a selection a screen reader asked for, as
// byte offsets into the text, applied when the box is being edited. False
// when there is none.
bool TakeTextSelection(int& startByte, int& endByte);
// The values the controls show, handed over with each frame's record.
struct ShownValues
{
    bool autoBackup;
    int interval;
    int chosenRow;      // the chosen file, -1 for none
    unsigned fileLoads; // counts the whole new texts put into the text box
    bool showSecrets;   // "Show secrets" is checked
    bool textReadOnly;  // the text box takes no typing: its secrets are masked
};
// After the frame: the values the controls show, then the new record replaces
// the last, and what changed is announced.
void EndControls(const ShownValues& values);

// Which control has the keyboard focus in the last frame (kNoControl for none),
// and which row when it is the file list.
Control FocusedControl();
int FocusedRow();

// Moves the keyboard focus to the control (a row of the file list: the one
// that had the focus last, else the chosen one, else the first) when it is
// next recorded, showing the focus mark unless told not to. A text field is
// made ready for typing.
void RequestFocus(Control control, bool showMark = true);
// The same, to a row of the file list.
void RequestRowFocus(int row);
// Whether the file list is to take the focus in this frame, and on which row:
// the list must not leave that row out.
int RowToFocus();
// How many rows of the file list were in view in the last frame.
int RowsInView();

// A press asked for by a screen reader, carried out once by the frame that
// takes it: true for the control it is meant for.
bool TakeAction(Control control);
// The row of the file list a screen reader asked to choose, or -1.
int TakeRowAction();
// A value a screen reader gave the control (the interval), taken once.
bool TakeActionValue(Control control, int& value);

// ---------------------------------------------------------------------------
// For the window procedure.

// WM_GETOBJECT: UI Automation's root element, or the client area's accessible
// object and the containers'. Returns false when the request is not one of
// them, for DefWindowProc.
bool AnswerGetObject(HWND window, WPARAM flags, LPARAM objectId, LRESULT& result);
// WM_SETFOCUS: the window has the keyboard focus; the focused control is announced.
void AnnounceFocus(HWND window);
// WM_KILLFOCUS: the window no longer has the keyboard focus.
void WindowLostFocus();
// WM_DESTROY: every element a screen reader holds answers from now on that it is gone.
void DisconnectAccessibility();
