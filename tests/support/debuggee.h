#pragma once
// Runs a program under this process as its debugger: records what it writes to
// the debugger output, tells when its first window shows and how it ended, and
// makes sure it does not outlive the test.
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support
{

// The environment this process has, with the entries ("NAME=value") put in
// place of any of the same names: a block for Debuggee.
std::wstring EnvironmentWith(const std::vector<std::wstring>& entries);

class Debuggee
{
  public:
    // Starts program (with no arguments) in workingFolder, or in the program's
    // own folder when that is empty. environment, when given, is the complete
    // block the program gets (NUL-separated "NAME=value" entries). Under Wine
    // the X11 driver reads DISPLAY from the Unix environment the program
    // inherits from this process, not from this block.
    explicit Debuggee(const std::wstring& program, const std::wstring& workingFolder = std::wstring(),
                      const std::wstring* environment = nullptr);
    // Kills the program if it still runs.
    ~Debuggee();

    Debuggee(const Debuggee&) = delete;
    Debuggee& operator=(const Debuggee&) = delete;

    bool Started() const { return process_ != nullptr; }
    DWORD StartError() const { return startError_; }
    DWORD Pid() const { return pid_; }
    HANDLE Process() const { return process_; }

    // The first visible top-level window of the program, or nullptr when the
    // program ended first or none came within timeoutMs.
    HWND WaitForWindow(DWORD timeoutMs) const;
    // Whether the program ended within timeoutMs.
    bool WaitForExit(DWORD timeoutMs) const;
    bool Running() const { return !WaitForExit(0); }
    // The exit code once the program has ended, STILL_ACTIVE before.
    DWORD ExitCode() const;
    void Kill();

    // Every debug string so far, in order, exactly as the program wrote it.
    std::vector<std::wstring> DebugStrings() const;
    // Waits until at least count debug strings have arrived (or the program ended).
    bool WaitForDebugStrings(size_t count, DWORD timeoutMs) const;
    // Full paths of the modules the program has loaded so far, in the order they were loaded.
    std::vector<std::wstring> ModulePaths() const;
    // The exception the program died of, as "code at module+offset"; empty if none.
    std::string Crash() const;

  private:
    void Run(std::wstring commandLine, std::wstring workingFolder, const std::wstring* environment);
    void Record(const DEBUG_EVENT& event);
    void NoteModule(HANDLE file, void* base);
    void NoteCrash(const EXCEPTION_RECORD& record);

    struct Module
    {
        ULONG_PTR base;
        std::wstring path;
    };
    std::vector<Module> modules_; // written by the debugging thread only, under mutex_

    HANDLE process_ = nullptr; // our own copy of the handle, valid until destruction
    DWORD pid_ = 0;
    DWORD startError_ = 0;
    bool ended_ = false;
    std::vector<std::wstring> strings_;
    std::string crash_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::thread thread_;
};

// Under Wine, keeps one system library (dll, without ".dll") from loading in
// every program with this file name while it lives: Wine reads a program's DLL
// overrides from the registry by its file name. Windows has no such switch.
class WineDisabledLibrary
{
  public:
    WineDisabledLibrary(const std::wstring& programName, const std::wstring& dll);
    ~WineDisabledLibrary(); // removes the program's overrides again
    WineDisabledLibrary(const WineDisabledLibrary&) = delete;
    WineDisabledLibrary& operator=(const WineDisabledLibrary&) = delete;
    LSTATUS Status() const { return status_; } // ERROR_SUCCESS once in place

  private:
    std::wstring appKey_;
    LSTATUS status_;
};

// Visible top-level windows of the process, in z-order.
std::vector<HWND> ProcessWindows(DWORD pid);

// Processor time all threads of the process have used so far, in seconds.
double ProcessorSeconds(DWORD pid);
// Processor time the process used over the next milliseconds, in cores.
double CoresUsed(DWORD pid, DWORD milliseconds);

} // namespace testing_support
