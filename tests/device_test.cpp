// The render device and the window procedure on a real window, with Wine's
// Direct3D 11 on the test display.
#include <thread>

#include <gtest/gtest.h>

#include "app/render_device.h"
#include "imgui.h"
#include "imgui_impl_win32.h"

namespace
{

// Marks a render-target view, so a recreated view can be told from the old one
// even when it lands at the same address.
const GUID kMarker = {0x5b1f0c3e, 0x2a4d, 0x4f7b, {0x9e, 0x11, 0x6c, 0x3a, 0x80, 0x52, 0x1d, 0x77}};

// The real swap chain, except that handing out its back buffer can be made to
// fail, as it may on a device in trouble.
class BrokenBufferSwapChain : public IDXGISwapChain
{
  public:
    explicit BrokenBufferSwapChain(IDXGISwapChain* real) : real_(real) {}
    bool failGetBuffer = true;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return real_->QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override
    {
        return real_->SetPrivateData(guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override
    {
        return real_->SetPrivateDataInterface(guid, data);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override
    {
        return real_->GetPrivateData(guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override { return real_->GetParent(riid, parent); }
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override { return real_->GetDevice(riid, device); }
    HRESULT STDMETHODCALLTYPE Present(UINT sync, UINT flags) override { return real_->Present(sync, flags); }
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT index, REFIID riid, void** surface) override
    {
        if (failGetBuffer)
        {
            *surface = nullptr;
            return DXGI_ERROR_DEVICE_REMOVED;
        }
        return real_->GetBuffer(index, riid, surface);
    }
    HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override
    {
        return real_->SetFullscreenState(fullscreen, target);
    }
    HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) override
    {
        return real_->GetFullscreenState(fullscreen, target);
    }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override { return real_->GetDesc(desc); }
    HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                            UINT flags) override
    {
        return real_->ResizeBuffers(count, width, height, format, flags);
    }
    HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* mode) override { return real_->ResizeTarget(mode); }
    HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** output) override
    {
        return real_->GetContainingOutput(output);
    }
    HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS* stats) override
    {
        return real_->GetFrameStatistics(stats);
    }
    HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* count) override { return real_->GetLastPresentCount(count); }

  private:
    IDXGISwapChain* real_;
};

class DeviceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        WNDCLASSEXW wc = {
            sizeof(wc), CS_CLASSDC, MainWndProc,         0,      0, ::GetModuleHandleW(nullptr), nullptr, nullptr,
            nullptr,    nullptr,    L"DeviceTestWindow", nullptr};
        ::RegisterClassExW(&wc);
        window = ::CreateWindowExW(0, wc.lpszClassName, L"device test", WS_OVERLAPPEDWINDOW, 100, 100, 640, 480,
                                   nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        ::ShowWindow(window, SW_SHOWNORMAL);
        ASSERT_TRUE(CreateRenderDevice(window));
    }
    void TearDown() override
    {
        ReleaseRenderDevice();
        if (::IsWindow(window))
            ::DestroyWindow(window);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {}
        ::UnregisterClassW(L"DeviceTestWindow", ::GetModuleHandleW(nullptr));
    }

    DXGI_SWAP_CHAIN_DESC Desc()
    {
        DXGI_SWAP_CHAIN_DESC desc = {};
        g_swapChain->GetDesc(&desc);
        return desc;
    }
    SIZE ClientSize()
    {
        RECT rc;
        ::GetClientRect(window, &rc);
        return {rc.right - rc.left, rc.bottom - rc.top};
    }
    void MarkView()
    {
        const int mark = 1;
        g_mainRenderTargetView->SetPrivateData(kMarker, sizeof(mark), &mark);
    }
    bool ViewIsMarked()
    {
        int mark = 0;
        UINT size = sizeof(mark);
        return g_mainRenderTargetView && SUCCEEDED(g_mainRenderTargetView->GetPrivateData(kMarker, &size, &mark));
    }

    HWND window = nullptr;
};

TEST_F(DeviceTest, CreatesTheSwapChainOnTheClientArea)
{
    ASSERT_NE(g_device, nullptr);
    ASSERT_NE(g_deviceContext, nullptr);
    ASSERT_NE(g_swapChain, nullptr);
    ASSERT_NE(g_mainRenderTargetView, nullptr);
    DXGI_SWAP_CHAIN_DESC desc = Desc();
    SIZE client = ClientSize();
    EXPECT_EQ(desc.BufferDesc.Width, (UINT)client.cx);
    EXPECT_EQ(desc.BufferDesc.Height, (UINT)client.cy);
    EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(desc.OutputWindow, window);
    EXPECT_TRUE(desc.Windowed);
    EXPECT_EQ(desc.SampleDesc.Count, 1u);
    EXPECT_GE(g_device->GetFeatureLevel(), D3D_FEATURE_LEVEL_10_0);

    ReleaseRenderDevice();
    EXPECT_EQ(g_device, nullptr);
    EXPECT_EQ(g_deviceContext, nullptr);
    EXPECT_EQ(g_swapChain, nullptr);
    EXPECT_EQ(g_mainRenderTargetView, nullptr);
    ReleaseRenderDevice(); // a second release finds nothing to release
}

