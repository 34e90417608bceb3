// The window at the display's scale and in its colours. The real tessmire.exe
// at 96, 120, 144 and 192 DPI, against a window of this process drawn by the
// program's own window procedure and frame loop; and, in this process, what
// Wine cannot do to a program from outside: a change of DPI, high contrast, a
// Windows without GetDpiForWindow. And the icon, from its source to the class.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/display.h"
#include "app/font.h"
#include "app/frame_loop.h"
#include "app/render_device.h"
#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "imgui_internal.h"
#include "support/debuggee.h"
#include "support/file_hold.h"
#include "support/files.h"
#include "support/import_patch.h"
#include "support/input.h"
#include "support/screen.h"
#include "support/ui_probe.h"
#include "ui/workspace.h"

HWND g_mainWindow = nullptr; // the window of this process the frame loop draws

// The slot MinGW-w64's delay-import library keeps for the title bar's call.
extern "C" void* __imp_DwmSetWindowAttribute;

using namespace testing_support;

namespace
{

const char kFont[] = "C:\\Windows\\Fonts\\meiryo.ttc";

void MoveMouseAway()
{
    MoveMouseTo({::GetSystemMetrics(SM_CXSCREEN) - 5, ::GetSystemMetrics(SM_CYSCREEN) - 5});
}

// The client area once the window has drawn what the last message asked for,
// with the mouse away from it: drawn (not one blank colour) and the same twice
// in a row, a moment apart. A program just started on a loaded machine may
// still be making its first frames.
std::vector<DWORD> Picture(HWND window)
{
    MoveMouseAway();
    std::vector<DWORD> last;
    for (int i = 0; i < 40; i++)
    {
        WaitForFrames(window, 5);
        ::Sleep(250);
        std::vector<DWORD> now = CaptureClient(window);
        if (now == last && DistinctColours(now) > 2)
            break;
        last = std::move(now);
    }
    return last;
}

SIZE ClientSize(HWND window)
{
    RECT client = {};
    ::GetClientRect(window, &client);
    return {client.right, client.bottom};
}

RECT WindowRect(HWND window)
{
    RECT rect = {};
    ::GetWindowRect(window, &rect);
    return rect;
}

std::vector<DWORD> Crop(const std::vector<DWORD>& picture, LONG width, const ImRect& rect)
{
    std::vector<DWORD> part;
    for (LONG y = (LONG)rect.Min.y; y < (LONG)rect.Max.y; y++)
        for (LONG x = (LONG)rect.Min.x; x < (LONG)rect.Max.x; x++)
            part.push_back(picture[(size_t)(y * width + x)]);
    return part;
}

// Until the rectangle shows more than the two colours of an empty stretch, for
// at most 3 s.
bool DrawnWithin3s(HWND window, const ImRect& rect)
{
    for (int i = 0; i < 60; i++)
    {
        if (DistinctColours(CaptureClient(
                window, RECT{(LONG)rect.Min.x, (LONG)rect.Min.y, (LONG)rect.Max.x, (LONG)rect.Max.y})) > 2)
            return true;
        ::Sleep(50);
    }
    return false;
}

// ---------------------------------------------------------------------------
// A window of this process with the program's window procedure, drawn by the
// program's frame loop with the program's font.

const wchar_t kTestClass[] = L"DisplayTestWindow";

class ProgramWindow
{
  public:
    // asTheProgramStarts: set up as tessmire.exe sets up its window. Otherwise
    // as the program did before it knew of displays: the dark style, nothing
    // scaled, no icon.
    explicit ProgramWindow(bool asTheProgramStarts)
    {
        MoveMouseAway(); // a window that opens under the mouse would show it hovering there
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = CS_CLASSDC;
        wc.lpfnWndProc = MainWndProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kTestClass;
        ::RegisterClassExW(&wc);
        window = ::CreateWindowExW(0, kTestClass, L"display test", WS_OVERLAPPEDWINDOW, 100, 100, 1280, 800, nullptr,
                                   nullptr, wc.hInstance, nullptr);
        g_mainWindow = window;
        if (asTheProgramStarts)
            FitWindowToDisplay(window);
        ::ShowWindow(window, SW_SHOWNORMAL);
        ready = window != nullptr && CreateRenderDevice(window);
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        if (asTheProgramStarts)
            ApplyDisplayStyle();
        else
            ImGui::StyleColorsDark();
        ImGui_ImplWin32_Init(window);
        if (ready)
            ImGui_ImplDX11_Init(g_device, g_deviceContext);
        LoadMainFont(ImGui::GetIO());
    }
    ~ProgramWindow()
    {
        if (ready && g_device != nullptr)
            ImGui_ImplDX11_Shutdown();
        ImGui_ImplWin32_Shutdown();
        ImGui::DestroyContext();
        ReleaseRenderDevice();
        if (::IsWindow(window))
            ::DestroyWindow(window);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {}
        ::UnregisterClassW(kTestClass, ::GetModuleHandleW(nullptr));
        DestroyClassIcons();
        g_mainWindow = nullptr;
        g_windowDpi = USER_DEFAULT_SCREEN_DPI;
        g_highContrast = false;
    }
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    // Runs the frame loop on this thread while act runs on another, then
    // closes the window, which ends the loop.
    void RunWhile(const std::function<void()>& act)
    {
        std::thread driver([&] {
            MoveMouseAway();
            WaitForFrames(window, 5);
            act();
            ::PostMessageW(window, WM_CLOSE, 0, 0);
        });
        RunFrameLoop();
        driver.join();
    }

    // Takes the rectangle a WM_DPICHANGED for dpi would suggest, sent as
    // Windows sends it: the client area of the given size, at the same place.
    void ChangeDpi(UINT dpi, SIZE client)
    {
        const RECT outer = WindowRect(window);
        const SIZE now = ClientSize(window);
        RECT suggested = {outer.left, outer.top, outer.right + client.cx - now.cx, outer.bottom + client.cy - now.cy};
        ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&suggested);
    }

    HWND window = nullptr;
    bool ready = false;
};

// The library's own record of each frame as it begins: the display size and
// the scale the frame is built at.
struct Frame
{
    ImVec2 displaySize;
    float fontScale;
};

std::mutex g_framesLock;
std::vector<Frame> g_frames;

void RecordFrame(ImGuiContext* context, ImGuiContextHook*)
{
    std::lock_guard<std::mutex> lock(g_framesLock);
    g_frames.push_back({context->IO.DisplaySize, context->Style.FontScaleDpi});
}

size_t FramesSoFar()
{
    std::lock_guard<std::mutex> lock(g_framesLock);
    return g_frames.size();
}

void RecordFrames()
{
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_NewFramePost;
    hook.Callback = RecordFrame;
    ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
}

// The window class's icon, as its pixels (top row first) and its size.
struct IconPixels
{
    LONG size = 0;
    std::vector<DWORD> pixels;
};

