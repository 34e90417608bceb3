#pragma once
// Inside the accessibility room: the record of the last whole frame, which the
// recording (controls.cpp) writes and the accessible objects (accessible.cpp)
// read, and what each control is.
#include <windows.h>

#include "access/access.h"

struct ControlRecord
{
    bool shown;   // drawn in the frame
    ImGuiID item; // the library's id of its widget
    ImRect rect;  // where, in client pixels
    ImRect area;  // where it and everything in it are drawn: an open menu lies outside its item
    bool placed;  // its rect was given, not gathered from its controls
};

struct ControlFrame
{
    ControlRecord controls[kControlCount];
    Control focus; // which control has the library's keyboard focus, kNoControl for none
    int focusRow;  // and which row, when it is the file list
    Control page;  // the page shown: kFilesPage, kBackupPage or kSettingsPage
    // The file list's rows: row i spans [rowsTop + i * rowHeight, + rowHeight)
    // across the list's frame, and is on screen where that meets visible.
    ImRect listVisible;
    float rowsTop;
    float rowHeight;
    bool caretShown; // the text box has the focus; its text cursor is at caret
    ImRect caret;
};
extern ControlFrame g_lastFrame; // owned by the recording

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

// What the accessible objects ask of the recording: a press, or the focus
// (on the row, for the file list); either wakes the window for it.
void AskForAction(Control control, int row);
void AskForFocus(Control control, int row);
