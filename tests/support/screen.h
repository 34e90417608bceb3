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

// While it lives, the programs that start get this DPI. Wine 8 reads it from
// LogPixels when a process starts, and a process keeps it while it runs. Every
// process is per-monitor aware there: Wine 8 reads no DPI awareness from a
// manifest, refuses SetProcessDpiAwarenessContext (it knows no PerMonitorV2),
// and GetDpiForWindow reports this DPI for every window. (With DpiScalingVer
// set under that key, processes start unaware, but GetDpiForWindow still
// reports the DPI unscaled, as Windows never does for them.) On Windows the
// setting takes effect at the next sign-in only.
class SystemDpi
{
  public:
    explicit SystemDpi(DWORD dpi);
    ~SystemDpi();
    SystemDpi(const SystemDpi&) = delete;
    SystemDpi& operator=(const SystemDpi&) = delete;
    LSTATUS Status() const { return status_; }

  private:
    DWORD old_ = 0;
    bool had_ = false;
    LSTATUS status_;
};

} // namespace testing_support