IconPixels PixelsOf(HICON icon)
{
    IconPixels result;
    ICONINFO info = {};
    if (icon == nullptr || !::GetIconInfo(icon, &info))
        return result;
    BITMAP bitmap = {};
    ::GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    result.size = bitmap.bmWidth;
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    result.pixels.resize((size_t)bitmap.bmWidth * (size_t)bitmap.bmHeight);
    HDC screen = ::GetDC(nullptr);
    ::GetDIBits(screen, info.hbmColor, 0, (UINT)bitmap.bmHeight, result.pixels.data(), &format, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return result;
}

// The image of that size in the committed .ico (copied beside this test by the
// build), top row first: what the icon's source draws.
std::vector<DWORD> DrawnIcon(LONG size)
{
    std::string ico;
    if (!ReadBytes(Join(ModuleFolder(), L"committed-tessmire.ico"), ico) || ico.size() < 6)
        return {};
    auto word = [&](size_t at) { return (unsigned)(unsigned char)ico[at] | (unsigned)(unsigned char)ico[at + 1] << 8; };
    auto dword = [&](size_t at) { return (size_t)word(at) | (size_t)word(at + 2) << 16; };
    for (unsigned i = 0; i < word(4); i++)
    {
        const size_t entry = 6 + 16 * (size_t)i;
        if ((LONG)(unsigned char)ico[entry] != size % 256)
            continue;
        const size_t image = dword(entry + 12) + 40; // past the bitmap header: rows from the bottom
        std::vector<DWORD> pixels((size_t)size * (size_t)size);
        for (LONG y = 0; y < size; y++)
            memcpy(&pixels[(size_t)(y * size)], &ico[image + (size_t)((size - 1 - y) * size) * 4], (size_t)size * 4);
        return pixels;
    }
    return {};
}

// The class's two icons are the program's icon at the sizes Windows uses at
// this DPI.
void ExpectClassIconsAt(HWND window, UINT dpi)
{
    const LONG big = ::MulDiv(32, (int)dpi, 96), little = ::MulDiv(16, (int)dpi, 96);
    const IconPixels bigIcon = PixelsOf((HICON)::GetClassLongPtrW(window, GCLP_HICON));
    const IconPixels smallIcon = PixelsOf((HICON)::GetClassLongPtrW(window, GCLP_HICONSM));
    EXPECT_EQ(bigIcon.size, big) << "the big icon at " << dpi << " DPI";
    EXPECT_EQ(smallIcon.size, little) << "the small icon at " << dpi << " DPI";
    EXPECT_TRUE(bigIcon.pixels == DrawnIcon(big)) << "the big icon is not the program's " << big << "-pixel icon";
    EXPECT_TRUE(smallIcon.pixels == DrawnIcon(little))
        << "the small icon is not the program's " << little << "-pixel icon";
}

// ---------------------------------------------------------------------------
// The real program at 96, 120, 144 and 192 DPI

struct Scale
{
    const char* name;
    UINT dpi;
};

void PrintTo(const Scale& scale, std::ostream* out)
{
    *out << scale.name;
}

class DisplayScaleTest : public ::testing::TestWithParam<Scale>
{
  protected:
    void SetUp() override
    {
        RemoveTree(GeminiFolder());
        MakeFolder(GeminiFolder());
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), "# gemini.md\r\n日本語で回答してください。\r\n"));
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"settings.json"), "{}"));
        scratch = UniqueTempFolder(L"display");
        exe = Join(scratch, L"tessmire.exe");
        ASSERT_TRUE(::CopyFileW(TessmireExe().c_str(), exe.c_str(), FALSE));
    }
    void TearDown() override
    {
        RemoveTree(GeminiFolder());
        RemoveTree(scratch);
    }

    std::wstring scratch;
    std::wstring exe;
};

// The workspace laid out in this process at the client size, at 100% or at
// the program's style for the DPI: where its items land.
struct Layout
{
    ImRect settingsTab, saveSettings;
    float fontSize = 0, bakedScale = 0, paneWidth = 0;
};

Layout LayOut(SIZE client, UINT dpi)
{
    Layout layout;
    UiHarness harness(ImVec2((float)client.cx, (float)client.cy), kFont);
    if (dpi != USER_DEFAULT_SCREEN_DPI)
    {
        g_windowDpi = dpi;
        ApplyDisplayStyle();
        g_windowDpi = USER_DEFAULT_SCREEN_DPI;
        harness.Frame();
        harness.Frame();
    }
    if (const ProbedItem* tab = harness.Find("Settings"))
        layout.settingsTab = tab->visibleRect;
    harness.Click("Settings");
    harness.Frame();
    if (const ProbedItem* save = harness.Find("Save Settings"))
        layout.saveSettings = save->visibleRect;
    // The font and the Files pane, as a window of the workspace sees them.
    ImGui::NewFrame();
    ImGui::Begin("probe");
    layout.fontSize = ImGui::GetFontSize();
    layout.bakedScale = ImGui::GetCurrentContext()->FontBakedScale;
    ImGui::End();
    ImGui::EndFrame();
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
    {
        const char* name = strstr(window->Name, "/FilesChild_");
        if (name != nullptr && strchr(name + 1, '/') == nullptr)
            layout.paneWidth = window->Size.x;
    }
    return layout;
}

