/*
 * Reads pixels back from the screen and overrides the user's DPI value in the registry. The
 * capture copies from the screen's device context, not the window's, so whatever lies over the
 * window is in the result. The vector it returns can go straight to the colour count, and the DPI
 * override lasts as long as its object.
 */
#include "support/screen.h"

#include <algorithm>

namespace testing_support
{

std::vector<DWORD> CaptureClient(HWND window, const RECT& rect)
{
    POINT origin = {rect.left, rect.top};
    ::ClientToScreen(window, &origin);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return {};
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // The negative height makes the rows run from the top down, so point (x, y) is at index y *
    // width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    // Rows of 32-bit pixels have no padding, so the image is one run. It must be copied before
    // DeleteObject frees the bits.
    std::vector<DWORD> pixels((const DWORD*)bits, (const DWORD*)bits + (size_t)width * (size_t)height);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

std::vector<DWORD> CaptureClient(HWND window)
{
    RECT client = {};
    ::GetClientRect(window, &client);
    return CaptureClient(window, client);
}

size_t DistinctColours(std::vector<DWORD> pixels)
{
    // unique drops only neighbouring repeats, hence the sort: {5, 3, 5} becomes {3, 5, 5} and
    // counts 2.
    std::sort(pixels.begin(), pixels.end());
    return (size_t)(std::unique(pixels.begin(), pixels.end()) - pixels.begin());
}

const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

SystemDpi::SystemDpi(DWORD dpi)
{
    DWORD size = sizeof(old_);
    // Read before the write below, so the destructor knows what to put back.
    had_ = ::RegGetValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &old_, &size) ==
           ERROR_SUCCESS;
    status_ = ::RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &dpi, sizeof(dpi));
}

SystemDpi::~SystemDpi()
{
    if (had_)
        ::RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &old_, sizeof(old_));
    else
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels");
}

} // namespace testing_support
