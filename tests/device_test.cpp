// The render device and the window procedure on a real window, with Wine's
// Direct3D 11 on the test display.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <oleacc.h>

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

// What every FailingSwapChain counts and does, whichever device it is on.
std::atomic<int> g_presents{0};                  // frames presented (not the looks of DXGI_PRESENT_TEST)
std::atomic<int> g_shownPresents{0};             // of those, the ones that reached the window
std::atomic<bool> g_occluded{false};             // the window cannot be seen, as behind a locked screen
std::atomic<bool> g_releasedInFullScreen{false}; // a swap chain was released while in full screen
std::atomic<int> g_resizes{0};                   // calls of ResizeBuffers
std::atomic<int> g_shownAtResize{0};             // g_shownPresents at the last of them

// The real swap chain, except that it can be made to fail as on a device in
// trouble: handing out its back buffer, or losing the device, first seen by
// Present or by ResizeBuffers. A lost device stays lost: from then on both
// return the same code and draw nothing, as they do on Windows. While
// g_occluded is set, Present shows nothing and says so, as Windows does while
// the screen is locked or the display is off; Wine never does. A Present can
// be told to report that the display's mode changed, as Windows does after a
// mode switch; Wine never does either.
class FailingSwapChain : public IDXGISwapChain
{
  public:
    explicit FailingSwapChain(IDXGISwapChain* real) : real_(real) {}
    bool failGetBuffer = false;
    std::atomic<HRESULT> loseOnPresent{S_OK};     // the code the next Present loses the device with
    std::atomic<HRESULT> loseOnResize{S_OK};      // the same for the next ResizeBuffers
    std::atomic<bool> modeChangeOnPresent{false}; // the next Present shows its frame and reports a mode change

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return real_->QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return real_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        BOOL fullScreen = FALSE;
        if (SUCCEEDED(real_->GetFullscreenState(&fullScreen, nullptr)) && fullScreen)
            g_releasedInFullScreen = true;
        return real_->Release();
    }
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
        const bool test = (flags & DXGI_PRESENT_TEST) != 0;
        if (!test)
            g_presents++;
        if (lost_ == S_OK && loseOnPresent != S_OK && !test)
            lost_ = loseOnPresent.exchange(S_OK);
        if (lost_ != S_OK)
            return lost_.load();
        if (g_occluded)
            return DXGI_STATUS_OCCLUDED;
        const HRESULT presented = real_->Present(sync, flags);
        if (!test && SUCCEEDED(presented))
            g_shownPresents++;
        if (!test && presented == S_OK && modeChangeOnPresent.exchange(false))
            return DXGI_STATUS_MODE_CHANGED;
        return presented;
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
        g_shownAtResize = g_shownPresents.load();
        g_resizes++;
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

TEST_F(DeviceTest, OnlyAltSpaceEntersTheWindowMenuLoop)
{
    // Alt alone and F10 arrive with no character, and go to the window's own
    // File menu: passed on, the call would sit in the window-menu loop until
    // the watchdog below cancels it. Alt+Space arrives with a space, and opens
    // the window menu as in every program.
    const DWORD thread = ::GetCurrentThreadId();
    for (LPARAM character : {LPARAM(0), LPARAM(' ')})
    {
        std::atomic<bool> returned{false}, inMenu{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 150 && !returned; i++)
            {
                GUITHREADINFO info = {};
                info.cbSize = sizeof(info);
                if (::GetGUIThreadInfo(thread, &info) && (info.flags & GUI_INMENUMODE))
                {
                    inMenu = true;
                    break;
                }
                ::Sleep(20);
            }
            if (!returned)
            {
                ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
                ::PostMessageW(window, WM_CANCELMODE, 0, 0);
                ::EndMenu();
            }
        });
        const ULONGLONG start = ::GetTickCount64();
        ::SendMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, character);
        returned = true;
        watchdog.join();
        if (character == 0)
        {
            EXPECT_FALSE(inMenu) << "Alt or F10 entered the window-menu loop";
            EXPECT_LT(::GetTickCount64() - start, 2000u) << "stuck in the menu loop";
        }
        else
            EXPECT_TRUE(inMenu) << "Alt+Space did not open the window menu";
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
// The real frame loop on this test's window: what it costs left alone, and how
// it comes back from a lost device, an occlusion and full screen. Every device
// it makes has its swap chain wrapped in a FailingSwapChain, which counts the
// frames presented.

