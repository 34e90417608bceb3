#include "settings.h"

#include <shlwapi.h>
#include <strsafe.h>

wchar_t g_configPath[MAX_PATH] = L"";
bool g_autoBackup = false;
int g_backupInterval = 60;

// Derives the settings path step by step, writing each step to the debugger
// output so a misplaced config.ini can be diagnosed on the user's machine.
void TraceConfigPath()
{
    wchar_t exePath[MAX_PATH];
    ::GetModuleFileNameW(nullptr, exePath, MAX_PATH);
    ::OutputDebugStringW(L"Executable path: ");
    ::OutputDebugStringW(exePath);
    ::OutputDebugStringW(L"\n");

    ::StringCchCopyW(g_configPath, MAX_PATH, exePath);
    ::OutputDebugStringW(L"Config path after StringCchCopyW: ");
    ::OutputDebugStringW(g_configPath);
    ::OutputDebugStringW(L"\n");

    ::PathRemoveFileSpecW(g_configPath);
    ::OutputDebugStringW(L"Config path after PathRemoveFileSpecW: ");
    ::OutputDebugStringW(g_configPath);
    ::OutputDebugStringW(L"\n");

    ::PathAppendW(g_configPath, L"config.ini");
    ::OutputDebugStringW(L"Config path after PathAppendW: ");
    ::OutputDebugStringW(g_configPath);
    ::OutputDebugStringW(L"\n");
}

// An executable path that does not fit leaves the path empty rather than
// pointing at some other folder: the defaults then apply and nothing is saved.
void ResolveConfigPath()
{
    wchar_t current_exe_path[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, current_exe_path, MAX_PATH);
    ::StringCchCopyW(g_configPath, MAX_PATH, current_exe_path);
    ::PathRemoveFileSpecW(g_configPath);
    if (length == 0 || length >= MAX_PATH || !::PathAppendW(g_configPath, L"config.ini"))
        g_configPath[0] = L'\0';
}

void LoadSettings()
{
    ResolveConfigPath();
    if (g_configPath[0] == L'\0')
        return;
    g_autoBackup = ::GetPrivateProfileIntW(L"Settings", L"AutoBackup", 0, g_configPath) != 0;
    g_backupInterval = (int)::GetPrivateProfileIntW(L"Settings", L"BackupInterval", 60, g_configPath);
}

bool SaveSettings()
{
    if (g_configPath[0] == L'\0')
        return false;
    // Windows refuses to write a read-only config.ini; Wine run as root writes
    // it anyway. Refused here, it keeps its bytes either way.
    const DWORD attributes = ::GetFileAttributesW(g_configPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    const bool savedSwitch =
        ::WritePrivateProfileStringW(L"Settings", L"AutoBackup", g_autoBackup ? L"1" : L"0", g_configPath) != FALSE;
    wchar_t interval_str[12];
    ::wsprintfW(interval_str, L"%d", g_backupInterval);
    const bool savedInterval =
        ::WritePrivateProfileStringW(L"Settings", L"BackupInterval", interval_str, g_configPath) != FALSE;
    return savedSwitch && savedInterval;
}
