// Tessmire: a small window for the .gemini folder in the user's profile.
#include "app.h"
#include "display.h"
#include "font.h"
#include "frame_loop.h"
#include "render_device.h"
#include "settings/settings.h"
#include "ui/workspace.h"

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"

HWND g_mainWindow = nullptr;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Libraries come from System32 only, never from this program's folder (often
    // Downloads) or the current one, where anyone may have dropped a DLL. Every
    // library that is not always taken from System32 is delay-loaded, so none
    // loads before this line.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

    TraceConfigPath();
    LoadSettings();

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ImGui Example";
    ::RegisterClassExW(&wc);
    // 1280x800 at 100%: it grows with its monitor's scale before it shows.
    g_mainWindow = ::CreateWindowExW(0, wc.lpszClassName, L"Tessmire", WS_OVERLAPPEDWINDOW, 100, 100, 1280, 800,
                                     nullptr, nullptr, wc.hInstance, nullptr);
    FitWindowToDisplay(g_mainWindow);

    if (!CreateRenderDevice(g_mainWindow))
    {
        ReleaseRenderDevice();
        ::UnregisterClassW(wc.lpszClassName, wc.hInstance);
        return 1;
    }

    ::ShowWindow(g_mainWindow, SW_SHOWDEFAULT);
    ::UpdateWindow(g_mainWindow);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ApplyDisplayStyle(); // the dark style, or high contrast's, at the window's scale
    ConfigureWorkspace();

    ImGui_ImplWin32_Init(g_mainWindow);
    ImGui_ImplDX11_Init(g_device, g_deviceContext);

    ImGuiIO& io = ImGui::GetIO();
    LoadMainFont(io);

    RunFrameLoop();

    if (g_device != nullptr) // a device lost and not had back has no renderer left to shut down
        ImGui_ImplDX11_Shutdown();
    ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();

    ReleaseRenderDevice();
    ::DestroyWindow(g_mainWindow);
    ::UnregisterClassW(wc.lpszClassName, wc.hInstance);
    DestroyClassIcons();
    return 0;
}