// Opened on a display of that DPI, the program's window is 1280x800 times the
// scale, with the font, the layout and the icon at that scale, and it draws
// exactly what a window of the same size draws here after a WM_DPICHANGED to
// that DPI (at 96 DPI: what the program drew before it knew of displays).
TEST_P(DisplayScaleTest, OpensAndDrawsAtItsMonitorsScale)
{
    if (!IsWine())
        GTEST_SKIP() << "needs Wine, which gives a process the DPI LogPixels names when it starts";
    setvbuf(stdout, nullptr, _IONBF, 0);
    const UINT dpi = GetParam().dpi;
    const float scale = (float)dpi / 96.0f;

    std::vector<DWORD> shown;
    SIZE client = {};
    int iconPixels = 0;
    {
        SystemDpi display(dpi);
        ASSERT_EQ(display.Status(), ERROR_SUCCESS);
        Debuggee app(exe);
        ASSERT_TRUE(app.Started());
        HWND window = FindProcessWindow(app.Pid(), L"ImGui Example", 20000);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(BringToFront(window));
        const RECT outer = WindowRect(window);
        EXPECT_EQ(outer.right - outer.left, ::MulDiv(1280, (int)dpi, 96));
        EXPECT_EQ(outer.bottom - outer.top, ::MulDiv(800, (int)dpi, 96));
        client = ClientSize(window);
        shown = Picture(window);

        // The title bar shows the icon: its amber tile is there.
        POINT origin = {0, 0};
        ::ClientToScreen(window, &origin);
        for (DWORD pixel : CaptureClient(::GetDesktopWindow(), RECT{outer.left, outer.top, origin.x + 100, origin.y}))
            if (abs((int)(pixel >> 16 & 0xff) - 0xf2) < 12 && abs((int)(pixel >> 8 & 0xff) - 0xb3) < 12 &&
                abs((int)(pixel & 0xff) - 0x3d) < 12)
                iconPixels++;

        // A control is where the layout at this scale puts it: a click on the
        // Settings tab opens it.
        const Layout scaled = LayOut(client, dpi);
        ClickClient(window, (int)scaled.settingsTab.GetCenter().x, (int)scaled.settingsTab.GetCenter().y);
        EXPECT_TRUE(DrawnWithin3s(window, scaled.saveSettings)) << "no Save Settings where the layout puts it";

        ::PostMessageW(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(app.WaitForExit(10000));
        EXPECT_EQ(app.ExitCode(), 0u) << app.Crash();
    }
    EXPECT_GE(iconPixels, 4) << "the program's icon is not in its title bar";

    // The font is made at 16 pixels times the scale and drawn at the size it
    // was made at; the Files pane and the tabs grow with the scale.
    const Layout plain = LayOut(client, USER_DEFAULT_SCREEN_DPI);
    const Layout scaled = LayOut(client, dpi);
    EXPECT_EQ(plain.fontSize, 16.0f);
    EXPECT_EQ(plain.paneWidth, 200.0f);
    EXPECT_EQ(scaled.fontSize, 16.0f * scale);
    EXPECT_EQ(scaled.bakedScale, 1.0f) << "the font is stretched";
    EXPECT_EQ(scaled.paneWidth, 200.0f * scale);
    EXPECT_NEAR(scaled.settingsTab.Min.x, plain.settingsTab.Min.x * scale, 3.0f);
    EXPECT_NEAR(scaled.settingsTab.GetHeight(), plain.settingsTab.GetHeight() * scale, 2.0f);

    // The same picture from a window of this process, at 96 DPI as the program
    // was before, at any other through the message Windows sends.
    std::vector<DWORD> drawnHere;
    {
        ProgramWindow here(false);
        ASSERT_TRUE(here.ready);
        RecordFrames();
        if (dpi != USER_DEFAULT_SCREEN_DPI)
            here.ChangeDpi(dpi, client);
        ASSERT_EQ(ClientSize(here.window).cx, client.cx);
        ASSERT_EQ(ClientSize(here.window).cy, client.cy);
        here.RunWhile([&] { drawnHere = Picture(here.window); });
        ASSERT_GT(FramesSoFar(), 0u);
        EXPECT_EQ(g_frames.back().fontScale, scale);
    }
    ASSERT_EQ(shown.size(), drawnHere.size());
    EXPECT_GT(DistinctColours(shown), 10u) << "nothing drawn";
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); i++)
        differing += shown[i] != drawnHere[i];
    EXPECT_EQ(differing, 0u) << "pixels differ from the window drawn here at " << dpi << " DPI";
}

INSTANTIATE_TEST_SUITE_P(Dpi, DisplayScaleTest,
                         ::testing::Values(Scale{"At96", 96}, Scale{"At120", 120}, Scale{"At144", 144},
                                           Scale{"At192", 192}),
                         [](const ::testing::TestParamInfo<Scale>& row) { return std::string(row.param.name); });

// Runs this test program again, in a process of its own started at the
// system DPI given, for the tests the filter names, with the entries added to
// its environment and reportVariable naming a file of its own; found is what
// the child wrote there.
void RunChildAtDpi(UINT dpi, const wchar_t* filter, const wchar_t* reportVariable, std::vector<std::wstring> entries,
                   std::string& found)
{
    const std::wstring folder = UniqueTempFolder(L"child");
    entries.push_back(std::wstring(L"GTEST_FILTER=") + filter);
    entries.push_back(std::wstring(reportVariable) + L"=" + Join(folder, L"report.txt"));
    const std::wstring environment = EnvironmentWith(entries);
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    {
        SystemDpi display(dpi);
        ASSERT_EQ(display.Status(), ERROR_SUCCESS);
        Debuggee child(self, std::wstring(), &environment);
        ASSERT_TRUE(child.WaitForExit(60000));
        EXPECT_EQ(child.ExitCode(), 0u) << child.Crash();
    }
    const bool read = ReadBytes(Join(folder, L"report.txt"), found);
    RemoveTree(folder);
    ASSERT_TRUE(read) << "the child process wrote no report";
}

struct Screen
{
    const char* name;
    UINT dpi;
    int width, height; // the monitor's; its taskbar takes the 40 pixels at its bottom
};

void PrintTo(const Screen& screen, std::ostream* out)
{
    *out << screen.name;
}

class ScreenSizeTest : public ::testing::TestWithParam<Screen>
{
};