// Stands in for D3D11CreateDeviceAndSwapChain: no device while refusing, as
// while a GPU is reset or its driver replaced; the real one otherwise.
typedef HRESULT(WINAPI* CreateDeviceFn)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                                        UINT, const DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**, ID3D11Device**,
                                        D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);
CreateDeviceFn g_realCreateDevice = nullptr;
std::atomic<bool> g_refuseDevices{false};
std::atomic<int> g_deviceRequests{0};
std::atomic<int> g_devicesMade{0};
std::vector<std::unique_ptr<FailingSwapChain>> g_wrapped; // each device's swap chain, as the loop got it

HRESULT WINAPI CreateDeviceOrRefuse(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT flags,
                                    const D3D_FEATURE_LEVEL* levels, UINT count, UINT sdk,
                                    const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain, ID3D11Device** device,
                                    D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context)
{
    g_deviceRequests++;
    if (!g_refuseDevices)
    {
        const HRESULT made = g_realCreateDevice(adapter, type, software, flags, levels, count, sdk, desc, swapChain,
                                                device, level, context);
        if (made == S_OK)
        {
            g_wrapped.emplace_back(new FailingSwapChain(*swapChain));
            *swapChain = g_wrapped.back().get();
            g_devicesMade++;
        }
        return made;
    }
    *swapChain = nullptr;
    *device = nullptr;
    *context = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
}

class FrameLoopTest : public DeviceTest
{
  protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        RemoveTree(GeminiFolder()); // the Files tab shows an empty list, watching the profile folder
        g_mainWindow = window;
        ImGui::CreateContext();
        ImGui::StyleColorsDark();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplWin32_Init(window);
        ImGui_ImplDX11_Init(g_device, g_deviceContext);
        snprintf(g_fileContent, sizeof(g_fileContent), "text the user had open\nkept whatever the device does");
        failing.reset(new FailingSwapChain(g_swapChain));
        g_swapChain = failing.get();
        create.reset(
            new PatchedImport("d3d11.dll", "D3D11CreateDeviceAndSwapChain", (const void*)CreateDeviceOrRefuse));
        ASSERT_TRUE(create->Active());
        g_realCreateDevice = create->Original<CreateDeviceFn>();
        g_refuseDevices = false;
        g_occluded = false;
        g_releasedInFullScreen = false;
    }
    void TearDown() override
    {
        // As the program shuts down: a device lost and not had back has no renderer.
        if (g_device != nullptr)
            ImGui_ImplDX11_Shutdown();
        ImGui_ImplWin32_Shutdown();
        ImGui::DestroyContext();
        DeviceTest::TearDown();
        create.reset();
        g_wrapped.clear();
        g_fileContent[0] = '\0';
        g_deviceLost = false;
        g_refuseDevices = false;
        g_occluded = false;
        g_mainWindow = nullptr;
        RemoveTree(GeminiFolder());
    }

    // Runs the real frame loop on this thread while act runs on another, with
    // the mouse off the window, then ends the loop: by closing the window, or
    // as File, Exit does, leaving the window to the shutdown.
    void RunLoopWhile(const std::function<void()>& act, bool closeWindow = true)
    {
        const DWORD loopThread = ::GetCurrentThreadId();
        std::thread driver([&] {
            MoveMouseTo({::GetSystemMetrics(SM_CXSCREEN) - 5, ::GetSystemMetrics(SM_CYSCREEN) - 5});
            WaitForFrames(window, 10);
            act();
            if (closeWindow)
                ::PostMessageW(window, WM_CLOSE, 0, 0);
            else
                ::PostThreadMessageW(loopThread, WM_QUIT, 0, 0);
        });
        RunFrameLoop();
        driver.join();
    }

    // From another thread, sending the window nothing: whether the loop has
    // made devices beyond those it had when counted, within the time.
    static bool WaitForNewDevice(int counted, DWORD milliseconds = 5000)
    {
        for (const ULONGLONG end = ::GetTickCount64() + milliseconds; ::GetTickCount64() < end; ::Sleep(20))
            if (g_devicesMade > counted)
                return true;
        return g_devicesMade > counted;
    }

    // Waits (up to 5 s) until no frame has been presented for half a second:
    // the frames a change asked for are drawn, however slow the machine.
    static void WaitForQuiet()
    {
        int last = g_presents;
        ULONGLONG since = ::GetTickCount64();
        for (const ULONGLONG end = since + 5000; ::GetTickCount64() < end && ::GetTickCount64() - since < 500;)
        {
            ::Sleep(20);
            if (g_presents != last)
            {
                last = g_presents;
                since = ::GetTickCount64();
            }
        }
    }

    // Frames presented over the next milliseconds, the window left alone.
    static int PresentsOver(DWORD milliseconds)
    {
        const int before = g_presents;
        ::Sleep(milliseconds);
        return g_presents - before;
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

    // The swap chain the loop draws with now (read from another thread).
    FailingSwapChain* Current() { return g_wrapped.empty() ? failing.get() : g_wrapped.back().get(); }

    std::unique_ptr<FailingSwapChain> failing; // the first device's
    std::unique_ptr<PatchedImport> create;
};

