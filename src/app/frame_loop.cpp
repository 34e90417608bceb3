// The frame loop. It draws only while something on screen can change: after a
// message (input, painting, resizing, a closed dialog), while the text cursor
// blinks or a held button repeats, and when the Files tab's folder changes.
// Otherwise it sleeps in the message queue, so that a Tessmire left open costs
// no processor or graphics time.
#include "app/frame_loop.h"

#include <climits>
#include <cmath>

#include "app/app.h"
#include "app/display.h"
#include "app/render_device.h"
#include "ui/workspace.h"

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "imgui_internal.h" // the input queue and the text cursor's blink timer

// After a message the library needs a few frames to show all of its effect: a
// press and a release are taken in frames of their own, a menu sizes itself in
// a hidden frame before it shows, a tab's body appears the frame after the click.
static const int kSettleFrames = 3;

// While no device can be had, it is asked for again this often.
static const DWORD kDeviceRetryMs = 250;

// While the window is occluded (a locked screen, the secure desktop, the display
// switched off), it looks this often whether it can be seen again: the end of
// an occlusion sends it no message.
static const DWORD kOcclusionPollMs = 250;

static bool AnyKeyDown()
{
    for (int key = ImGuiKey_NamedKey_BEGIN; key < ImGuiKey_NamedKey_END; key++)
        if (ImGui::IsKeyDown((ImGuiKey)key))
            return true;
    return false;
}

// How long after this frame the window shows something new by itself, in
// milliseconds; INFINITE when nothing on screen changes without a message.
static DWORD IdleTimeout()
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Input the library has queued is taken by frames one change at a time.
    if (!g.InputEventsQueue.empty())
        return 0;
    // Held buttons repeat (the interval's + and -), and so do held keys: look
    // twice per repeat so that none is missed.
    if (ImGui::IsAnyMouseDown() || AnyKeyDown())
        return (DWORD)(g.IO.KeyRepeatRate * 1000.0f / 2.0f);
    // An active text box blinks its cursor: shown for 0.8 s of every 1.2 s, and
    // steadily for a moment after each key.
    if (g.IO.ConfigInputTextCursorBlink && g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID)
    {
        const float anim = g.InputTextState.CursorAnim;
        const float phase = anim > 0.0f ? fmodf(anim, 1.2f) : anim;
        const float untilChange = phase <= 0.8f ? 0.8f - phase : 1.2f - phase;
        return (DWORD)(untilChange * 1000.0f) + 1;
    }
    return INFINITE;
}

static ULONGLONG After(DWORD milliseconds)
{
    return milliseconds == INFINITE ? ULLONG_MAX : ::GetTickCount64() + milliseconds;
}

// Milliseconds from now until the tick, INFINITE for ULLONG_MAX.
static DWORD Until(ULONGLONG tick)
{
    if (tick == ULLONG_MAX)
        return INFINITE;
    const ULONGLONG now = ::GetTickCount64();
    return tick > now ? (DWORD)(tick - now) : 0;
}

void RunFrameLoop()
{
    const ImVec4 clear_color = ImVec4(0.45f, 0.55f, 0.60f, 1.00f);
    bool done = false;
    bool occluded = false; // the last frame presented could not be seen (a locked screen, say)
    int framesToDraw = kSettleFrames;
    ULONGLONG dueAt = ULLONG_MAX; // when the next frame is due without a message
    while (!done)
    {
        // Minimised, only a message can make the window seen again: sleep for
        // one with no timer at all. Occluded, look again a few times a second.
        // Otherwise sleep once the frames are drawn, until a message, the Files
        // tab's folder watch or the next due moment. A message already waiting
        // ends the sleep at once.
        const bool minimised = ::IsIconic(g_mainWindow) != FALSE;
        if (framesToDraw == 0 || minimised || occluded)
        {
            HANDLE watch = minimised ? nullptr : FilesTabWatch();
            const DWORD handles = watch != nullptr ? 1 : 0;
            const DWORD timeout = minimised ? INFINITE : occluded ? kOcclusionPollMs : Until(dueAt);
            const DWORD woke =
                ::MsgWaitForMultipleObjectsEx(handles, &watch, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (handles == 1 && woke == WAIT_OBJECT_0)
            {
                // The tab reads its folder in the next frame drawn: at once,
                // unless the window cannot be seen or has no device yet (the
                // retry that is due draws it).
                FilesTabFolderChanged();
                if (occluded || g_deviceLost)
                    continue;
                framesToDraw = 1;
                dueAt = ULLONG_MAX;
            }
            else if (woke == WAIT_TIMEOUT && occluded)
            {
                const HRESULT seen = g_swapChain->Present(0, DXGI_PRESENT_TEST);
                if (seen == DXGI_STATUS_OCCLUDED)
                    continue;
                occluded = false;
                framesToDraw = kSettleFrames; // what changed meanwhile, and the picture the window lost
                if (IsDeviceLost(seen))
                    g_deviceLost = true;
            }
            else if (woke == WAIT_TIMEOUT)
            {
                // The moment that was due. For a message the window procedure
                // says below whether frames follow; one that changes nothing
                // (Wine's mouse tracking) must not put off what is due.
                framesToDraw = 1;
                dueAt = ULLONG_MAX;
            }
        }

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
        if (g_windowTouched)
        {
            g_windowTouched = false;
            framesToDraw = kSettleFrames;
        }
        if (framesToDraw == 0 || ::IsIconic(g_mainWindow))
            continue;
        if (g_deviceLost)
        {
            // Whether a new device's window can be seen, its first Present
            // tells; until then there is no swap chain to look through.
            occluded = false;
            if (!RecoverRenderDevice(g_mainWindow))
            {
                framesToDraw = 0; // try again a little later, or at the next message
                dueAt = After(kDeviceRetryMs);
                continue;
            }
            framesToDraw = kSettleFrames; // nothing is drawn on the new device yet
        }

        UpdateDisplayStyle(); // a new scale or new colours, from this frame on
        ImGui_ImplDX11_NewFrame();
        ImGui_ImplWin32_NewFrame();
        ImGui::NewFrame();

        DrawWorkspace(done);

        ImGui::Render();
        PairTextWithBackgrounds(ImGui::GetDrawData());
        framesToDraw--;
        dueAt = After(IdleTimeout());
        // Without a render target (its creation failed) the frame is built but
        // not drawn; the next resize tries to create the target again.
        if (g_mainRenderTargetView == nullptr)
            continue;
        const float clear_color_with_alpha[4] = {clear_color.x * clear_color.w, clear_color.y * clear_color.w,
                                                 clear_color.z * clear_color.w, clear_color.w};
        g_deviceContext->OMSetRenderTargets(1, &g_mainRenderTargetView, nullptr);
        g_deviceContext->ClearRenderTargetView(g_mainRenderTargetView, clear_color_with_alpha);
        ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());

        const HRESULT presented = g_swapChain->Present(1, 0);
        occluded = presented == DXGI_STATUS_OCCLUDED;
        if (IsDeviceLost(presented))
        {
            g_deviceLost = true;
            framesToDraw = kSettleFrames; // made anew at once, whatever frame this was
        }
        else if (presented == DXGI_STATUS_MODE_CHANGED)
        {
            // The display's mode changed under the swap chain (its format or
            // size): DXGI asks for the buffers to be made again to match it.
            ResizeSwapChain(0, 0);
            framesToDraw = kSettleFrames;
        }
    }
}
