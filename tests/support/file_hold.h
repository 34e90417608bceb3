#pragma once
// Another process (hold_file.exe, built beside the tests) holding a file open
// with no sharing for a while.
#include <windows.h>

#include <string>

namespace testing_support
{

class FileHold
{
  public:
    FileHold() = default;
    ~FileHold(); // ends the holding process if it still runs
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    // Starts the process and returns once it holds path (true), or when it
    // could not (false). It lets go milliseconds after heldAt.
    bool Start(const std::wstring& path, DWORD milliseconds);
    bool Running() const;          // still holding, or about to let go
    bool WaitUntilLetGo(DWORD ms); // true once the process has ended within ms
    void End();                    // lets go at once: ends the process

    ULONGLONG heldAt = 0; // GetTickCount64 when the hold was seen in place

  private:
    PROCESS_INFORMATION process_ = {};
};

} // namespace testing_support
