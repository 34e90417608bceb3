// Another program holding a file for a while, as a virus scanner, the search
// indexer or a sync client can: it opens the file with no sharing at all, sets
// the named event once it holds it, and closes it after the given time.
//
//     hold_file.exe <path> <milliseconds> <event name>
#include <windows.h>

#include <cstdlib>
#include <cwchar>

// A windowless program: started with no console, it never opens one.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    wchar_t** argv = __wargv;
    if (__argc != 4 || argv == nullptr)
        return 2;
    HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    HANDLE held = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (held == nullptr || !::SetEvent(held))
        return 1;
    ::Sleep((DWORD)wcstoul(argv[2], nullptr, 10));
    ::CloseHandle(file);
    return 0;
}
