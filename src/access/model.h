#pragma once
// Inside the accessibility room: the record of the last whole frame, which the
// recording (controls.cpp) writes and the accessible objects (accessible.cpp)
// read, and what each control is.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/text_units.h"

struct ControlRecord
{
    bool shown;   // drawn in the frame
    ImGuiID item; // the library's id of its widget
    ImRect rect;  // where, in client pixels
    ImRect area;  // where it and everything in it are drawn: an open menu lies outside its item
    bool placed;  // its rect was given, not gathered from its controls
};

// The text box's text as last drawn, decoded once as it is drawn, with the
// font it is drawn in. Replaced when either changes, never changed, so that a
// reader on another thread can keep one while it reads. Every reader reads it.
struct ShownText
{
    DecodedText text;
    unsigned version;
    // The font it was laid out with, at what size, and how many fonts that
    // one draws from (fonts merged into it later change its characters' widths).
    const void* font;
    float fontSize;
    int fontSources;
};

struct ControlFrame : ShownValues
{
    ControlRecord controls[kControlCount];
    Control focus; // which control has the library's keyboard focus, kNoControl for none
    int focusRow;  // and which row, when it is the file list
    Control page;  // the page shown: kFilesPage, kBackupPage or kSettingsPage
    // The file list's rows: row i spans [rowsTop + i * rowHeight, + rowHeight)
    // across the list's frame, and is on screen where that meets visible.
    // How far it is scrolled and can be; and the percentage a reader last
    // scrolled it to, with where that took it (listPercent < 0: none).
    ImRect listVisible;
    float rowsTop;
    float rowHeight;
    float listScroll, listScrollMax;
    double listPercent;
    float listPercentScroll;
    // (And the values the controls show, as the drawing code handed them.)
    std::shared_ptr<const std::vector<std::wstring>> files; // the list's names, shared until the folder is read again
    std::shared_ptr<const ShownText> text;
    // The text box: where its text starts (its first line's top left, scrolled
    // as drawn), the part on screen, the line height, and the caret and
    // selection in UTF-16 offsets (the caret -1 while the box is not edited).
    // And the pixels of its text cursor, while it has the focus.
    ImVec2 textOrigin;
    ImRect textVisible;
    float lineHeight;
    int caretOffset, selectionStart, selectionEnd;
    bool caretShown; // the text box has the focus; its text cursor is at caret
    ImRect caret;
};
extern ControlFrame g_lastFrame; // owned by the recording; read on the window's thread

// A copy of the last whole frame for other threads (UI Automation calls in on
// threads of its own); the names and text are shared, not copied. False, and
// nothing copied, once the window is gone: the program's end frees the record.
bool FrameSnapshot(ControlFrame& copy);
// At WM_DESTROY: from now on FrameSnapshot copies nothing.
void ForgetFrames();

// Whether the window takes input: not while a dialog or message box of ours is
// open (the window is disabled as its owner). Nothing a reader asks is done then.
bool WindowUsable();

// A label (UTF-8) as UTF-16.
std::wstring WideOf(const char* utf8);

// How many files the list holds, and one's name.
int FileCountOf(const ControlFrame& frame);
std::wstring FileNameOf(const ControlFrame& frame, int row);

struct ControlInfo
{
    Control parent;
    DWORD role;          // ROLE_SYSTEM_*
    const char* name;    // the label as drawn (UTF-8); rows and the text box have names of their own
    bool object;         // answers as an object of its own: the containers
    bool focusable;      // takes the keyboard focus
    const wchar_t* does; // its default action, or nullptr
};
const ControlInfo& InfoOf(Control control);

// The object id a container answers WM_GETOBJECT and events under.
LONG ObjectIdOf(Control container);
Control ContainerOfObjectId(LONG objectId);

// The element of the row in announcements: the list and the row's child id.
// Any other control: its container and its child id there.
void EventTarget(Control control, int row, LONG& objectId, LONG& childId);

// The children shown in the last frame, in reading order; child id i is out[i - 1].
int ShownChildren(Control container, Control (&out)[8]);

// What the accessible objects ask of the recording, from any thread: a press
// (a row of the file list: choosing it), the keyboard focus, a selection in the
// text box (UTF-16 offsets), scrolling a row of the file list or a line of the
// text to the top or the bottom of the view (or, when it is out of view, to
// the nearer of the two), or the file list to a percentage of its length.
void AskForAction(Control control, int row);
void AskForFocus(Control control, int row);
void AskForTextSelection(int start, int end);
enum class ScrollTo
{
    Top,
    Bottom,
    Nearer
};
void AskToScroll(Control control, int rowOrLine, ScrollTo where);
void AskToScrollListTo(double percent);

// UI Automation's side (uia_provider.cpp), told by the recording what changed
// in the last frame; it says nothing unless a client is listening.
void RaiseUiaChanges(const ControlFrame& before, const ControlFrame& after);
// The window has the keyboard focus again (a dialog closed): what has it in the frame.
void RaiseUiaFocus(const ControlFrame& frame);
// Whether a UI Automation client has asked for the window in this run.
bool UiaAsked();
// UI Automation's half of WM_GETOBJECT (UiaRootObjectId) and of WM_DESTROY.
bool AnswerUiaGetObject(HWND window, WPARAM flags, LPARAM objectId, LRESULT& result);
void DisconnectUia(HWND window);
// The root element, as WM_GETOBJECT hands it over (with a reference of its own),
// for the tests in process.
struct IRawElementProviderSimple;
IRawElementProviderSimple* NewUiaRoot();
