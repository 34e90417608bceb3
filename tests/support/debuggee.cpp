/*
 * Runs a program as its debugger on a dedicated thread and keeps what the debug events tell, so
 * that a test on another thread can ask for it. Construction returns once the program has started
 * or failed to start. From then on the debugging thread stores strings, modules and crash text
 * under one mutex, and signals a condition variable for new strings and for the end. Readers get
 * copies made under that mutex; waits for a window or the exit use the process itself. Helpers
 * around it list windows, measure processor time, build environment blocks and set Wine overrides.
 */
#include "support/debuggee.h"

#include "support/files.h"

#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace testing_support
{

namespace
{

// Exit code given to a program this launcher had to kill: none of the codes
// the programs under test use themselves.
const UINT kKilledExitCode = 0xDEAD;

// Carries the process id into the EnumWindows callback and the matching windows back out, through
// the callback's single LPARAM.
struct WindowSearch
{
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindows(HWND window, LPARAM param)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid && ::IsWindowVisible(window))
        search->found.push_back(window);
    return TRUE;
}

// Copies a debug string out of the program's memory. This must happen before the event is
// continued, while the program is still stopped inside its call and the buffer still holds the
// text.
std::wstring ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info)
{
    const size_t length = info.nDebugStringLength; // in characters, the terminating NUL included
    if (length == 0)
        return std::wstring();
    if (info.fUnicode)
    {
        std::wstring text(length, L'\0');
        SIZE_T read = 0;
        ::ReadProcessMemory(process, info.lpDebugStringData, &text[0], length * sizeof(wchar_t), &read);
        // Cuts at the first NUL within what was really read: "hello" arrives with length 6, 12
        // bytes are read, and 5 characters remain. If nothing could be read the result is empty.
        text.resize(wcsnlen(text.c_str(), read / sizeof(wchar_t)));
        return text;
    }
    std::string narrow(length, '\0');
    SIZE_T read = 0;
    ::ReadProcessMemory(process, info.lpDebugStringData, &narrow[0], length, &read);
    narrow.resize(strnlen(narrow.c_str(), read));
    if (narrow.empty())
        return std::wstring();
    // Narrow strings come in the ANSI code page, which is also ours.
    const int size = ::MultiByteToWideChar(CP_ACP, 0, narrow.data(), (int)narrow.size(), nullptr, 0);
    std::wstring text((size_t)size, L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, narrow.data(), (int)narrow.size(), &text[0], size);
    return text;
}

} // namespace

// The destructor deletes the program's whole AppDefaults key, whatever status_ says, so overrides
// of a second object for the same program name, or ones set beforehand, go with it.
WineDisabledLibrary::WineDisabledLibrary(const std::wstring& programName, const std::wstring& dll)
    : appKey_(L"Software\\Wine\\AppDefaults\\" + programName)
{
    status_ = ::RegSetKeyValueW(HKEY_CURRENT_USER, (appKey_ + L"\\DllOverrides").c_str(), dll.c_str(), REG_SZ, L"",
                                sizeof(wchar_t));
}

WineDisabledLibrary::~WineDisabledLibrary()
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, appKey_.c_str());
}