// The window opens at 1280x800 times the scale at 100,100 where that fits the
// work area of its monitor (the screen less the taskbar); where it does not
// (150% on a 1920x1080 laptop, 100% on 1366x768, or a screen narrower than the
// window, 1024x768 at 100%) it is made as large as the work area allows, in
// width as in height, and lies on it whole. Every control of every tab is then
// still inside the window. Run in a process of its own started at the DPI
// (ScreenSizeChild, below), on a monitor of that size: Wine's test display is
// larger. (Wine's virtual desktop would give the real program a screen of that
// size, but it leaves its monitor in the prefix's display settings for every
// later program.)
TEST_P(ScreenSizeTest, TheWindowOpensOnTheScreen)
{
    if (!IsWine())
        GTEST_SKIP() << "needs Wine, which gives a process the DPI LogPixels names when it starts";
    const Screen screen = GetParam();
    std::string found;
    ASSERT_NO_FATAL_FAILURE(RunChildAtDpi(
        screen.dpi, L"ScreenSizeChild.*", L"TESSMIRE_SCREEN_REPORT",
        {L"TESSMIRE_SCREEN=" + std::to_wstring(screen.width) + L"x" + std::to_wstring(screen.height)}, found));
    RECT outer = {};
    SIZE client = {};
    UINT dpi = 0;
    ASSERT_EQ(sscanf(found.c_str(), "dpi %u, window %ld %ld %ld %ld, client %ld %ld", &dpi, &outer.left, &outer.top,
                     &outer.right, &outer.bottom, &client.cx, &client.cy),
              7)
        << found;
    printf("%s\n", found.c_str());
    ASSERT_EQ(dpi, screen.dpi);

    const int width = ::MulDiv(1280, (int)screen.dpi, 96), height = ::MulDiv(800, (int)screen.dpi, 96);
    const int workHeight = screen.height - 40;
    if (100 + width <= screen.width && 100 + height <= workHeight)
    {
        EXPECT_EQ(outer.left, 100);
        EXPECT_EQ(outer.top, 100);
        EXPECT_EQ(outer.right - outer.left, width);
        EXPECT_EQ(outer.bottom - outer.top, height);
    }
    else
    {
        EXPECT_GE(outer.left, 0);
        EXPECT_GE(outer.top, 0);
        EXPECT_LE(outer.right, screen.width) << "past the right edge of the screen";
        EXPECT_LE(outer.bottom, workHeight) << "past the bottom of the screen, or under the taskbar";
        EXPECT_EQ(outer.right - outer.left, std::min(width, screen.width));
        EXPECT_EQ(outer.bottom - outer.top, std::min(height, workHeight));
    }

    // Laid out here at that size and scale, every control lies inside the window.
    UiHarness harness(ImVec2((float)client.cx, (float)client.cy), kFont);
    g_windowDpi = screen.dpi;
    ApplyDisplayStyle();
    g_windowDpi = USER_DEFAULT_SCREEN_DPI;
    harness.Frame();
    harness.Frame();
    const ImRect inside(0.0f, 0.0f, (float)client.cx, (float)client.cy);
    const std::vector<std::pair<const char*, std::vector<const char*>>> tabs = {
        {"Files", {"Files", "Backup/Sync", "Settings", "File", "##source"}},
        {"Backup/Sync", {"Manual Backup", "Restore from Backup"}},
        {"Settings", {"Enable Automatic Backups", "Backup Interval (minutes)", "Save Settings"}},
    };
    for (const auto& tab : tabs)
    {
        harness.Click(tab.first);
        harness.Frame();
        for (const char* label : tab.second)
        {
            const ProbedItem* item = harness.Find(label);
            ASSERT_NE(item, nullptr) << label;
            EXPECT_TRUE(inside.Contains(item->rect)) << label << " is not wholly inside the window";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenSizeTest,
                         ::testing::Values(Screen{"At100On1366x768", 96, 1366, 768},
                                           Screen{"At150On1920x1080", 144, 1920, 1080},
                                           Screen{"At100On1920x1080", 96, 1920, 1080},
                                           // Narrower than the window: its width is cut too.
                                           Screen{"At100On1024x768", 96, 1024, 768},
                                           Screen{"At125On1280x1024", 120, 1280, 1024}),
                         [](const ::testing::TestParamInfo<Screen>& row) { return std::string(row.param.name); });

// Stands in for GetMonitorInfoW: every monitor is one of the size in
// TESSMIRE_SCREEN, at 0,0, with a taskbar of 40 pixels along its bottom.
int g_screenWidth = 0, g_screenHeight = 0;

BOOL WINAPI SmallMonitorInfo(HMONITOR, LPMONITORINFO info)
{
    if (info == nullptr || info->cbSize < sizeof(MONITORINFO))
        return FALSE;
    info->rcMonitor = {0, 0, g_screenWidth, g_screenHeight};
    info->rcWork = {0, 0, g_screenWidth, g_screenHeight - 40};
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}

TEST(ScreenSizeChild, ReportsTheWindow)
{
    wchar_t report[MAX_PATH], screen[64];
    if (::GetEnvironmentVariableW(L"TESSMIRE_SCREEN_REPORT", report, MAX_PATH) == 0 ||
        ::GetEnvironmentVariableW(L"TESSMIRE_SCREEN", screen, 64) == 0)
        GTEST_SKIP() << "run by ScreenSizeTest only";
    ASSERT_EQ(swscanf(screen, L"%dx%d", &g_screenWidth, &g_screenHeight), 2);
    // (A program that never asks for its monitor does not import the call: its
    // window is then measured against the monitor it should have asked about.)
    PatchedImport monitorInfo("user32.dll", "GetMonitorInfoW", (const void*)SmallMonitorInfo);
    ProgramWindow program(true);
    const RECT outer = WindowRect(program.window);
    const SIZE client = ClientSize(program.window);
    char text[128];
    snprintf(text, sizeof(text), "dpi %u, window %ld %ld %ld %ld, client %ld %ld", g_windowDpi, outer.left, outer.top,
             outer.right, outer.bottom, client.cx, client.cy);
    EXPECT_TRUE(WriteBytes(report, text));
}

// ---------------------------------------------------------------------------
// A change of DPI: the window moved to another monitor, or the scale changed

// The window takes the rectangle Windows suggests, and every frame from then
// on is built at the new scale, on a swap chain of the new size; then the
// window rests again. Back at 96 DPI it draws what it drew before.
TEST(DpiChangeTest, TheWindowRescalesAtOnceAndRestsAgain)
{
    RemoveTree(GeminiFolder());
    ProgramWindow program(true);
    ASSERT_TRUE(program.ready);
    ASSERT_EQ(g_windowDpi, 96u) << "this test runs at 96 DPI";
    ExpectClassIconsAt(program.window, 96);
    RecordFrames();
    const SIZE at96 = ClientSize(program.window);
    const SIZE at144 = {at96.cx * 3 / 2, at96.cy * 3 / 2};

    std::vector<DWORD> before, after;
    size_t firstFrameAfter = 0, framesAtNewScale = 0, framesWhileResting = 0;
    RECT suggested = {}, taken = {};
    DXGI_SWAP_CHAIN_DESC chain = {};
    program.RunWhile([&] {
        before = Picture(program.window);
        const RECT outer = WindowRect(program.window);
        suggested = {outer.left + 10, outer.top + 20, outer.right + at144.cx - at96.cx + 10,
                     outer.bottom + at144.cy - at96.cy + 20};
        ::SendMessageW(program.window, WM_DPICHANGED, MAKEWPARAM(144, 144), (LPARAM)&suggested);
        firstFrameAfter = FramesSoFar();
        taken = WindowRect(program.window);
        g_swapChain->GetDesc(&chain);
        ExpectClassIconsAt(program.window, 144);
        Picture(program.window);
        framesAtNewScale = FramesSoFar() - firstFrameAfter;
        ::Sleep(1000);
        framesWhileResting = FramesSoFar() - firstFrameAfter - framesAtNewScale;
        program.ChangeDpi(96, at96);
        after = Picture(program.window);
    });

    EXPECT_EQ(taken.left, suggested.left);
    EXPECT_EQ(taken.top, suggested.top);
    EXPECT_EQ(taken.right, suggested.right);
    EXPECT_EQ(taken.bottom, suggested.bottom);
    EXPECT_EQ(chain.BufferDesc.Width, (UINT)at144.cx);
    EXPECT_EQ(chain.BufferDesc.Height, (UINT)at144.cy);
    EXPECT_GT(framesAtNewScale, 0u);
    for (size_t i = firstFrameAfter; i < firstFrameAfter + framesAtNewScale && i < g_frames.size(); i++)
    {
        EXPECT_EQ(g_frames[i].fontScale, 1.5f) << "frame " << i - firstFrameAfter << " after the message";
        EXPECT_EQ(g_frames[i].displaySize.x, (float)at144.cx) << "frame " << i - firstFrameAfter;
    }
    EXPECT_EQ(framesWhileResting, 0u) << "frames drawn while nothing changed";
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == before) << "back at 96 DPI the window does not draw what it drew";
}

// Windows before 10 1607 has no GetDpiForWindow (nor GetSystemMetricsForDpi):
// the program then takes the system DPI. Run in a process of its own started
// at 144 DPI (DpiFallbackChild, below), which reports what it found.
TEST(DpiFallbackTest, WithoutGetDpiForWindowTheSystemDpiIsTaken)
{
    if (!IsWine())
        GTEST_SKIP() << "needs Wine, which gives a process the DPI LogPixels names when it starts";
    std::string found;
    ASSERT_NO_FATAL_FAILURE(RunChildAtDpi(144, L"DpiFallbackChild.*", L"TESSMIRE_DPI_REPORT", {}, found));
    EXPECT_EQ(found, "dpi 144, window 1920x1200, icons 48 and 24, patched 1");
}

const char* g_hiddenFunctions[] = {"GetDpiForWindow", "GetSystemMetricsForDpi"};
FARPROC(WINAPI* g_realGetProcAddress)(HMODULE, LPCSTR) = nullptr;

FARPROC WINAPI GetProcAddressOfAnOldWindows(HMODULE module, LPCSTR name)
{
    if (!IS_INTRESOURCE(name))
        for (const char* hidden : g_hiddenFunctions)
            if (strcmp(name, hidden) == 0)
                return nullptr;
    return g_realGetProcAddress(module, name);
}

TEST(DpiFallbackChild, ReportsTheDpiFound)
{
    wchar_t report[MAX_PATH];
    if (::GetEnvironmentVariableW(L"TESSMIRE_DPI_REPORT", report, MAX_PATH) == 0)
        GTEST_SKIP() << "run by DpiFallbackTest only";
    PatchedImport getProcAddress("kernel32.dll", "GetProcAddress", (const void*)GetProcAddressOfAnOldWindows);
    g_realGetProcAddress = getProcAddress.Original<FARPROC(WINAPI*)(HMODULE, LPCSTR)>();
    ProgramWindow program(true);
    const RECT outer = WindowRect(program.window);
    const IconPixels big = PixelsOf((HICON)::GetClassLongPtrW(program.window, GCLP_HICON));
    const IconPixels little = PixelsOf((HICON)::GetClassLongPtrW(program.window, GCLP_HICONSM));
    char text[128];
    snprintf(text, sizeof(text), "dpi %u, window %ldx%ld, icons %ld and %ld, patched %d", g_windowDpi,
             outer.right - outer.left, outer.bottom - outer.top, big.size, little.size, getProcAddress.Active());
    EXPECT_TRUE(WriteBytes(report, text));
}

// ---------------------------------------------------------------------------
// High contrast

// Stands in for SystemParametersInfoW: high contrast reported on or off as
// the test says, everything else as the system says. Wine has no high-contrast
// mode to switch on.
std::atomic<bool> g_highContrastOn{false};
BOOL(WINAPI* g_realSystemParametersInfo)(UINT, UINT, PVOID, UINT) = nullptr;

BOOL WINAPI SystemParametersWithHighContrast(UINT action, UINT param, PVOID data, UINT flags)
{
    const BOOL result = g_realSystemParametersInfo(action, param, data, flags);
    if (action == SPI_GETHIGHCONTRAST && result && data != nullptr)
    {
        HIGHCONTRASTW* highContrast = static_cast<HIGHCONTRASTW*>(data);
        highContrast->dwFlags = g_highContrastOn ? highContrast->dwFlags | HCF_HIGHCONTRASTON
                                                 : highContrast->dwFlags & ~(DWORD)HCF_HIGHCONTRASTON;
    }
    return result;
}

// Stands in for DwmSetWindowAttribute: records what the title bar was asked to be.
std::atomic<int> g_titleBarDark{-1}; // -1: never asked

HRESULT WINAPI RecordTitleBar(HWND, DWORD attribute, LPCVOID value, DWORD size)
{
    if (attribute == 20 && size == sizeof(BOOL))
        g_titleBarDark = *static_cast<const BOOL*>(value) ? 1 : 0;
    return S_OK;
}

// The system colours a theme sets, in the order of kThemeElements.
const int kThemeElements[] = {COLOR_WINDOW,  COLOR_WINDOWTEXT, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT,
                              COLOR_BTNFACE, COLOR_BTNTEXT,    COLOR_GRAYTEXT,  COLOR_HOTLIGHT};
const size_t kColours = sizeof(kThemeElements) / sizeof(kThemeElements[0]);
enum
{
    kWindow,
    kWindowText,
    kHighlight,
    kHighlightText,
    kFace,
    kFaceText
};

struct Theme
{
    const char* name;
    COLORREF colours[kColours];
};

void PrintTo(const Theme& theme, std::ostream* out)
{
    *out << theme.name;
}

// A screen pixel (0x00RRGGBB) of a COLORREF (0x00BBGGRR).
DWORD Pixel(COLORREF colour)
{
    return (DWORD)GetRValue(colour) << 16 | (DWORD)GetGValue(colour) << 8 | GetBValue(colour);
}

int Channel(DWORD pixel, int shift)
{
    return (int)(pixel >> shift & 0xff);
}

// The colours that cover at least that share of the picture: those it is
// painted in, leaving out the smoothed edges of glyphs and lines.
std::vector<DWORD> MainColours(const std::vector<DWORD>& pixels, double share)
{
    std::map<DWORD, size_t> counts;
    for (DWORD pixel : pixels)
        counts[pixel & 0xffffff]++;
    std::vector<DWORD> main;
    for (const auto& entry : counts)
        if ((double)entry.second >= share * (double)pixels.size())
            main.push_back(entry.first);
    return main;
}

// Which of the colours the pixel is nearest to.
size_t Nearest(DWORD pixel, const std::vector<DWORD>& colours)
{
    size_t nearest = 0;
    int best = INT_MAX;
    for (size_t i = 0; i < colours.size(); i++)
    {
        int distance = 0;
        for (int shift : {0, 8, 16})
            distance += (Channel(pixel, shift) - Channel(colours[i], shift)) *
                        (Channel(pixel, shift) - Channel(colours[i], shift));
        if (distance < best)
            best = distance, nearest = i;
    }
    return nearest;
}

size_t Count(const std::vector<DWORD>& pixels, DWORD colour)
{
    size_t count = 0;
    for (DWORD pixel : pixels)
        count += (pixel & 0xffffff) == colour;
    return count;
}

// Relative luminance and contrast ratio, as the web's accessibility
// guidelines define them.
double Luminance(DWORD pixel)
{
    double sum = 0;
    const double weights[] = {0.0722, 0.7152, 0.2126}; // blue, green, red
    for (int i = 0; i < 3; i++)
    {
        const double c = Channel(pixel, 8 * i) / 255.0;
        sum += weights[i] * (c <= 0.03928 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}

double Contrast(DWORD a, DWORD b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How many pixels a change turned into a colour that stands out from the one
// before by at least 3:1, the least a focus mark needs.
size_t StandingOut(const std::vector<DWORD>& before, const std::vector<DWORD>& after)
{
    size_t count = 0;
    for (size_t i = 0; i < before.size() && i < after.size(); i++)
        count += before[i] != after[i] && Contrast(before[i], after[i]) >= 3.0;
    return count;
}

// Sets the system's colours to a theme while it lives, and then back. Wine
// sends WM_SYSCOLORCHANGE to the windows of the process, as Windows does to all.
class SystemColours
{
  public:
    explicit SystemColours(const COLORREF* colours)
    {
        for (size_t i = 0; i < kColours; i++)
            old_[i] = ::GetSysColor(kThemeElements[i]);
        ok_ = Set(colours);
    }
    ~SystemColours() { Set(old_); }
    SystemColours(const SystemColours&) = delete;
    SystemColours& operator=(const SystemColours&) = delete;
    bool Ok() const { return ok_; }
    static bool Set(const COLORREF* colours) { return ::SetSysColors((int)kColours, kThemeElements, colours) != 0; }

  private:
    COLORREF old_[kColours];
    bool ok_;
};

class HighContrastTest : public ::testing::TestWithParam<Theme>
{
  protected:
    void SetUp() override
    {
        RemoveTree(GeminiFolder());
        MakeFolder(GeminiFolder());
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), "# gemini.md\r\n"));
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"settings.json"), "{}"));
    }
    void TearDown() override
    {
        RemoveTree(GeminiFolder());
        g_selectedFile = -1;
    }
};