// Left alone, a shown window presents nothing, and costs next to nothing.
TEST_F(FrameLoopTest, AnUntouchedWindowPresentsNothing)
{
    int presents = -1, drawn = -1;
    double cores = -1;
    RunLoopWhile([&] {
        WaitForQuiet();
        const int before = g_presents;
        cores = CoresUsed(::GetCurrentProcessId(), 2000);
        presents = g_presents - before;
        // Against that, the same window kept busy: what each frame costs.
        const int busyBefore = g_presents;
        for (const ULONGLONG end = ::GetTickCount64() + 1000; ::GetTickCount64() < end;)
            WaitForFrames(window, 1);
        drawn = g_presents - busyBefore;
    });
    printf("left alone: %d frames and %.4f of a core in 2 s; kept busy: %d frames in 1 s\n", presents, cores, drawn);
    EXPECT_EQ(presents, 0) << "frames drawn for a window nobody touched";
    EXPECT_GT(drawn, 10) << "the busy window drew: the count works";
    EXPECT_LT(cores, 0.02);
}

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

class LostDeviceCaseTest : public FrameLoopTest, public ::testing::WithParamInterface<Loss>
{
};

// The device goes away at the next frame or the next resize: a new one draws
// the same window, with what the user had in it, with no further input; then
// the loop sleeps again.
TEST_P(LostDeviceCaseTest, ANewDeviceDrawsTheSameWindow)
{
    const Loss loss = GetParam();
    std::vector<DWORD> before, after;
    bool replaced = false;
    int drawnAfter = 0, presentsLater = -1;
    RunLoopWhile([&] {
        before = RedrawnPicture();
        const int devices = g_devicesMade;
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
        replaced = WaitForNewDevice(devices);
        // The new device's first frame compiles its shaders: on a loaded
        // machine that alone can take more than a second under Wine.
        const int shown = g_shownPresents;
        for (int i = 0; i < 150 && g_shownPresents == shown; i++)
            ::Sleep(20);
        drawnAfter = g_shownPresents - shown;
        WaitForQuiet();
        presentsLater = PresentsOver(2000);
        after = RedrawnPicture();
    });
    EXPECT_TRUE(replaced) << "no new device";
    EXPECT_GT(drawnAfter, 0) << "the new device drew nothing within 3 s, the window untouched";
    EXPECT_EQ(presentsLater, 0) << "after the recovery the loop does not sleep again";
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

// A device lost at a frame drawn for no message (here, the one that shows a
// change in the watched folder) is made anew at once, all the same.
TEST_F(FrameLoopTest, ALossAtAFrameNoMessageAskedForIsRecovered)
{
    bool replaced = false;
    RunLoopWhile([&] {
        ::Sleep(500);
        const int devices = g_devicesMade;
        failing->loseOnPresent = DXGI_ERROR_DEVICE_REMOVED;
        MakeFolder(GeminiFolder()); // the watch fires: one frame, whose Present loses the device
        replaced = WaitForNewDevice(devices, 1000);
    });
    EXPECT_TRUE(replaced) << "no new device within a second";
}

// While no device can be had, the loop asks again a few times a second and
// otherwise sleeps, even when the folder watch fires meanwhile; it answers
// messages, and draws again once a device comes back.
TEST_F(FrameLoopTest, WithoutADeviceItWaitsThenDrawsAgain)
{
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
        MakeFolder(GeminiFolder()); // a change the Files tab's watch sees while there is no device
        cores = CoresUsed(::GetCurrentProcessId(), 2000);
        requests = g_deviceRequests - before;
        DWORD_PTR result = 0;
        answered = ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result) != 0;
        const int devices = g_devicesMade;
        g_refuseDevices = false;
        replaced = WaitForNewDevice(devices);
        picture = RedrawnPicture();
    });
    printf("without a device: %.3f of a core, %d requests for one in 2 s\n", cores, requests);
    EXPECT_LT(cores, 0.1) << "the loop spins while no device can be had";
    EXPECT_GE(requests, 3) << "a device is asked for again a few times a second";
    EXPECT_LE(requests, 20);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(replaced) << "no new device once one could be had";
    EXPECT_GT(DistinctColours(picture), 3u) << "nothing drawn on the new device";
}

