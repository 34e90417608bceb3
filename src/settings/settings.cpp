#include "settings.h"

#include <shlwapi.h>
#include <strsafe.h>

#include <cwchar>
#include <vector>

#include "files/file_copy.h"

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

// Every key config.ini had keeps its value in draft, and the two settings
// have theirs: a write that stopped part-way (a full disk) loses keys or values,
// and Wine's profile functions report such a write as done. The profile
// functions read both files, as the next start will. Wine keeps the files they
// used last in memory, and would answer from there: the documented flush (all
// arguments null but the file) drops draft's, so it is read from the disk.
static bool DraftHoldsEverything(const wchar_t* draft, bool hadFile, const wchar_t* autoText,
                                 const wchar_t* intervalText)
{
    ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, draft);
    const DWORD size = 32768; // the most one profile call returns
    std::vector<wchar_t> sections(size), keys(size), was(size), is(size);
    if (hadFile && ::GetPrivateProfileSectionNamesW(sections.data(), size, g_configPath) >= size - 2)
        return false; // too much to check
    for (const wchar_t* section = sections.data(); hadFile && *section != L'\0'; section += wcslen(section) + 1)
    {
        if (::GetPrivateProfileStringW(section, nullptr, L"", keys.data(), size, g_configPath) >= size - 2)
            return false;
        const bool ours = _wcsicmp(section, L"Settings") == 0;
        for (const wchar_t* key = keys.data(); *key != L'\0'; key += wcslen(key) + 1)
        {
            if (ours && (_wcsicmp(key, L"AutoBackup") == 0 || _wcsicmp(key, L"BackupInterval") == 0))
                continue;
            ::GetPrivateProfileStringW(section, key, L"", was.data(), size, g_configPath);
            ::GetPrivateProfileStringW(section, key, L"?missing?", is.data(), size, draft);
            if (wcscmp(was.data(), is.data()) != 0)
                return false;
        }
    }
    ::GetPrivateProfileStringW(L"Settings", L"AutoBackup", L"", is.data(), size, draft);
    if (wcscmp(is.data(), autoText) != 0)
        return false;
    ::GetPrivateProfileStringW(L"Settings", L"BackupInterval", L"", is.data(), size, draft);
    return wcscmp(is.data(), intervalText) == 0;
}

// The settings are written into a copy of config.ini beside it, read back, and
// only then put in its place in one step: a crash, a killed process or a full
// disk never leaves it empty or half written. The profile functions write the
// copy, so its text is what they would have made of config.ini itself: its
// encoding, line ends and every other section and key.
bool SaveSettings()
{
    if (g_configPath[0] == L'\0')
        return false;
    // Windows refuses to write a read-only config.ini; Wine run as root writes
    // it anyway. Refused here, it keeps its bytes either way.
    const DWORD attributes = ::GetFileAttributesW(g_configPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    const bool hadFile = attributes != INVALID_FILE_ATTRIBUTES;
    if (!hadFile && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return false; // there may be one, unreadable for now: not to be replaced by a file without its keys

    wchar_t folder[MAX_PATH], draft[MAX_PATH], keptAt[MAX_PATH];
    if (FAILED(::StringCchCopyW(folder, MAX_PATH, g_configPath)) || !::PathRemoveFileSpecW(folder) ||
        ::GetTempFileNameW(folder, L"tsm", 0, draft) == 0)
        return false;
    const wchar_t* autoText = g_autoBackup ? L"1" : L"0";
    wchar_t interval_str[12];
    ::wsprintfW(interval_str, L"%d", g_backupInterval);
    const bool saved = (!hadFile || CopyFileReplacing(g_configPath, draft, keptAt)) &&
                       ::WritePrivateProfileStringW(L"Settings", L"AutoBackup", autoText, draft) &&
                       ::WritePrivateProfileStringW(L"Settings", L"BackupInterval", interval_str, draft) &&
                       DraftHoldsEverything(draft, hadFile, autoText, interval_str) &&
                       CopyFileReplacing(draft, g_configPath, keptAt);
    ::DeleteFileW(draft);
    return saved;
}
