// Tessmire: a small window for the .gemini folder in the user's profile.
#include "app.h"
#include "render_device.h"
#include "settings/settings.h"
#include "ui/workspace.h"

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"

HWND g_mainWindow = nullptr;

// Adds the Japanese-capable font. A missing, unreadable or malformed file would
// otherwise trip the library's assertion; the interface then simply keeps the
// library's built-in font.
static void LoadMainFont(ImGuiIO& io)
{
    const char* fontPath = "C:\\Windows\\Fonts\\meiryo.ttc";
    WIN32_FILE_ATTRIBUTE_DATA fontInfo;
    if (!::GetFileAttributesExA(fontPath, GetFileExInfoStandard, &fontInfo))
        return;
    // The font reader asserts on files of 100 bytes or less, which cannot be fonts anyway.
    if ((fontInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (fontInfo.nFileSizeHigh == 0 && fontInfo.nFileSizeLow <= 100))
        return;

    ImFontConfig fontConfig; // FontNo 0: the first face of the collection
    fontConfig.Flags |= ImFontFlags_NoLoadError;
    const bool assertOnError = io.ConfigErrorRecoveryEnableAssert;
    io.ConfigErrorRecoveryEnableAssert = false; // a file the reader rejects just yields no font
    io.Fonts->AddFontFromFileTTF(fontPath, 16.0f, &fontConfig, io.Fonts->GetGlyphRangesJapanese());
    io.ConfigErrorRecoveryEnableAssert = assertOnError;
}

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
    g_mainWindow = ::CreateWindowExW(0, wc.lpszClassName, L"Tessmire", WS_OVERLAPPEDWINDOW, 100, 100, 1280, 800,
                                     nullptr, nullptr, wc.hInstance, nullptr);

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
    ImGui::StyleColorsDark();

    ImGui_ImplWin32_Init(g_mainWindow);
    ImGui_ImplDX11_Init(g_device, g_deviceContext);

    ImGuiIO& io = ImGui::GetIO();
    LoadMainFont(io);

    ImVec4 clear_color = ImVec4(0.45f, 0.55f, 0.60f, 1.00f);
    bool done = false;
    bool swapChainOccluded = false;
    while (!done)
    {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0U, 0U, PM_REMOVE))
        {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
            if (msg.message == WM_QUIT)
                done = true;
        }
        if (done)
            break;

        // Minimised or occluded, presenting no longer waits for the vertical
        // blank: idle briefly instead of spinning a core on invisible frames.
        if (::IsIconic(g_mainWindow) ||
            (swapChainOccluded && g_swapChain->Present(0, DXGI_PRESENT_TEST) == DXGI_STATUS_OCCLUDED))
        {
            ::Sleep(10);
            continue;
        }
        swapChainOccluded = false;

        ImGui_ImplDX11_NewFrame();
        ImGui_ImplWin32_NewFrame();
        ImGui::NewFrame();

        DrawWorkspace(done);

        ImGui::Render();
        // Without a render target (its creation failed) the frame is built but
        // not drawn; the next resize tries to create the target again.
        if (g_mainRenderTargetView == nullptr)
        {
            ::Sleep(10);
            continue;
        }
        const float clear_color_with_alpha[4] = {clear_color.x * clear_color.w, clear_color.y * clear_color.w,
                                                 clear_color.z * clear_color.w, clear_color.w};
        g_deviceContext->OMSetRenderTargets(1, &g_mainRenderTargetView, nullptr);
        g_deviceContext->ClearRenderTargetView(g_mainRenderTargetView, clear_color_with_alpha);
        ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());

        HRESULT hr = g_swapChain->Present(1, 0);
        swapChainOccluded = (hr == DXGI_STATUS_OCCLUDED);
    }

    ImGui_ImplDX11_Shutdown();
    ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();

    ReleaseRenderDevice();
    ::DestroyWindow(g_mainWindow);
    ::UnregisterClassW(wc.lpszClassName, wc.hInstance);
    return 0;
}