std::vector<HWND> ProcessWindows(DWORD pid)
{
    WindowSearch search{pid, {}};
    ::EnumWindows(CollectWindows, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Processor time all threads of the process have used so far, in seconds. Wine
// keeps GetProcessTimes of another running process at zero, but reads each
// thread's times from the system.
double ProcessorSeconds(DWORD pid)
{
    double seconds = 0;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    {
        // A thread snapshot covers the whole system, whatever process id it is given, so the owner
        // has to be compared here.
        if (entry.th32OwnerProcessID != pid)
            continue;
        HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        FILETIME created, ended, kernel, user;
        if (thread != nullptr && ::GetThreadTimes(thread, &created, &ended, &kernel, &user))
        {
            auto ticks = [](FILETIME t) { return (double)(((ULONGLONG)t.dwHighDateTime << 32) | t.dwLowDateTime); };
            // FILETIME counts units of 100 ns, 1e7 to the second: 5,000,000 kernel and 15,000,000
            // user ticks add 2.0 seconds.
            seconds += (ticks(kernel) + ticks(user)) / 1e7;
        }
        if (thread != nullptr)
            ::CloseHandle(thread);
    }
    ::CloseHandle(snapshot);
    return seconds;
}

double CoresUsed(DWORD pid, DWORD milliseconds)
{
    const double before = ProcessorSeconds(pid);
    const ULONGLONG start = ::GetTickCount64();
    ::Sleep(milliseconds);
    return (ProcessorSeconds(pid) - before) / ((double)(::GetTickCount64() - start) / 1000.0);
}

Debuggee::Debuggee(const std::wstring& program, const std::wstring& workingFolder, const std::wstring* environment)
{
    std::wstring commandLine = L"\"" + program + L"\"";
    std::wstring folder = workingFolder;
    // C:\t\app.exe gives C:\t. A program named without any folder leaves this empty, and Run then
    // passes null, so the program starts in this process's current folder.
    if (folder.empty())
        folder =
            program.substr(0, program.find_last_of(L"\\/") == std::wstring::npos ? 0 : program.find_last_of(L"\\/"));
    // Debug events only go to the thread that created the process: that thread
    // starts the program and then serves its events until it ends.
    thread_ = std::thread([this, commandLine, folder, environment] { Run(commandLine, folder, environment); });
    std::unique_lock<std::mutex> lock(mutex_);
    // Besides making the process handle and id ready for the caller, this wait keeps the
    // environment pointer valid: the thread uses the caller's string only before it reports
    // success or failure.
    changed_.wait(lock, [this] { return process_ != nullptr || startError_ != 0; });
}

// The order matters: the thread leaves its loop only once the program has ended, and it reads the
// program's memory through process_, so the handle is closed after the join.
Debuggee::~Debuggee()
{
    Kill();
    if (thread_.joinable())
        thread_.join();
    if (process_ != nullptr)
        ::CloseHandle(process_);
}

// Copies the current block without the variables that entries replace, then appends the entries.
// Each entry must contain "=": without one, find returns npos, npos + 1 wraps to 0, and a
// comparison of no characters matches every variable.
std::wstring EnvironmentWith(const std::vector<std::wstring>& entries)
{
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* at = strings; *at != L'\0'; at += wcslen(at) + 1)
    {
        bool replaced = false;
        // Compares up to and including the "=", ignoring case: an entry "PATH=x" compares 5
        // characters, so it replaces "Path=..." but leaves "PATHEXT=..." alone.
        for (const std::wstring& entry : entries)
            replaced = replaced || _wcsnicmp(at, entry.c_str(), entry.find(L'=') + 1) == 0;
        if (!replaced)
            block.append(at).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(strings);
    for (const std::wstring& entry : entries)
        block.append(entry).push_back(L'\0');
    // Each string brought its own NUL; the one that c_str() adds after the last is the second NUL
    // that ends the block.
    return block;
}

// Body of the debugging thread. commandLine is taken by value because CreateProcessW may write
// into the buffer it is given.
void Debuggee::Run(std::wstring commandLine, std::wstring workingFolder, const std::wstring* environment)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    void* block = environment ? const_cast<wchar_t*>(environment->c_str()) : nullptr;
    const BOOL created = ::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE,
                                          DEBUG_ONLY_THIS_PROCESS | CREATE_UNICODE_ENVIRONMENT, block,
                                          workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &info);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!created)
        {
            // Must not be zero: the constructor waits for a process or a nonzero error and would
            // otherwise never return.
            startError_ = ::GetLastError() ? ::GetLastError() : ERROR_GEN_FAILURE;
            ended_ = true;
        }
        else
        {
            process_ = info.hProcess;
            pid_ = info.dwProcessId;
            ::CloseHandle(info.hThread);
        }
    }
    changed_.notify_all();
    if (!created)
        return;

    bool seenFirstBreakpoint = false;
    for (;;)
    {
        DEBUG_EVENT event = {};
        if (!::WaitForDebugEvent(&event, INFINITE))
            break; // leaving this thread kills the program, which is all that is left to do
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode)
        {
        case CREATE_PROCESS_DEBUG_EVENT:
            NoteModule(event.u.CreateProcessInfo.hFile, event.u.CreateProcessInfo.lpBaseOfImage);
            break;
        case LOAD_DLL_DEBUG_EVENT: NoteModule(event.u.LoadDll.hFile, event.u.LoadDll.lpBaseOfDll); break;
        case EXCEPTION_DEBUG_EVENT:
            // The loader's breakpoint is for us; every other exception is the
            // program's own to handle (or to die of, as it would without us).
            if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT && !seenFirstBreakpoint)
                seenFirstBreakpoint = true;
            else
                status = DBG_EXCEPTION_NOT_HANDLED;
            if (!event.u.Exception.dwFirstChance)
                NoteCrash(event.u.Exception.ExceptionRecord);
            break;
        case OUTPUT_DEBUG_STRING_EVENT: Record(event); break;
        default: break;
        }
        // The exit event has to be continued like the others before the loop ends, so that the
        // system can finish the process. Recording comes before ContinueDebugEvent too, so a crash
        // is noted before the program goes on to die of it.
        const bool exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (exited)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set after the last event was handled, so whoever sees it knows that no more strings will
        // come.
        ended_ = true;
    }
    changed_.notify_all();
}