// Switched on, the window is drawn in the system's colours only, with the
// text over each background in the colour Windows pairs with it, the focus
// mark standing out, the title bar left to the system; a colour that changes
// is taken at once; switched off, the window is as it was. The first row of
// the list is chosen, so the highlight is on screen.
TEST_P(HighContrastTest, TheWindowTakesTheSystemsColoursAndGivesThemBack)
{
    const Theme& theme = GetParam();
    PatchedImport parameters("user32.dll", "SystemParametersInfoW", (const void*)SystemParametersWithHighContrast);
    ASSERT_TRUE(parameters.Active());
    g_realSystemParametersInfo = parameters.Original<BOOL(WINAPI*)(UINT, UINT, PVOID, UINT)>();
    PatchedImport titleBar(&__imp_DwmSetWindowAttribute, (const void*)RecordTitleBar);
    SystemColours colours(theme.colours);
    ASSERT_TRUE(colours.Ok());
    std::vector<DWORD> palette;
    for (COLORREF colour : theme.colours)
        palette.push_back(Pixel(colour));

    // Where the list's first row and the Backup/Sync tab are (neither depends
    // on the window's size); the row is chosen. Laid out before the program's
    // context exists: the harness's context would take its place.
    ImRect row, tab;
    {
        UiHarness layout(ImVec2(1264.0f, 761.0f), kFont);
        // The rows: the labelled items in the list box, a child of the left pane.
        for (const ProbedItem& item : layout.ItemsInWindow("Main/FilesChild_"))
            if (std::count(item.window.begin(), item.window.end(), '/') == 2 && !item.label.empty() &&
                item.label != item.window && row.GetWidth() == 0.0f)
                row = item.visibleRect;
        ASSERT_GT(row.GetWidth(), 0.0f) << "no row in the file list";
        ASSERT_NE(layout.Find("Backup/Sync"), nullptr);
        tab = layout.Find("Backup/Sync")->visibleRect;
    }

    g_highContrastOn = false;
    ProgramWindow program(true);
    ASSERT_TRUE(program.ready);
    EXPECT_EQ(g_titleBarDark, 1) << "the title bar is dark while high contrast is off";
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    const SIZE client = ClientSize(program.window);
    g_selectedFile = 0;

    std::vector<DWORD> off, on, recoloured, offAgain, focusedOff, focusedOn;
    int titleBarWhileOn = -1, titleBarOffAgain = -1;
    const COLORREF newWindow = RGB(0x20, 0x30, 0x40);
    const POINT background = {client.cx - 30, 33}; // the panel's empty strip under the menu bar
    program.RunWhile([&] {
        off = Picture(program.window);
        g_highContrastOn = true;
        ::SendMessageW(program.window, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
        on = Picture(program.window);
        titleBarWhileOn = g_titleBarDark;

        // One colour of the theme changes while it is on.
        COLORREF changed[kColours];
        memcpy(changed, theme.colours, sizeof(changed));
        changed[kWindow] = newWindow;
        SystemColours::Set(changed);
        recoloured = Picture(program.window);
        SystemColours::Set(theme.colours);

        g_highContrastOn = false;
        ::SendMessageW(program.window, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
        offAgain = Picture(program.window);
        titleBarOffAgain = g_titleBarDark;

        // The focus mark, from the keyboard, in both styles.
        ::PostMessageW(program.window, WM_KEYDOWN, VK_DOWN, 0);
        ::PostMessageW(program.window, WM_KEYUP, VK_DOWN, 0xC0000001);
        focusedOff = Picture(program.window);
        g_highContrastOn = true;
        ::SendMessageW(program.window, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
        focusedOn = Picture(program.window);
    });
    ASSERT_EQ(on.size(), off.size());

    // Painted in the system's colours only (the rest are the smoothed edges
    // between two of them).
    for (DWORD colour : MainColours(on, 0.0002))
        EXPECT_NE(std::find(palette.begin(), palette.end(), colour), palette.end())
            << std::hex << colour << " is not one of the system's colours";
    EXPECT_GT(Count(on, palette[kWindow]), on.size() / 2) << "the background is not the window's colour";
    EXPECT_EQ(titleBarWhileOn, 0) << "the title bar is not left to the system";

    // The chosen row: the highlight, with the label in its text colour (each
    // pixel of the label nearer to it than to the highlight or the window text).
    const std::vector<DWORD> chosen =
        Crop(on, client.cx, ImRect(row.Min.x + 1, row.Min.y + 1, row.Max.x - 1, row.Max.y - 1));
    EXPECT_EQ(MainColours(chosen, 0.5), std::vector<DWORD>{palette[kHighlight]});
    size_t inTheHighlightsText = 0, inTheWindowsText = 0;
    for (DWORD pixel : chosen)
    {
        const size_t nearest = Nearest(pixel, {palette[kHighlight], palette[kHighlightText], palette[kWindowText]});
        inTheHighlightsText += nearest == 1;
        inTheWindowsText += nearest == 2;
    }
    EXPECT_GT(inTheHighlightsText, 20u) << "the row's label is not in the highlight's text colour";
    EXPECT_EQ(inTheWindowsText, 0u) << "the row's label is in the window's text colour";
    // A tab not chosen: a button face, its label in the button text colour.
    const std::vector<DWORD> otherTab = Crop(on, client.cx, tab);
    EXPECT_GT(Count(otherTab, palette[kFace]), otherTab.size() / 3);
    EXPECT_GT(Count(otherTab, palette[kFaceText]), 10u);
    if (palette[kFaceText] != palette[kWindowText])
    {
        EXPECT_EQ(Count(otherTab, palette[kWindowText]), 0u) << "the tab's label is in the window's text colour";
    }

    // The new window colour at once, where the old one was.
    const size_t at = (size_t)(background.y * client.cx + background.x);
    EXPECT_EQ(on[at] & 0xffffff, palette[kWindow]);
    EXPECT_EQ(recoloured[at] & 0xffffff, Pixel(newWindow)) << "the changed colour is not taken at once";
    EXPECT_GT(Count(recoloured, Pixel(newWindow)), recoloured.size() / 2);

    // Off again: the window as it was, and a dark title bar.
    EXPECT_TRUE(offAgain == off) << "switched off, the window is not as it was";
    EXPECT_EQ(titleBarOffAgain, 1) << "the title bar is not dark again";

    // The focus mark stands out in both styles.
    EXPECT_GE(StandingOut(offAgain, focusedOff), 20u) << "no focus mark in the dark style";
    EXPECT_GE(StandingOut(on, focusedOn), 20u) << "no focus mark in high contrast";
}

INSTANTIATE_TEST_SUITE_P(Themes, HighContrastTest,
                         ::testing::Values(
                             // Windows 10's High Contrast Black.
                             Theme{"Black",
                                   {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0x1a, 0xeb, 0xff), RGB(0, 0, 0), RGB(0, 0, 0),
                                    RGB(255, 255, 255), RGB(0x3f, 0xf2, 0x3f), RGB(255, 255, 0)}},
                             // A light theme in which every colour differs, so that each pairing shows.
                             Theme{"LightAllDistinct",
                                   {RGB(0xff, 0xfa, 0xef), RGB(0x3d, 0x3d, 0x3d), RGB(0x90, 0x39, 0x09),
                                    RGB(0xff, 0xf5, 0xe3), RGB(0xe8, 0xe0, 0xd0), RGB(0x20, 0x20, 0x20),
                                    RGB(0x67, 0x67, 0x67), RGB(0x1c, 0x5e, 0x75)}}),
                         [](const ::testing::TestParamInfo<Theme>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// Characters the main font lacks, in the real window

// A GEMINI.md of one character a line: first "?", the library's fallback
// glyph, and "\xEF\xBF\xBD" (U+FFFD), which a build of 16-bit characters
// makes of every character beyond U+FFFF; then marks, emoji, Korean,
// simplified Chinese and Devanagari, each to be drawn unlike both; "⚠️", a
// sign and a variation selector, to be drawn as the sign alone; last a
// character no font has.
const char* const kFallbackLines[] = {
    "?", "\xEF\xBF\xBD", "✅",  "❌",  "⚠",  "😀",  "🚀",  "👍", "🔥",      "•",
    "—", "안",           "녕", "们", "这", "说", "时", "क", "⚠️", "\xF4\x8F\xBF\xBD"};
const int kFallbackLineCount = IM_ARRAYSIZE(kFallbackLines);
const int kFirstShown = 2, kEndShown = kFallbackLineCount - 2; // the characters to be drawn from a font

int LineOf(const char* text)
{
    for (int i = 0; i < kFallbackLineCount; i++)
        if (strcmp(kFallbackLines[i], text) == 0)
            return i;
    return -1;
}

std::string FallbackFile()
{
    std::string text;
    for (const char* line : kFallbackLines)
        text += std::string(line) + "\r\n";
    return text;
}

class FallbackOnScreenTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RemoveTree(GeminiFolder());
        MakeFolder(GeminiFolder());
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"GEMINI.md"), FallbackFile()));
        scratch = UniqueTempFolder(L"fallback");
    }
    void TearDown() override
    {
        RemoveTree(GeminiFolder());
        RemoveTree(scratch);
    }

    // Starts a copy of the program and waits for its first frames. The
    // layout here loads the main font the program has (nullptr: none).
    bool Start(const std::wstring& program, const char* mainFont)
    {
        const std::wstring exe = Join(scratch, L"tessmire.exe");
        ::CopyFileW(program.c_str(), exe.c_str(), FALSE);
        // A library of DirectWrite's name beside the program, as anyone may drop one in Downloads.
        ::CopyFileW(Join(Join(ModuleFolder(), L"planted"), L"dwrite.dll").c_str(), Join(scratch, L"dwrite.dll").c_str(),
                    FALSE);
        app.reset(new Debuggee(exe));
        window = FindProcessWindow(app->Pid(), L"ImGui Example", 20000);
        if (window == nullptr || !BringToFront(window))
            return false;
        WaitForFrames(window, 5);
        modulesBefore = app->ModulePaths();
        client = ClientSize(window);
        layout.reset(new UiHarness(ImVec2((float)client.cx, (float)client.cy), mainFont));
        return true;
    }

    // Starts the program, shows GEMINI.md in it with a click on its row, and
    // returns the first pixels of each line of the text box.
    std::vector<std::vector<DWORD>> ShowLines(const std::wstring& program, const char* mainFont)
    {
        if (!Start(program, mainFont))
            return {};
        const ProbedItem* row = layout->Find("GEMINI.md");
        if (row == nullptr)
            return {};
        ClickClient(window, (int)row->rect.GetCenter().x, (int)row->rect.GetCenter().y);
        layout->Click("GEMINI.md");
        layout->Frame();
        const ProbedItem* box = layout->Find("##source");
        if (box == nullptr)
            return {};
        const std::vector<DWORD> picture = Picture(window);
        // The box's text starts inside its frame's padding, a line a font size high.
        const ImVec2 text = box->rect.Min + ImGui::GetStyle().FramePadding;
        const float line = ImGui::GetFontSize();
        std::vector<std::vector<DWORD>> lines;
        for (int i = 0; i < kFallbackLineCount; i++)
            lines.push_back(
                Crop(picture, client.cx,
                     ImRect(text.x, text.y + line * (float)i, text.x + 40.0f, text.y + line * (float)(i + 1))));
        return lines;
    }

    // A module of that name loaded from anywhere but the program's own folder
    // (System32 on Windows; under Wine, its builtin libraries' folder).
    bool LoadedFromTheSystem(const std::vector<std::wstring>& modules, const wchar_t* dll) const
    {
        for (const std::wstring& module : modules)
        {
            const size_t slash = module.find_last_of(L'\\');
            if (_wcsicmp(module.substr(slash + 1).c_str(), dll) == 0 &&
                _wcsicmp(module.substr(0, slash).c_str(), FinalPath(scratch).c_str()) != 0 &&
                _wcsicmp(module.substr(0, slash).c_str(), scratch.c_str()) != 0)
                return true;
        }
        return false;
    }
    static bool Loaded(const std::vector<std::wstring>& modules, const wchar_t* dll)
    {
        for (const std::wstring& module : modules)
        {
            const size_t slash = module.find_last_of(L'\\');
            if (_wcsicmp(module.substr(slash + 1).c_str(), dll) == 0)
                return true;
        }
        return false;
    }

    void Exit()
    {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(app->WaitForExit(10000));
        EXPECT_EQ(app->ExitCode(), 0u) << app->Crash();
    }

    std::wstring scratch;
    std::unique_ptr<Debuggee> app;
    HWND window = nullptr;
    SIZE client = {};
    std::unique_ptr<UiHarness> layout;
    std::vector<std::wstring> modulesBefore;
};

