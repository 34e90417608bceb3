// A library planted where Windows might look for one of its own: beside the
// program, or in the folder it is started from. Should it ever be loaded, its
// start-up code records that it ran, in a file "<its own path>.loaded" and a
// line on the debugger output. The tests build it under the name of each
// library the program uses that Windows does not always take from System32,
// exporting under those names the functions the program takes from it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t path[MAX_PATH + 8] = L"";
    const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
    {
        lstrcatW(path, L".loaded");
        HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (marker != INVALID_HANDLE_VALUE)
            CloseHandle(marker);
    }
    OutputDebugStringW(L"planted library ran: ");
    OutputDebugStringW(path);
    OutputDebugStringW(L"\n");
    return TRUE;
}

// Every export is this one function: whatever the caller asked for, it fails.
__declspec(dllexport) HRESULT PlantedExport(void)
{
    return E_FAIL;
}
