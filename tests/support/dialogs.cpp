/*
 * Plays the user for a process's modal dialogs: a driver thread polls for dialog windows, records
 * what each shows and posts the button press for the next answer in the list. The thread alone
 * writes the records and the count of unexpected dialogs, without a lock, so they may be read only
 * after it is joined. Two atomic flags connect the threads, one to stop the waiting early and one
 * to tell that the driver is done. After the last answer, or a dialog that never came, it spends
 * half a second cancelling what is left.
 */
#include "support/dialogs.h"

#include "support/debuggee.h"

#include <algorithm>

namespace testing_support
{

namespace
{

const int kFileNameCombo = 0x47c; // cmb13
const int kFileNameEdit = 0x480;  // edt1, older dialogs
const int kFileTypeCombo = 0x470; // cmb1
const int kBoxText = 0xffff;

HWND FindIcon(HWND dialog)
{
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    {
        LONG style = ::GetWindowLongW(child, GWL_STYLE);
        wchar_t className[32] = L"";
        ::GetClassNameW(child, className, 32);
        // SS_ICON is a value within the type bits, not a flag: it is 3, and SS_RIGHT is 2, so
        // testing single bits would confuse them.
        if (_wcsicmp(className, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON)
            return child;
    }
    return nullptr;
}

// Messages to another process's window with a time limit: a test that went
// wrong must not hang on a window that no longer answers.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    // A timeout gives 0, which callers can't tell from a real answer of 0; they treat both as
    // nothing there.
    if (!::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 5000, &result))
        return 0;
    return (LRESULT)result;
}

// Posted, not sent: the press may open another modal dialog, such as an overwrite question, and a
// sent message would not return until that one was answered, by this same thread.
void Press(HWND dialog, int id)
{
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)::GetDlgItem(dialog, id));
}

} // namespace

std::vector<HWND> ProcessDialogs(DWORD pid)
{
    std::vector<HWND> dialogs;
    for (HWND window : ProcessWindows(pid))
    {
        wchar_t className[64] = L"";
        ::GetClassNameW(window, className, 64);
        if (wcscmp(className, L"#32770") == 0)
            dialogs.push_back(window);
    }
    return dialogs;
}

std::wstring WindowTextOf(HWND window)
{
    // Asked with a fixed buffer: WM_GETTEXTLENGTH is not reliable across processes under Wine.
    wchar_t text[1024] = L"";
    // InternalGetWindowText sends no message, so it can still get a caption from a window that
    // doesn't answer. Texts are cut to 1023 characters.
    if (Send(window, WM_GETTEXT, 1024, (LPARAM)text) == 0)
        ::InternalGetWindowText(window, text, 1024);
    return text;
}

DialogDriver::DialogDriver(std::vector<DialogAnswer> answers, DWORD pid, DWORD timeoutMs)
    : answers_(std::move(answers)), pid_(pid), timeoutMs_(timeoutMs)
{
    // Started in the body, when all members, the flags included, are already initialised.
    thread_ = std::thread([this] {
        Run();
        finished_ = true;
    });
}