TEST_F(DeviceTest, NoWindowMeansNoDevice)
{
    ReleaseRenderDevice();
    EXPECT_FALSE(CreateRenderDevice(nullptr));
    ReleaseRenderDevice();
    EXPECT_EQ(g_device, nullptr);
    EXPECT_EQ(g_swapChain, nullptr);
    EXPECT_EQ(g_mainRenderTargetView, nullptr);
}

TEST_F(DeviceTest, ResizingResizesTheBackBuffers)
{
    MarkView();
    ::SetWindowPos(window, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
    SIZE client = ClientSize();
    ASSERT_GT(client.cx, 640 - 40);
    EXPECT_EQ(Desc().BufferDesc.Width, (UINT)client.cx);
    EXPECT_EQ(Desc().BufferDesc.Height, (UINT)client.cy);
    ASSERT_NE(g_mainRenderTargetView, nullptr);
    EXPECT_FALSE(ViewIsMarked()) << "the render target must be recreated on the new buffers";
}

TEST_F(DeviceTest, MinimisingKeepsTheBuffersAndTheTarget)
{
    const DXGI_SWAP_CHAIN_DESC before = Desc();
    MarkView();
    ::ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(::IsIconic(window));
    EXPECT_EQ(Desc().BufferDesc.Width, before.BufferDesc.Width);
    EXPECT_EQ(Desc().BufferDesc.Height, before.BufferDesc.Height);
    EXPECT_TRUE(ViewIsMarked());

    ::ShowWindow(window, SW_RESTORE);
    SIZE client = ClientSize();
    EXPECT_EQ(Desc().BufferDesc.Width, (UINT)client.cx);
    EXPECT_EQ(Desc().BufferDesc.Height, (UINT)client.cy);
    EXPECT_NE(g_mainRenderTargetView, nullptr);
}

TEST_F(DeviceTest, AFailedRenderTargetStaysNullUntilTheNextResize)
{
    IDXGISwapChain* real = g_swapChain;
    BrokenBufferSwapChain broken(real);
    g_swapChain = &broken;

    // The back buffer cannot be had: no view, rather than a stale or dangling one.
    ::SetWindowPos(window, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(g_mainRenderTargetView, nullptr);

    // The next resize tries again, and this time it works.
    broken.failGetBuffer = false;
    ::SetWindowPos(window, nullptr, 0, 0, 820, 620, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_NE(g_mainRenderTargetView, nullptr);
    g_swapChain = real;
}

TEST_F(DeviceTest, KeyMenuCommandsNeverEnterTheMenuLoop)
{
    // Alt alone and F10 arrive with no character, Alt+Space with a space. Were
    // they passed on, the call would sit in the window-menu loop until the
    // watchdog below cancels it.
    for (LPARAM character : {LPARAM(0), LPARAM(' ')})
    {
        bool returned = false;
        std::thread watchdog([&] {
            for (int i = 0; i < 150 && !returned; i++)
                ::Sleep(20);
            if (!returned)
            {
                ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
                ::PostMessageW(window, WM_CANCELMODE, 0, 0);
            }
        });
        const ULONGLONG start = ::GetTickCount64();
        LRESULT result = ::SendMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, character);
        returned = true;
        watchdog.join();
        EXPECT_EQ(result, 0);
        EXPECT_LT(::GetTickCount64() - start, 2000u) << "stuck in the menu loop for character " << character;
    }
}

TEST_F(DeviceTest, DestroyingTheWindowPostsQuitWithCodeZero)
{
    ::DestroyWindow(window);
    MSG msg = {};
    bool quit = false;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT)
        {
            quit = true;
            break;
        }
    ASSERT_TRUE(quit);
    EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(DeviceTest, MessagesTheBackendHandlesSkipTheDefaultProcedure)
{
    // Over the client area the backend sets the cursor itself and reports the
    // message handled; the default procedure would answer 0.
    ImGui::CreateContext();
    ImGui_ImplWin32_Init(window);
    LRESULT handled = ::SendMessageW(window, WM_SETCURSOR, (WPARAM)window, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();
    EXPECT_EQ(handled, 1);
    // Without a library context the message goes on to the default procedure.
    EXPECT_EQ(::SendMessageW(window, WM_SETCURSOR, (WPARAM)window, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 0);
}

} // namespace