// Each character is drawn from a font that has it: its line is unlike the
// first two; ⚠️ is drawn as ⚠ (the variation selector as nothing); the
// character no font has is drawn as the fallback glyph, like the first.
// DirectWrite is loaded once the file is shown, not before, and from the
// system, not the dwrite.dll planted beside the program.
TEST_F(FallbackOnScreenTest, EmojiKoreanAndChineseAreDrawnWithNoFallbackGlyph)
{
    const std::vector<std::vector<DWORD>> lines = ShowLines(TessmireExe(), kFont);
    ASSERT_EQ(lines.size(), (size_t)kFallbackLineCount);
    EXPECT_GT(DistinctColours(lines[0]), 2u) << "no '?' drawn on the first line";
    for (int i = kFirstShown; i < kEndShown; i++)
    {
        EXPECT_FALSE(lines[(size_t)i] == lines[0]) << kFallbackLines[i] << " is drawn as the fallback glyph";
        EXPECT_FALSE(lines[(size_t)i] == lines[1]) << kFallbackLines[i] << " is drawn as U+FFFD";
    }
    EXPECT_TRUE(lines[(size_t)LineOf("⚠️")] == lines[(size_t)LineOf("⚠")]) << "⚠️ is not drawn as ⚠ alone";
    EXPECT_TRUE(lines[kFallbackLineCount - 1] == lines[0]) << "U+10FFFD is not drawn as the fallback glyph";

    EXPECT_FALSE(Loaded(modulesBefore, L"dwrite.dll")) << "DirectWrite loaded before any character needed it";
    const std::vector<std::wstring> modules = app->ModulePaths();
    EXPECT_TRUE(Loaded(modules, L"dwrite.dll")) << "DirectWrite not loaded";
    EXPECT_TRUE(LoadedFromTheSystem(modules, L"dwrite.dll")) << "the dwrite.dll beside the program was loaded";
    Exit();
}