// The flag ends only the wait for a dialog. The driver still does its final round of cancelling,
// so this can block for that half second.
DialogDriver::~DialogDriver()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<SeenDialog> DialogDriver::Finish()
{
    // finished_ doesn't wake the message wait, so that wait is limited to 10 ms and the flag is
    // looked at again.
    while (!finished_)
    {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    if (thread_.joinable())
        thread_.join();
    return seen_;
}

void DialogDriver::Run()
{
    // Dialogs already met, by window handle; this is what tells a new dialog from an earlier one.
    std::vector<HWND> handled;
    HWND last = nullptr;
    for (const DialogAnswer& answer : answers_)
    {
        SeenDialog seen;
        HWND dialog = nullptr;
        // A new dialog is what comes next; an earlier one (a file dialog whose
        // overwrite question was declined) only when nothing new comes for a while.
        const ULONGLONG start = ::GetTickCount64();
        while (dialog == nullptr && !stop_ && ::GetTickCount64() < start + timeoutMs_)
        {
            const bool settled = ::GetTickCount64() > start + 1000;
            for (HWND candidate : ProcessDialogs(pid_))
            {
                // A disabled dialog has another modal one in front of it and can't be answered
                // yet.
                if (!::IsWindowEnabled(candidate))
                    continue;
                const bool isNew = std::find(handled.begin(), handled.end(), candidate) == handled.end();
                // The dialog answered last may still be closing, so it is never taken again right
                // away. Example: save dialog A is answered, then its question B with No; after a
                // second without a new dialog, A is taken again, being handled but not last.
                if (isNew || (settled && candidate != last))
                {
                    dialog = candidate;
                    // An earlier dialog doesn't end the search, so a new one further down the list
                    // still wins.
                    if (isNew)
                        break;
                }
            }
            if (dialog == nullptr)
                ::Sleep(20);
        }
        if (dialog == nullptr)
        {
            // The entry keeps found = false, and the remaining answers are dropped.
            seen_.push_back(seen);
            break;
        }
        seen.shownAt = ::GetTickCount64();
        ::Sleep(50); // let the dialog finish its initialisation
        if (std::find(handled.begin(), handled.end(), dialog) == handled.end())
            handled.push_back(dialog);
        last = dialog;

        seen.found = true;
        seen.owner = ::GetWindow(dialog, GW_OWNER);
        seen.ownerEnabled = seen.owner != nullptr && ::IsWindowEnabled(seen.owner);
        seen.caption = WindowTextOf(dialog);
        HWND nameBox = ::GetDlgItem(dialog, kFileNameCombo);
        if (nameBox == nullptr)
            nameBox = ::GetDlgItem(dialog, kFileNameEdit);
        seen.isFileDialog = nameBox != nullptr;
        if (seen.isFileDialog)
        {
            seen.fileName = WindowTextOf(nameBox);
            HWND types = ::GetDlgItem(dialog, kFileTypeCombo);
            int count = types ? (int)Send(types, CB_GETCOUNT, 0, 0) : 0;
            for (int i = 0; i < count; i++)
            {
                wchar_t item[256] = L"";
                // The buffer holds 256 characters with the NUL. A longer entry is recorded as
                // empty, which keeps the positions in the list right.
                if (Send(types, CB_GETLBTEXTLEN, i, 0) < 255)
                    Send(types, CB_GETLBTEXT, i, (LPARAM)item);
                seen.fileTypes.push_back(item);
            }
        }
        else if (HWND text = ::GetDlgItem(dialog, kBoxText))
        {
            seen.text = WindowTextOf(text);
        }
        if (HWND icon = FindIcon(dialog))
        {
            HICON shown = (HICON)Send(icon, STM_GETICON, 0, 0);
            // LoadIconW with a null instance returns the shared system icon, so comparing handles
            // is enough.
            seen.informationIcon = shown != nullptr && shown == ::LoadIconW(nullptr, IDI_INFORMATION);
            seen.errorIcon = shown != nullptr && shown == ::LoadIconW(nullptr, IDI_ERROR);
        }
        // Runs after the dialog was recorded and before answeredAt is taken, so its duration
        // doesn't separate that time from the press.
        if (answer.before)
            answer.before();
        seen.answeredAt = ::GetTickCount64();
        seen_.push_back(seen);
        switch (answer.kind)
        {
        case DialogAnswer::Choose:
            // Sent, so the name is in the box before the OK posted next is handled.
            Send(nameBox, WM_SETTEXT, 0, (LPARAM)answer.fileName.c_str());
            Press(dialog, IDOK);
            break;
        case DialogAnswer::Cancel: Press(dialog, IDCANCEL); break;
        case DialogAnswer::Yes: Press(dialog, IDYES); break;
        case DialogAnswer::No: Press(dialog, IDNO); break;
        case DialogAnswer::Ok: Press(dialog, IDOK); break;
        }
    }

    // Whatever is still up or comes next is cancelled, so a test that went
    // wrong never leaves the dialog's caller blocked; new ones are counted.
    const ULONGLONG deadline = ::GetTickCount64() + 500;
    while (::GetTickCount64() < deadline)
    {
        for (HWND dialog : ProcessDialogs(pid_))
        {
            // Each new dialog is counted once, though the presses repeat every 50 ms while it
            // stays up; one that was answered and is still closing is not counted.
            if (std::find(handled.begin(), handled.end(), dialog) == handled.end())
            {
                handled.push_back(dialog);
                unexpected_++;
            }
            Press(dialog, IDCANCEL);
            ::PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
        ::Sleep(50);
    }
}

} // namespace testing_support