// Closed while no device can be had: the loop ends as usual.
TEST_F(FrameLoopTest, ClosesWhileNoDeviceCanBeHad)
{
    RunLoopWhile([&] {
        g_refuseDevices = true;
        failing->loseOnPresent = DXGI_ERROR_DEVICE_RESET;
        ::InvalidateRect(window, nullptr, FALSE);
        ::Sleep(600);
    });
    EXPECT_EQ(g_device, nullptr) << "the device was never lost";
}

// Frames the window could not show while occluded (a locked screen, the secure
// desktop, the display off) are drawn once it can be seen again, with what
// changed meanwhile, though the end of an occlusion sends it no message; and
// while occluded it costs next to nothing.
TEST_F(FrameLoopTest, AfterAnOcclusionEndsItIsDrawnAgain)
{
    std::vector<DWORD> empty, after;
    int shown = 0;
    double cores = -1;
    RunLoopWhile([&] {
        ::Sleep(500);
        empty = CaptureClient(window);
        g_occluded = true;
        ::InvalidateRect(window, nullptr, FALSE); // a frame, whose Present finds the window occluded
        ::Sleep(300);
        MakeFolder(GeminiFolder());
        WriteBytes(Join(GeminiFolder(), L"gemini.md"), "# gemini.md\r\n");
        cores = CoresUsed(::GetCurrentProcessId(), 1000);
        const int before = g_shownPresents;
        g_occluded = false;
        for (int i = 0; i < 100 && g_shownPresents == before; i++)
            ::Sleep(20);
        shown = g_shownPresents - before;
        ::Sleep(300);
        after = CaptureClient(window);
    });
    printf("occluded: %.4f of a core\n", cores);
    EXPECT_GT(shown, 0) << "nothing drawn within 2 s of the occlusion's end";
    EXPECT_LT(cores, 0.05);
    ASSERT_EQ(after.size(), empty.size());
    EXPECT_TRUE(after != empty) << "the file made while occluded is not shown";
}

