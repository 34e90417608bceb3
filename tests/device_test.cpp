// The render device and the window procedure on a real window, with Wine's
// Direct3D 11 on the test display.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "app/frame_loop.h"
#include "app/render_device.h"
#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "support/debuggee.h"
#include "support/files.h"
#include "support/import_patch.h"
#include "support/input.h"
#include "support/screen.h"
#include "ui/workspace.h"

HWND g_mainWindow = nullptr; // the frame loop's window, as the program's main window is

using namespace testing_support;

namespace
{

// Marks a render-target view, so a recreated view can be told from the old one
// even when it lands at the same address.
const GUID kMarker = {0x5b1f0c3e, 0x2a4d, 0x4f7b, {0x9e, 0x11, 0x6c, 0x3a, 0x80, 0x52, 0x1d, 0x77}};

// The real swap chain, except that it can be made to fail as on a device in
// trouble: handing out its back buffer, or losing the device, first seen by
// Present or by ResizeBuffers. A lost device stays lost: from then on both
// return the same code and draw nothing, as they do on Windows.
class FailingSwapChain : public IDXGISwapChain
{
  public:
    explicit FailingSwapChain(IDXGISwapChain* real) : real_(real) {}
    bool failGetBuffer = false;
    std::atomic<HRESULT> loseOnPresent{S_OK}; // the code the next Present loses the device with
    std::atomic<HRESULT> loseOnResize{S_OK};  // the same for the next ResizeBuffers

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return real_->QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return real_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return real_->Release(); }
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
    HRESULT STDMETHODCALLTYPE Present(UINT sync, UINT flags) override
    {
        if (lost_ == S_OK && loseOnPresent != S_OK)
            lost_ = loseOnPresent.exchange(S_OK);
        return lost_ != S_OK ? lost_.load() : real_->Present(sync, flags);
    }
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
        if (lost_ == S_OK && loseOnResize != S_OK)
            lost_ = loseOnResize.exchange(S_OK);
        return lost_ != S_OK ? lost_.load() : real_->ResizeBuffers(count, width, height, format, flags);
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
    std::atomic<HRESULT> lost_{S_OK};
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
    FailingSwapChain broken(real);
    broken.failGetBuffer = true;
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

// ---------------------------------------------------------------------------
// A lost device, through the real frame loop on this test's window

const UINT kWhichSwapChain = WM_APP + 1; // answered on the frame loop's own thread

LRESULT CALLBACK AnsweringWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kWhichSwapChain)
        return (LRESULT)g_swapChain;
    return MainWndProc(window, msg, wParam, lParam);
}

// Stands in for D3D11CreateDeviceAndSwapChain: no device while refusing, as
// while a GPU is reset or its driver replaced; the real one otherwise.
typedef HRESULT(WINAPI* CreateDeviceFn)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                                        UINT, const DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**, ID3D11Device**,
                                        D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);
CreateDeviceFn g_realCreateDevice = nullptr;
std::atomic<bool> g_refuseDevices{false};
std::atomic<int> g_deviceRequests{0};

HRESULT WINAPI CreateDeviceOrRefuse(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT flags,
                                    const D3D_FEATURE_LEVEL* levels, UINT count, UINT sdk,
                                    const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain, ID3D11Device** device,
                                    D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context)
{
    g_deviceRequests++;
    if (!g_refuseDevices)
        return g_realCreateDevice(adapter, type, software, flags, levels, count, sdk, desc, swapChain, device, level,
                                  context);
    *swapChain = nullptr;
    *device = nullptr;
    *context = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
}

class LostDeviceTest : public DeviceTest
{
  protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        RemoveTree(GeminiFolder()); // the Files tab shows the same empty list throughout
        g_mainWindow = window;
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, (LONG_PTR)AnsweringWndProc);
        ImGui::CreateContext();
        ImGui::StyleColorsDark();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplWin32_Init(window);
        ImGui_ImplDX11_Init(g_device, g_deviceContext);
        snprintf(g_fileContent, sizeof(g_fileContent), "text the user had open\nkept whatever the device does");
        failing.reset(new FailingSwapChain(g_swapChain));
        g_swapChain = failing.get();
    }
    void TearDown() override
    {
        // As the program shuts down: a device lost and not had back has no renderer.
        if (g_device != nullptr)
            ImGui_ImplDX11_Shutdown();
        ImGui_ImplWin32_Shutdown();
        ImGui::DestroyContext();
        DeviceTest::TearDown();
        g_fileContent[0] = '\0';
        g_deviceLost = false;
        g_mainWindow = nullptr;
    }

    // Runs the real frame loop on this thread while act runs on another, then
    // closes the window, which ends the loop.
    void RunLoopWhile(const std::function<void()>& act)
    {
        std::thread driver([&] {
            MoveMouseTo({::GetSystemMetrics(SM_CXSCREEN) - 5, ::GetSystemMetrics(SM_CYSCREEN) - 5});
            WaitForFrames(window, 10);
            act();
            ::PostMessageW(window, WM_CLOSE, 0, 0);
        });
        RunFrameLoop();
        driver.join();
    }

    // From another thread: whether the loop has made a new swap chain within 5 s.
    bool WaitForNewSwapChain()
    {
        for (int i = 0; i < 100; i++)
        {
            DWORD_PTR current = 0;
            if (::SendMessageTimeoutW(window, kWhichSwapChain, 0, 0, SMTO_NORMAL, 2000, &current) && current != 0 &&
                current != (DWORD_PTR)failing.get())
                return true;
            ::Sleep(50);
        }
        return false;
    }

    // From another thread: the window made small and then its first size again,
    // so that its old picture is gone, then what it draws anew.
    std::vector<DWORD> RedrawnPicture()
    {
        ::SetWindowPos(window, nullptr, 0, 0, 320, 240, SWP_NOMOVE | SWP_NOZORDER);
        WaitForFrames(window, 5);
        ::SetWindowPos(window, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
        WaitForFrames(window, 10);
        ::Sleep(300);
        return CaptureClient(window);
    }

    std::unique_ptr<FailingSwapChain> failing;
};