void Debuggee::Record(const DEBUG_EVENT& event)
{
    std::wstring text = ReadDebugString(process_, event.u.DebugString);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        strings_.push_back(std::move(text));
    }
    changed_.notify_all();
}

// Takes over the file handle that came with the event: the debugger has to close it. Modules
// without a file handle are not recorded.
void Debuggee::NoteModule(HANDLE file, void* base)
{
    if (file == nullptr)
        return;
    wchar_t buffer[MAX_PATH] = L"";
    ::GetFinalPathNameByHandleW(file, buffer, MAX_PATH, 0);
    ::CloseHandle(file);
    std::wstring path = buffer;
    // The final path comes with a prefix: \\?\C:\t\app.exe is stored as C:\t\app.exe.
    if (path.rfind(L"\\\\?\\", 0) == 0)
        path.erase(0, 4);
    std::lock_guard<std::mutex> lock(mutex_);
    modules_.push_back({reinterpret_cast<ULONG_PTR>(base), path});
}

// A second-chance exception: the program did not handle it and is about to die of it.
void Debuggee::NoteCrash(const EXCEPTION_RECORD& record)
{
    const ULONG_PTR address = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
    const Module* in = nullptr;
    // Finds the module with the highest base at or below the address: with bases 0x400000 and
    // 0x10000000, address 0x10001234 becomes the second one +0x1234. Reading modules_ without the
    // lock works because this runs on the debugging thread, the only one that writes it.
    for (const Module& module : modules_)
        if (module.base <= address && (in == nullptr || module.base > in->base))
            in = &module;
    char text[512];
    if (in != nullptr)
        snprintf(text, sizeof(text), "exception 0x%08lX at %s+0x%llX", record.ExceptionCode,
                 WideToUtf8Text(in->path.substr(in->path.find_last_of(L'\\') + 1)).c_str(),
                 (unsigned long long)(address - in->base));
    else
        snprintf(text, sizeof(text), "exception 0x%08lX at 0x%llX", record.ExceptionCode, (unsigned long long)address);
    std::lock_guard<std::mutex> lock(mutex_);
    crash_ = text;
}

std::vector<std::wstring> Debuggee::ModulePaths() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::wstring> paths;
    for (const Module& module : modules_)
        paths.push_back(module.path);
    return paths;
}

std::string Debuggee::Crash() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return crash_;
}

HWND Debuggee::WaitForWindow(DWORD timeoutMs) const
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;)
    {
        // Looks before checking the time, so even a timeout of 0 gets one look. Windows with an
        // owner, such as dialogs of a main window, are passed over.
        std::vector<HWND> windows = ProcessWindows(pid_);
        for (HWND window : windows)
            if (::GetWindow(window, GW_OWNER) == nullptr)
                return window;
        if (!Running() || ::GetTickCount64() >= deadline)
            return nullptr;
        ::Sleep(20);
    }
}

bool Debuggee::WaitForExit(DWORD timeoutMs) const
{
    // A program that never started counts as ended, which also makes Running() false and keeps the
    // other waits from lasting their full time.
    return process_ == nullptr || ::WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0;
}

DWORD Debuggee::ExitCode() const
{
    // Also what a program that never started reports.
    DWORD code = STILL_ACTIVE;
    if (process_ != nullptr)
        ::GetExitCodeProcess(process_, &code);
    return code;
}

// TerminateProcess only begins the end, hence the wait. The debugging thread must be free to serve
// the exit event meanwhile, so this must not be called from that thread.
void Debuggee::Kill()
{
    if (process_ != nullptr && Running())
    {
        ::TerminateProcess(process_, kKilledExitCode);
        ::WaitForSingleObject(process_, 5000);
    }
}

std::vector<std::wstring> Debuggee::DebugStrings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return strings_;
}

bool Debuggee::WaitForDebugStrings(size_t count, DWORD timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The end of the program wakes the wait as well, so the count is checked once more: 2 strings
    // and an exit while waiting for 3 gives false.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this, count] {
        return strings_.size() >= count || ended_;
    }) && strings_.size() >= count;
}

} // namespace testing_support
