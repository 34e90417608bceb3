#pragma once
// What a window really shows, read back from the screen.
#include <windows.h>

#include <vector>

namespace testing_support
{

// The pixels of a rectangle of the window's client area, row by row.
std::vector<DWORD> CaptureClient(HWND window, const RECT& rect);
// The whole client area.
std::vector<DWORD> CaptureClient(HWND window);
size_t DistinctColours(std::vector<DWORD> pixels);

} // namespace testing_support
