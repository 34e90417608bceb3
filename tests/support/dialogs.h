#pragma once
// Answers the real modal dialogs and message boxes of a process from another
// thread (or another process in the same prefix), recording what they showed.
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support
{

struct DialogAnswer
{
    enum Kind
    {
        Choose, // file dialog: type fileName into the name box and press OK
        Cancel, // file dialog or box: press Cancel
        Yes,    // confirmation box: press Yes
        No,     // confirmation box: press No
        Ok,     // message box: press OK
    };
    Kind kind;
    std::wstring fileName = std::wstring();
    // Run on the driver's thread once the dialog is up, just before it is
    // answered: for what must happen right before the user's click.
    std::function<void()> before = nullptr;
};

struct SeenDialog
{
    bool found = false;        // false when no dialog came within the time allowed
    bool isFileDialog = false; // has the file-name box
    HWND owner = nullptr;
    bool ownerEnabled = true;            // whether the owner accepted input while this was up
    std::wstring caption;                // window text
    std::wstring text;                   // message text (static 0xFFFF) of a box
    std::wstring fileName;               // initial content of a file dialog's name box
    std::vector<std::wstring> fileTypes; // entries of a file dialog's type list
    bool informationIcon = false;        // a box showing the system's information icon
    bool errorIcon = false;              // a box showing the system's error icon
    ULONGLONG shownAt = 0;               // GetTickCount64 when it was found up
    ULONGLONG answeredAt = 0;            // GetTickCount64 when the answer was given
};

// Visible top-level dialog windows (#32770) of the process.
std::vector<HWND> ProcessDialogs(DWORD pid);
std::wstring WindowTextOf(HWND window);

// Starts a thread that waits for each dialog in turn (a dialog not seen before),
// records it and answers it as told. If one does not come within timeoutMs, it
// records found = false and stops; on leaving it cancels whatever dialog of the
// process is still up, so a failed test never leaves the caller blocked.
class DialogDriver
{
  public:
    DialogDriver(std::vector<DialogAnswer> answers, DWORD pid = ::GetCurrentProcessId(), DWORD timeoutMs = 20000);
    // Without Finish (a test that gave up), stops waiting for dialogs at once.
    ~DialogDriver();
    // Waits for the thread and returns what was seen, one entry per answer given.
    // Meanwhile it serves the calling thread's messages: a program whose dialog
    // sends to every top-level window would otherwise wait on this thread.
    std::vector<SeenDialog> Finish();
    // Dialogs that came after the last answer and were cancelled (valid after Finish).
    int Unexpected() const { return unexpected_; }

  private:
    void Run();
    std::vector<DialogAnswer> answers_;
    DWORD pid_;
    DWORD timeoutMs_;
    std::vector<SeenDialog> seen_;
    int unexpected_ = 0;
    std::atomic<bool> finished_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace testing_support