struct Loss
{
    const char* name;
    bool onResize; // else at Present
    HRESULT code;
};

void PrintTo(const Loss& loss, std::ostream* out)
{
    *out << loss.name;
}

class LostDeviceCaseTest : public LostDeviceTest, public ::testing::WithParamInterface<Loss>
{
};

// The device goes away at the next frame or the next resize: a new one draws
// the same window, with what the user had in it, and frames go on.
TEST_P(LostDeviceCaseTest, ANewDeviceDrawsTheSameWindow)
{
    const Loss loss = GetParam();
    std::vector<DWORD> before, after;
    bool replaced = false;
    RunLoopWhile([&] {
        before = RedrawnPicture();
        if (loss.onResize)
        {
            failing->loseOnResize = loss.code;
            ::SetWindowPos(window, nullptr, 0, 0, 700, 520, SWP_NOMOVE | SWP_NOZORDER);
        }
        else
        {
            failing->loseOnPresent = loss.code;
            ::InvalidateRect(window, nullptr, FALSE); // a frame, and its Present
        }
        replaced = WaitForNewSwapChain();
        after = RedrawnPicture();
    });
    EXPECT_TRUE(replaced) << "no new device";
    ASSERT_EQ(after.size(), before.size());
    EXPECT_GT(DistinctColours(before), 3u) << "the window was drawn before";
    EXPECT_TRUE(after == before) << "the window does not show what it showed before the device was lost";
    EXPECT_STREQ(g_fileContent, "text the user had open\nkept whatever the device does");
}

INSTANTIATE_TEST_SUITE_P(Losses, LostDeviceCaseTest,
                         ::testing::Values(Loss{"RemovedAtPresent", false, DXGI_ERROR_DEVICE_REMOVED},
                                           Loss{"ResetAtPresent", false, DXGI_ERROR_DEVICE_RESET},
                                           Loss{"RemovedAtResize", true, DXGI_ERROR_DEVICE_REMOVED},
                                           Loss{"ResetAtResize", true, DXGI_ERROR_DEVICE_RESET}),
                         [](const ::testing::TestParamInfo<Loss>& row) { return std::string(row.param.name); });

// While no device can be had, the loop asks again a few times a second and
// otherwise sleeps; it answers messages meanwhile, and draws again once a
// device comes back.
TEST_F(LostDeviceTest, WithoutADeviceItWaitsThenDrawsAgain)
{
    PatchedImport create("d3d11.dll", "D3D11CreateDeviceAndSwapChain", (const void*)CreateDeviceOrRefuse);
    ASSERT_TRUE(create.Active());
    g_realCreateDevice = create.Original<CreateDeviceFn>();
    double cores = -1;
    int requests = 0;
    bool answered = false, replaced = false;
    std::vector<DWORD> picture;
    RunLoopWhile([&] {
        g_refuseDevices = true;
        failing->loseOnPresent = DXGI_ERROR_DEVICE_REMOVED;
        ::InvalidateRect(window, nullptr, FALSE);
        ::Sleep(500);
        const int before = g_deviceRequests;
        cores = CoresUsed(::GetCurrentProcessId(), 2000);
        requests = g_deviceRequests - before;
        DWORD_PTR result = 0;
        answered = ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result) != 0;
        g_refuseDevices = false;
        replaced = WaitForNewSwapChain();
        picture = RedrawnPicture();
    });
    g_refuseDevices = false;
    printf("without a device: %.3f of a core, %d requests for one in 2 s\n", cores, requests);
    EXPECT_LT(cores, 0.1) << "the loop spins while no device can be had";
    EXPECT_GE(requests, 3) << "a device is asked for again a few times a second";
    EXPECT_LE(requests, 20);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(replaced) << "no new device once one could be had";
    EXPECT_GT(DistinctColours(picture), 3u) << "nothing drawn on the new device";
}

// Closed while no device can be had: the loop ends as usual.
TEST_F(LostDeviceTest, ClosesWhileNoDeviceCanBeHad)
{
    PatchedImport create("d3d11.dll", "D3D11CreateDeviceAndSwapChain", (const void*)CreateDeviceOrRefuse);
    ASSERT_TRUE(create.Active());
    g_realCreateDevice = create.Original<CreateDeviceFn>();
    RunLoopWhile([&] {
        g_refuseDevices = true;
        failing->loseOnPresent = DXGI_ERROR_DEVICE_RESET;
        ::InvalidateRect(window, nullptr, FALSE);
        ::Sleep(600);
    });
    g_refuseDevices = false;
    EXPECT_EQ(g_device, nullptr) << "the device was never lost";
}

} // namespace
