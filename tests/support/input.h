#pragma once
// Real mouse and keyboard input (SendInput) for driving another process's window.
#include <windows.h>

#include <initializer_list>

namespace testing_support
{

// A plain top-level window of a class of its own (registered once), as the
// tests' stand-in for the program's window or another program's; not shown.
HWND MakePlainWindow(const wchar_t* className, const wchar_t* title, int width, int height,
                     WNDPROC procedure = ::DefWindowProcW);

// The process's visible top-level window of the given class, waiting up to
// timeoutMs for it; nullptr if none came.
HWND FindProcessWindow(DWORD pid, const wchar_t* className, DWORD timeoutMs = 0);

// Makes the window the foreground window, so keys go to it; true once it is.
bool BringToFront(HWND window, DWORD timeoutMs = 3000);

// Moves the mouse to the point, then presses and releases the left button,
// pausing between steps so a program that reads input once per frame sees
// each on a frame of its own.
void ClickScreen(POINT screen);
void ClickClient(HWND window, int x, int y);
// Moves the mouse there without clicking; true when the cursor arrived.
bool MoveMouseTo(POINT screen);
// Returns once the window's thread has read its messages that many more times.
void WaitForFrames(HWND window, int frames);

// Presses the keys (into the foreground window) in the order given and releases them in reverse: {VK_MENU, VK_F4} is
// Alt+F4.
void PressChord(std::initializer_list<WORD> keys);
// The same chord in one SendInput call, as a fast typist or a macro sends it:
// every key down and up again within a few milliseconds.
void PressChordAtOnce(std::initializer_list<WORD> keys);
inline void PressKey(WORD key)
{
    PressChord({key});
}
// One key down, or up, into the foreground window, pausing as PressChord does.
void KeyDown(WORD key);
void KeyUp(WORD key);

// A screen point of the window's frame for which the window itself reports
// the given hit-test code (HTCLOSE for the close box); false if none found.
bool FindFramePoint(HWND window, LRESULT hitCode, POINT& screen);

} // namespace testing_support