// The file list draws names as the text box draws text: a file named with an
// emoji, a mark, Hangul, a simplified Chinese form or Devanagari is drawn
// unlike one named with U+FFFD and unlike one named with a character no font
// has, which shows the fallback glyph. (Seven names: all in view at once.)
TEST_F(FallbackOnScreenTest, FileNamesAreDrawnWithNoFallbackGlyph)
{
    const std::string inNoFont = std::string(kFallbackLines[kFallbackLineCount - 1]) + ".md";
    const std::string replacement = std::string(kFallbackLines[1]) + ".md";
    const std::vector<std::string> names = {inNoFont, replacement, "😀.md", "✅.md", "안.md", "们.md", "क.md"};
    ASSERT_TRUE(RemoveFile(Join(GeminiFolder(), L"GEMINI.md")));
    for (const std::string& name : names)
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), Utf8ToWide(name)), "text")) << name;

    ASSERT_TRUE(Start(TessmireExe(), kFont));
    const std::vector<DWORD> picture = Picture(window);
    std::map<std::string, std::vector<DWORD>> rows;
    for (const std::string& name : names)
    {
        const ProbedItem* row = layout->Find(name);
        ASSERT_NE(row, nullptr) << name << " is not in the list";
        const ImRect& at = row->rect;
        rows[name] = Crop(picture, client.cx, ImRect(at.Min.x + 1, at.Min.y + 1, at.Max.x - 1, at.Max.y - 1));
    }
    EXPECT_GT(DistinctColours(rows[inNoFont]), 2u) << "no name drawn";
    for (size_t i = 2; i < names.size(); i++)
    {
        EXPECT_FALSE(rows[names[i]] == rows[inNoFont]) << names[i] << " is drawn with the fallback glyph";
        EXPECT_FALSE(rows[names[i]] == rows[replacement]) << names[i] << " is drawn with U+FFFD";
    }
    Exit();
}

