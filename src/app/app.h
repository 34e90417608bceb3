#pragma once
#include <windows.h>

// The main window; owner of the dialogs and message boxes the tabs open.
extern HWND g_mainWindow;
