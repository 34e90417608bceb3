#include "render_device.h"

#include "access/access.h"
#include "display.h"
#include "ui/workspace.h"

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"

ID3D11Device* g_device = nullptr;
ID3D11DeviceContext* g_deviceContext = nullptr;
IDXGISwapChain* g_swapChain = nullptr;
ID3D11RenderTargetView* g_mainRenderTargetView = nullptr;
bool g_deviceLost = false;
bool g_windowTouched = false;

// Declared without a prototype in the backend header on purpose (it would pull in windows.h).
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Direct3D and the shader compiler the renderer backend uses are delay-loaded:
// a call into a library that cannot be loaded would end the program with an
// unhandled exception. Without them there is no device to draw with.
static bool Direct3DAvailable()
{
    static const wchar_t* const dlls[] = {L"d3d11.dll", L"d3dcompiler_47.dll"};
    for (const wchar_t* dll : dlls)
        if (::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) == nullptr)
            return false;
    return true;
}

bool CreateRenderDevice(HWND hWnd)
{
    if (!Direct3DAvailable())
        return false;

    DXGI_SWAP_CHAIN_DESC sd;
    ZeroMemory(&sd, sizeof(sd));
    sd.BufferCount = 2;
    sd.BufferDesc.Width = 0;
    sd.BufferDesc.Height = 0;
    sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    sd.BufferDesc.RefreshRate.Numerator = 60;
    sd.BufferDesc.RefreshRate.Denominator = 1;
    sd.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    sd.OutputWindow = hWnd;
    sd.SampleDesc.Count = 1;
    sd.SampleDesc.Quality = 0;
    sd.Windowed = TRUE;
    sd.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;

    UINT createDeviceFlags = 0;
    D3D_FEATURE_LEVEL featureLevel;
    const D3D_FEATURE_LEVEL featureLevelArray[2] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    HRESULT res = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, createDeviceFlags,
                                                featureLevelArray, 2, D3D11_SDK_VERSION, &sd, &g_swapChain, &g_device,
                                                &featureLevel, &g_deviceContext);
    if (res != S_OK)
        return false;

    CreateMainRenderTarget();
    return true;
}

void ReleaseRenderDevice()
{
    ReleaseMainRenderTarget();
    if (g_swapChain)
    {
        // A swap chain released in full screen (Alt+Enter) may raise an
        // exception that cannot be continued: back to a window first.
        g_swapChain->SetFullscreenState(FALSE, nullptr);
        g_swapChain->Release();
        g_swapChain = nullptr;
    }
    if (g_deviceContext)
    {
        g_deviceContext->Release();
        g_deviceContext = nullptr;
    }
    if (g_device)
    {
        g_device->Release();
        g_device = nullptr;
    }
}

bool IsDeviceLost(HRESULT result)
{
    return result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_RESET;
}

// Releases the lost device and everything made on it, the renderer backend's
// objects included, and makes them anew; false while no device can be had, and
// then the caller tries again a little later. The library's own state (and so
// everything the window shows) is kept: the backend uploads the font atlas to
// the new device in the next frame. The backend is initialised exactly while
// g_device exists.
bool RecoverRenderDevice(HWND hWnd)
{
    if (g_device != nullptr)
    {
        ImGui_ImplDX11_Shutdown();
        ReleaseRenderDevice();
    }
    if (!CreateRenderDevice(hWnd))
    {
        ReleaseRenderDevice();
        return false;
    }
    ImGui_ImplDX11_Init(g_device, g_deviceContext);
    g_deviceLost = false;
    return true;
}

// Width and height 0 take the client area's.
void ResizeSwapChain(UINT width, UINT height)
{
    ReleaseMainRenderTarget();
    const HRESULT resized = g_swapChain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
    if (IsDeviceLost(resized))
        g_deviceLost = true; // the frame loop makes a new device at the new size
    else
        CreateMainRenderTarget();
}

// On failure the view stays null; the frame loop then skips drawing until the
// next resize manages to create it.
void CreateMainRenderTarget()
{
    ID3D11Texture2D* pBackBuffer = nullptr;
    if (FAILED(g_swapChain->GetBuffer(0, IID_PPV_ARGS(&pBackBuffer))) || pBackBuffer == nullptr)
        return;
    if (FAILED(g_device->CreateRenderTargetView(pBackBuffer, nullptr, &g_mainRenderTargetView)))
        g_mainRenderTargetView = nullptr;
    pBackBuffer->Release();
}

void ReleaseMainRenderTarget()
{
    if (g_mainRenderTargetView)
    {
        g_mainRenderTargetView->Release();
        g_mainRenderTargetView = nullptr;
    }
}

LRESULT WINAPI MainWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Any message may change what the window shows (input, painting, resizing,
    // activation, sent ones too), but WM_NCHITTEST only asks where a point
    // lies. Wine asks it several times a second while the mouse rests over the
    // window: it follows the backend's TrackMouseEvent with a system timer,
    // where Windows tracks in the kernel and sends nothing.
    // Nor does WM_GETOBJECT: a screen reader asking what is there.
    if (msg != WM_NCHITTEST && msg != WM_GETOBJECT)
        g_windowTouched = true;
    NoteKeyMessage(msg, wParam, lParam);
    if (ImGui_ImplWin32_WndProcHandler(hWnd, msg, wParam, lParam))
        return true;

    switch (msg)
    {
    case WM_SIZE:
        if (g_device != nullptr && wParam != SIZE_MINIMIZED)
            ResizeSwapChain(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_DPICHANGED: // the new DPI, in both halves of wParam, and the rectangle for it
        OnDpiChanged(hWnd, HIWORD(wParam), *(const RECT*)lParam);
        return 0;
    case WM_SETTINGCHANGE: // high contrast on or off, among other settings
    case WM_SYSCOLORCHANGE: OnSystemColoursChanged(hWnd); break;
    case WM_SYSCOMMAND:
        // Alt and F10 go to the window's own File menu, never into the system's
        // menu loop; Alt+Space opens the window menu, as in every program.
        if ((wParam & 0xfff0) == SC_KEYMENU && lParam != VK_SPACE)
            return 0;
        if ((wParam & 0xfff0) == SC_KEYMENU || (wParam & 0xfff0) == SC_MOUSEMENU)
        {
            const LRESULT result = ::DefWindowProcW(hWnd, msg, wParam, lParam);
            // The menu loop took the keys' releases: none stays down here.
            if (ImGui::GetCurrentContext() != nullptr)
                ImGui::GetIO().ClearInputKeys();
            return result;
        }
        break;
    case WM_GETOBJECT: {
        LRESULT answer = 0;
        if (AnswerGetObject(hWnd, wParam, lParam, answer))
            return answer;
        break;
    }
    case WM_SETFOCUS: AnnounceFocus(hWnd); break;
    case WM_KILLFOCUS:
        // Keys held when the focus goes (a dialog opened by Enter or Space)
        // are released elsewhere. The library clears its keys when the focus
        // is lost at a frame, but a dialog that opens and closes within one
        // frame loses and regains it unseen: the key would stay down, and its
        // next press would not count.
        if (ImGui::GetCurrentContext() != nullptr)
            ImGui::GetIO().ClearInputKeys();
        WindowLostFocus();
        break;
    case WM_DESTROY:
        DisconnectAccessibility();
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(hWnd, msg, wParam, lParam);
}