// Every fallback font of the prefix damaged at once, and Meiryo cut short:
// the program with the library's assertions live starts, shows the file with
// the built-in font and what fonts are left (Wine's DirectWrite still answers
// the host's Noto CJK for Hangul and Han), and ends normally.
TEST_F(FallbackOnScreenTest, DamagedFontFilesAreSkipped)
{
    std::string meiryoBytes;
    ASSERT_TRUE(ReadBytes(Join(FontsFolder(), L"meiryo.ttc"), meiryoBytes));
    SetAsideFile meiryo(Join(FontsFolder(), L"meiryo.ttc"));
    SetAsideFile emoji(Join(FontsFolder(), L"seguiemj.ttf"));
    SetAsideFile malgun(Join(FontsFolder(), L"malgun.ttf"));
    SetAsideFile nirmala(Join(FontsFolder(), L"Nirmala.ttf"));
    ASSERT_TRUE(meiryo.Ready() && emoji.Ready() && malgun.Ready() && nirmala.Ready());
    ASSERT_TRUE(WriteBytes(meiryo.Path(), meiryoBytes.substr(0, meiryoBytes.size() / 2)));
    ASSERT_TRUE(WriteBytes(emoji.Path(), ""));
    ASSERT_TRUE(WriteBytes(malgun.Path(), std::string(4096, '\x5a')));
    FileHold yaHei;
    ASSERT_TRUE(yaHei.Start(Join(FontsFolder(), L"msyh.ttc"), 60000));

    const std::wstring checked =
        Join(TessmireExe().substr(0, TessmireExe().find_last_of(L'\\')), L"tessmire_checked.exe");
    const std::vector<std::vector<DWORD>> lines = ShowLines(checked, nullptr);
    ASSERT_EQ(lines.size(), (size_t)kFallbackLineCount) << (app != nullptr ? app->Crash() : "");
    EXPECT_FALSE(lines[(size_t)LineOf("안")] == lines[0]) << "안 is drawn as the fallback glyph";
    EXPECT_FALSE(lines[(size_t)LineOf("们")] == lines[0]) << "们 is drawn as the fallback glyph";
    EXPECT_TRUE(lines[(size_t)LineOf("✅")] == lines[0]) << "✅ drawn with no emoji font left";
    Exit();
}

// ---------------------------------------------------------------------------
// The icon

// The .ico built into the program is what its source, make_icon.cpp, draws.
TEST(IconTest, TheCommittedIconIsWhatItsSourceDraws)
{
    const std::wstring folder = UniqueTempFolder(L"icon");
    const std::wstring drawn = Join(folder, L"drawn.ico");
    std::wstring command = L"\"" + Join(ModuleFolder(), L"make_icon.exe") + L"\" \"" + drawn + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(
        ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        << ::GetLastError();
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    EXPECT_EQ(code, 0u);
    std::string made, committed;
    ASSERT_TRUE(ReadBytes(drawn, made));
    ASSERT_TRUE(ReadBytes(Join(ModuleFolder(), L"committed-tessmire.ico"), committed));
    EXPECT_TRUE(made == committed) << "src/app/icon/tessmire.ico is not what make_icon.cpp draws: run it again";
    RemoveTree(folder);
}

} // namespace
