#include "support/input.h"

#include "support/debuggee.h"

#include <vector>

namespace testing_support
{

HWND MakePlainWindow(const wchar_t* className, const wchar_t* title, int width, int height, WNDPROC procedure)
{
    WNDCLASSEXW wc = {sizeof(wc), 0,       procedure, 0,       0,         ::GetModuleHandleW(nullptr),
                      nullptr,    nullptr, nullptr,   nullptr, className, nullptr};
    ::RegisterClassExW(&wc);
    return ::CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW, 100, 100, width, height, nullptr, nullptr,
                             wc.hInstance, nullptr);
}

// Each message sent is answered when the program next reads its messages,
// which a frame-by-frame program does once per frame.
void WaitForFrames(HWND window, int frames)
{
    for (int i = 0; i < frames && window != nullptr; i++)
    {
        DWORD_PTR result = 0;
        if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result))
            return;
    }
}

namespace
{

// Pause after each input step. Time alone is not enough on a loaded machine:
// a program that was starved drains all queued input at once, and a menu that
// opens needs a frame of its own before it takes clicks. So each step also
// waits for the target to go round its message loop a few times.
const DWORD kStepMs = 30;
const int kStepFrames = 3;

void Settle(HWND window)
{
    ::Sleep(kStepMs);
    WaitForFrames(window, kStepFrames);
}

HWND TopLevelAt(POINT screen)
{
    HWND window = ::WindowFromPoint(screen);
    return window ? ::GetAncestor(window, GA_ROOT) : nullptr;
}

void Send(INPUT& input)
{
    ::SendInput(1, &input, sizeof(INPUT));
}

void SendMouse(DWORD flags, LONG dx = 0, LONG dy = 0)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = flags;
    Send(input);
}

void SendKey(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = (WORD)::MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    Send(input);
}

// Absolute mouse coordinates run from 0 to 65535 across the primary screen.
LONG Normalised(LONG pixel, int screenSize)
{
    return (LONG)((pixel * 65536 + screenSize - 1) / screenSize);
}

} // namespace

HWND FindProcessWindow(DWORD pid, const wchar_t* className, DWORD timeoutMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;)
    {
        for (HWND window : ProcessWindows(pid))
        {
            wchar_t name[256] = L"";
            ::GetClassNameW(window, name, 256);
            if (wcscmp(name, className) == 0)
                return window;
        }
        if (::GetTickCount64() >= deadline)
            return nullptr;
        ::Sleep(20);
    }
}

bool BringToFront(HWND window, DWORD timeoutMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    do
    {
        ::SetForegroundWindow(window);
        // Keys go to the focus window of the foreground thread: wait for both.
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        if (::GetForegroundWindow() == window &&
            ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus == window)
            return true;
        ::Sleep(20);
    } while (::GetTickCount64() < deadline);
    return false;
}

bool MoveMouseTo(POINT screen)
{
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Normalised(screen.x, width), Normalised(screen.y, height));
    Settle(TopLevelAt(screen));
    POINT now = {};
    return ::GetCursorPos(&now) && now.x == screen.x && now.y == screen.y;
}

void ClickScreen(POINT screen)
{
    MoveMouseTo(screen);
    HWND target = TopLevelAt(screen);
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    Settle(target);
    SendMouse(MOUSEEVENTF_LEFTUP);
    Settle(target);
}

void ClickClient(HWND window, int x, int y)
{
    POINT point = {x, y};
    ::ClientToScreen(window, &point);
    ClickScreen(point);
}

void PressChord(std::initializer_list<WORD> keys)
{
    HWND target = ::GetForegroundWindow();
    for (WORD key : keys)
    {
        SendKey(key, false);
        Settle(target);
    }
    std::vector<WORD> held(keys);
    for (auto key = held.rbegin(); key != held.rend(); ++key)
    {
        SendKey(*key, true);
        Settle(target);
    }
}

void KeyDown(WORD key)
{
    HWND target = ::GetForegroundWindow();
    SendKey(key, false);
    Settle(target);
}

void KeyUp(WORD key)
{
    HWND target = ::GetForegroundWindow();
    SendKey(key, true);
    Settle(target);
}

void PressChordAtOnce(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> inputs;
    for (int up = 0; up < 2; up++)
        for (size_t i = 0; i < keys.size(); i++)
        {
            const WORD key = up ? keys.begin()[keys.size() - 1 - i] : keys.begin()[i];
            INPUT input = {};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = key;
            input.ki.wScan = (WORD)::MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
            input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            inputs.push_back(input);
        }
    ::SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT));
}

bool FindFramePoint(HWND window, LRESULT hitCode, POINT& screen)
{
    RECT outer = {};
    if (!::GetWindowRect(window, &outer))
        return false;
    // The caption buttons sit in the top strip of the frame: scan it from the right.
    const int strip = ::GetSystemMetrics(SM_CYCAPTION) + 2 * ::GetSystemMetrics(SM_CYFRAME) + 4;
    for (LONG y = outer.top + 2; y < outer.top + strip; y += 3)
        for (LONG x = outer.right - 2; x > outer.right - 200 && x > outer.left; x -= 2)
        {
            DWORD_PTR result = 0;
            if (!::SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 2000, &result))
                return false;
            if ((LRESULT)result == hitCode)
            {
                // Aim a little inside the button rather than at its first pixel.
                screen = {x - 3, y + 3};
                DWORD_PTR again = 0;
                ::SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y), SMTO_ABORTIFHUNG, 2000,
                                      &again);
                if ((LRESULT)again != hitCode)
                    screen = {x, y};
                return true;
            }
        }
    return false;
}

} // namespace testing_support