// Occluded (a locked screen), the window is resized (a monitor waking) just as
// the device goes, and no new one can be had for a while: the loop keeps
// looking, without a swap chain to look through, and draws once a device and
// the screen are back.
TEST_F(FrameLoopTest, ALossWhileOccludedIsRecoveredOnceADeviceCanBeHad)
{
    bool replaced = false;
    int shown = 0;
    RunLoopWhile([&] {
        ::Sleep(300);
        g_occluded = true;
        ::InvalidateRect(window, nullptr, FALSE); // a frame, whose Present finds the window occluded
        ::Sleep(300);
        const int devices = g_devicesMade;
        g_refuseDevices = true;
        failing->loseOnResize = DXGI_ERROR_DEVICE_REMOVED;
        ::SetWindowPos(window, nullptr, 0, 0, 700, 520, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ::Sleep(1000); // several looks at the screen, and several requests for a device
        g_refuseDevices = false;
        g_occluded = false;
        replaced = WaitForNewDevice(devices);
        const int before = g_shownPresents;
        for (int i = 0; i < 100 && g_shownPresents == before; i++)
            ::Sleep(20);
        shown = g_shownPresents - before;
    });
    EXPECT_TRUE(replaced) << "no new device once one could be had";
    EXPECT_GT(shown, 0) << "nothing drawn once the window could be seen again";
}

// DXGI_STATUS_MODE_CHANGED from Present (the display's mode changed under the
// swap chain) is answered as DXGI asks: the buffers are made again, and the
// window is drawn on them.
TEST_F(FrameLoopTest, AModeChangeMakesTheBuffersAgain)
{
    int resizes = -1, shown = 0, presentsLater = -1;
    bool viewRemade = false;
    RunLoopWhile([&] {
        WaitForQuiet();
        MarkView();
        const int resizesBefore = g_resizes;
        failing->modeChangeOnPresent = true;
        ::InvalidateRect(window, nullptr, FALSE); // a frame, whose Present reports the change
        for (int i = 0; i < 100 && g_resizes == resizesBefore; i++)
            ::Sleep(20);
        resizes = g_resizes - resizesBefore;
        // Counted from the resize itself: the frames drawn on the new buffers
        // can all be presented before this thread looks again.
        for (int i = 0; i < 100 && g_shownPresents == g_shownAtResize; i++)
            ::Sleep(20);
        shown = g_shownPresents - g_shownAtResize;
        viewRemade = !ViewIsMarked();
        WaitForQuiet();
        presentsLater = PresentsOver(1000);
    });
    EXPECT_EQ(resizes, 1) << "the buffers were not made again for the new mode";
    EXPECT_TRUE(viewRemade) << "the render target is still the one on the old buffers";
    EXPECT_GT(shown, 0) << "nothing drawn on the new buffers";
    EXPECT_EQ(presentsLater, 0) << "the loop does not sleep again";
}

// GetKeyState answering with the keyboard as it is at the call, not as it was
// when the message being handled was sent, as the reporter's Wine did: a quick
// chord's modifier is already up when its key's message is handled.
SHORT WINAPI KeyStateNow(int key)
{
    return (SHORT)(::GetAsyncKeyState(key) & 0x8000);
}

// Chords sent as a fast typist or a macro sends them, each in one SendInput
// call: every key acts on the modifiers it was pressed with, however quickly
// they were let go.
TEST_F(FrameLoopTest, QuickChordsKeepTheirModifiers)
{
    PatchedImport keyState("user32.dll", "GetKeyState", (const void*)&KeyStateNow);
    ASSERT_TRUE(keyState.Active());
    struct Chord
    {
        const char* keys;
        std::vector<WORD> virtualKeys;
        Control shows;
    };
    const Chord chords[] = {
        {"Ctrl+Tab", {VK_CONTROL, VK_TAB}, kBackupTab},
        {"Ctrl+Tab", {VK_CONTROL, VK_TAB}, kSettingsTab},
        {"Ctrl+Tab", {VK_CONTROL, VK_TAB}, kFilesTab},
        {"Ctrl+Tab", {VK_CONTROL, VK_TAB}, kBackupTab},
        {"Ctrl+Tab", {VK_CONTROL, VK_TAB}, kSettingsTab},
        {"Ctrl+Tab", {VK_CONTROL, VK_TAB}, kFilesTab},
        {"Ctrl+Shift+Tab", {VK_CONTROL, VK_SHIFT, VK_TAB}, kSettingsTab},
        {"Ctrl+Page Up", {VK_CONTROL, VK_PRIOR}, kBackupTab},
        {"Ctrl+Page Down", {VK_CONTROL, VK_NEXT}, kSettingsTab},
    };
    std::vector<Control> shown;
    RunLoopWhile([&] {
        ASSERT_TRUE(BringToFront(window));
        WaitForFrames(window, 5);
        for (const Chord& chord : chords)
        {
            if (chord.virtualKeys.size() == 2)
                PressChordAtOnce({chord.virtualKeys[0], chord.virtualKeys[1]});
            else
                PressChordAtOnce({chord.virtualKeys[0], chord.virtualKeys[1], chord.virtualKeys[2]});
            for (int i = 0; i < 100 && g_shownTab != chord.shows; i++)
                ::Sleep(20);
            shown.push_back(g_shownTab);
            WaitForFrames(window, 3);
        }
    });
    ASSERT_EQ(shown.size(), std::size(chords));
    for (size_t i = 0; i < shown.size(); i++)
        EXPECT_EQ(shown[i], chords[i].shows) << i + 1 << ": " << chords[i].keys << " did not switch the tab";
}

// After Alt+Enter the swap chain is in full screen; both a recovery and the
// shutdown after the loop (as after File, Exit) put it back in a window before
// releasing it.
TEST_F(FrameLoopTest, FullScreenIsLeftBeforeASwapChainIsReleased)
{
    BOOL fullScreen[2] = {FALSE, FALSE};
    bool replaced = false;
    RunLoopWhile(
        [&] {
            for (int round = 0; round < 2; round++)
            {
                BringToFront(window);
                PressChord({VK_MENU, VK_RETURN});
                for (int i = 0; i < 100 && !fullScreen[round]; i++)
                {
                    ::Sleep(20);
                    Current()->GetFullscreenState(&fullScreen[round], nullptr);
                }
                if (round == 0)
                {
                    const int devices = g_devicesMade;
                    Current()->loseOnPresent = DXGI_ERROR_DEVICE_REMOVED;
                    ::InvalidateRect(window, nullptr, FALSE);
                    replaced = WaitForNewDevice(devices);
                    ::Sleep(300);
                }
            }
        },
        false);
    ASSERT_TRUE(fullScreen[0]) << "Alt+Enter did not switch to full screen";
    EXPECT_TRUE(replaced);
    EXPECT_FALSE(g_releasedInFullScreen) << "the lost device's swap chain was released in full screen";
    ASSERT_TRUE(fullScreen[1]) << "Alt+Enter on the new device";
    ImGui_ImplDX11_Shutdown(); // as the program's shutdown does
    ReleaseRenderDevice();
    EXPECT_FALSE(g_releasedInFullScreen) << "the swap chain was released in full screen at exit";
}

// The window's accessible object, taken in this process as a screen reader
// would take it in its own: null out-pointers get E_POINTER, never a crash;
// once the window is gone, every call says the object is disconnected.
TEST_F(FrameLoopTest, TheAccessibleObjectOutlivesBadCallsAndTheWindow)
{
    const LRESULT answer = ::SendMessageW(window, WM_GETOBJECT, 0, (LPARAM)OBJID_CLIENT);
    ASSERT_GT(answer, 0) << "no accessible object for the client area";
    IAccessible* client = nullptr;
    ASSERT_EQ(::ObjectFromLresult(answer, __uuidof(IAccessible), 0, (void**)&client), S_OK);
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    EXPECT_EQ(client->get_accName(self, nullptr), E_POINTER);
    EXPECT_EQ(client->get_accRole(self, nullptr), E_POINTER);
    EXPECT_EQ(client->get_accState(self, nullptr), E_POINTER);
    EXPECT_EQ(client->get_accValue(self, nullptr), E_POINTER);
    EXPECT_EQ(client->get_accDefaultAction(self, nullptr), E_POINTER);
    EXPECT_EQ(client->get_accChildCount(nullptr), E_POINTER);
    EXPECT_EQ(client->get_accChild(self, nullptr), E_POINTER);
    EXPECT_EQ(client->get_accParent(nullptr), E_POINTER);
    EXPECT_EQ(client->get_accFocus(nullptr), E_POINTER);
    EXPECT_EQ(client->get_accSelection(nullptr), E_POINTER);
    EXPECT_EQ(client->accNavigate(NAVDIR_FIRSTCHILD, self, nullptr), E_POINTER);
    EXPECT_EQ(client->accHitTest(0, 0, nullptr), E_POINTER);
    long x = 0;
    EXPECT_EQ(client->accLocation(&x, &x, &x, nullptr, self), E_POINTER);
    EXPECT_EQ(client->QueryInterface(__uuidof(IAccessible), nullptr), E_POINTER);

    long children = 0;
    RunLoopWhile([&] { ::Sleep(300); }); // frames, then the window closed
    BSTR name = nullptr;
    EXPECT_EQ(client->get_accName(self, &name), RPC_E_DISCONNECTED) << "the window is gone";
    ::SysFreeString(name);
    EXPECT_EQ(client->get_accChildCount(&children), RPC_E_DISCONNECTED);
    VARIANT focus;
    EXPECT_EQ(client->get_accFocus(&focus), RPC_E_DISCONNECTED);
    EXPECT_EQ(client->accDoDefaultAction(self), RPC_E_DISCONNECTED);
    client->Release();
}

} // namespace
