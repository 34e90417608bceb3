#pragma once
// How the main window suits the display it is on: its scale (the monitor's
// DPI), Windows' high-contrast colours, its icon and its title bar.
#include <windows.h>

struct ImDrawData;

// The DPI the window is drawn at (96 is 100%) and whether high contrast is on.
// Set at start-up and by the window procedure as the display changes.
extern UINT g_windowDpi;
extern bool g_highContrast;

// The DPI of the monitor the window is on: GetDpiForWindow on Windows 10 1607
// and later, else the system's DPI.
UINT WindowDpi(HWND window);

// Before the window first shows: it grows from its size at 100% to its
// monitor's scale, and gets its icons and title bar for that display.
void FitWindowToDisplay(HWND window);

// The library's style for g_windowDpi and g_highContrast: every size and the
// font scaled, and the dark colours, or the system's in high contrast.
void ApplyDisplayStyle();
// Before a frame: the style again if the display changed since the last one.
void UpdateDisplayStyle();

// The window procedure's part: a new DPI (the window moved to another monitor
// or the user changed the scale) with the rectangle Windows suggests for it, and
// a change of system settings or colours (high contrast on or off among them).
void OnDpiChanged(HWND window, UINT dpi, const RECT& suggested);
void OnSystemColoursChanged(HWND window);

// After a frame is rendered, in high contrast: what is drawn in the window's
// text colour over a highlight or a button face takes the text colour Windows
// pairs with that background.
void PairTextWithBackgrounds(ImDrawData* drawData);

// The class icons, once the window class is gone.
void DestroyClassIcons();
