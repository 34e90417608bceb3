/*
 * Has a helper process hold a file for a given time, and returns to the caller once the helper
 * signals a named event or has ended. One object runs one helper at a time; starting again ends
 * the previous one.
 */
#include "support/file_hold.h"

#include "support/files.h"

namespace testing_support
{

FileHold::~FileHold()
{
    End();
}

bool FileHold::Start(const std::wstring& path, DWORD milliseconds)
{
    End();
    static unsigned counter = 0;
    // The helper inherits no handles and gets the event by name; process id and counter keep names
    // of parallel runs and repeated starts apart.
    const std::wstring eventName =
        L"tessmire-hold-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    HANDLE held = ::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    if (held == nullptr)
        return false;
    std::wstring command = L"\"" + Join(ModuleFolder(), L"hold_file.exe") + L"\" \"" + path + L"\" " +
                           std::to_wstring(milliseconds) + L" " + eventName;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_))
    {
        process_ = {};
        ::CloseHandle(held);
        return false;
    }
    // Either it holds the file, or it ended without.
    HANDLE either[] = {held, process_.hProcess};
    const DWORD woken = ::WaitForMultipleObjects(2, either, FALSE, 20000);
    heldAt = ::GetTickCount64();
    ::CloseHandle(held);
    // Index 0 is the event; an ended helper or 20 seconds without a signal gives false.
    return woken == WAIT_OBJECT_0;
}

bool FileHold::Running() const
{
    return process_.hProcess != nullptr && ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool FileHold::WaitUntilLetGo(DWORD ms)
{
    return process_.hProcess == nullptr || ::WaitForSingleObject(process_.hProcess, ms) == WAIT_OBJECT_0;
}

// Waits for the helper's end, since termination is asynchronous. Clearing process_ makes a second
// call do nothing.
void FileHold::End()
{
    if (process_.hProcess == nullptr)
        return;
    if (Running())
        ::TerminateProcess(process_.hProcess, 1);
    ::WaitForSingleObject(process_.hProcess, 10000);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
    process_ = {};
}

} // namespace testing_support
