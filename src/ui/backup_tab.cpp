#include "workspace.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <strsafe.h>

#include <ctime>
#include <cwchar>

#include "app/app.h"
#include "files/file_copy.h"
#include "imgui.h"

static const wchar_t kBackupFilter[] = L"Gemini Backup (*.md)\0*.md\0All Files\0*.*\0";

// The Gemini CLI keeps its folder in the home GEMINI_CLI_HOME names, when that
// is set, and in the profile folder otherwise.
bool GetGeminiFolder(wchar_t (&path)[MAX_PATH])
{
    const DWORD length = ::GetEnvironmentVariableW(L"GEMINI_CLI_HOME", path, MAX_PATH);
    if (length >= MAX_PATH)
        return false; // set, but too long for a path here: not the profile's folder either
    if (length == 0 && ::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, path) < 0)
        return false;
    return ::PathAppendW(path, L".gemini") != FALSE;
}

// Full path of gemini.md in the Gemini CLI's .gemini folder, under the name the file
// has there: the Gemini CLI writes GEMINI.md, and in a case-sensitive folder
// (WSL's per-folder setting) "gemini.md" would name another file. An exact
// "gemini.md" wins where such a folder has several; with none, "gemini.md" (a
// restore creates it). False when the profile is unknown.
bool GetGeminiMdPath(wchar_t (&path)[MAX_PATH])
{
    if (!GetGeminiFolder(path) || !::PathAppendW(path, L"*"))
        return false;
    wchar_t name[MAX_PATH] = L"";
    WIN32_FIND_DATAW findData;
    HANDLE find = ::FindFirstFileW(path, &findData);
    if (find != INVALID_HANDLE_VALUE)
    {
        do
        {
            if (!(findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                ::CompareStringOrdinal(findData.cFileName, -1, L"gemini.md", -1, TRUE) == CSTR_EQUAL)
            {
                ::StringCchCopyW(name, MAX_PATH, findData.cFileName);
                if (wcscmp(name, L"gemini.md") == 0)
                    break;
            }
        } while (::FindNextFileW(find, &findData));
        ::FindClose(find);
    }
    ::PathRemoveFileSpecW(path);
    return ::PathAppendW(path, name[0] != L'\0' ? name : L"gemini.md") != FALSE;
}

// What both dialogs share: the main window as owner, the 260-character name
// buffer and the two filters. Everything else stays zero (system defaults).
// The dialogs leave the current directory alone: the UI library writes its
// layout file there, and it belongs where the program started, not in the
// folder the user picked.
static void PrepareFileDialog(OPENFILENAMEW& ofn, wchar_t* szFile, DWORD flags)
{
    ZeroMemory(&ofn, sizeof(ofn));
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = g_mainWindow;
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrFilter = kBackupFilter;
    ofn.nFilterIndex = 1;
    ofn.Flags = flags | OFN_NOCHANGEDIR;
}

// The dialogs' library is loaded by the first call into it, not at start-up.
// Should it not load, the click does nothing, as with a cancelled dialog.
static bool FileDialogsAvailable()
{
    return ::GetModuleHandleW(L"comdlg32.dll") != nullptr ||
           ::LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) != nullptr;
}

// The error box of a failed copy. Should the failure have left the old bytes of
// the file it was replacing only in a file of the copy's own, the box says
// where they are, so that the user can get them back.
static void ShowCopyFailed(const wchar_t* failed, const wchar_t* whatWasReplaced, const wchar_t* keptAt)
{
    wchar_t text[2 * MAX_PATH];
    if (keptAt[0] == L'\0' ||
        FAILED(::StringCchPrintfW(text, ARRAYSIZE(text), L"%s\n\n%sの元の内容は次のファイルに残っています:\n%s", failed,
                                  whatWasReplaced, keptAt)))
        ::StringCchCopyW(text, ARRAYSIZE(text), failed);
    ::MessageBoxW(g_mainWindow, text, L"エラー", MB_OK | MB_ICONERROR);
}

static void ManualBackup()
{
    wchar_t szSourcePath[MAX_PATH];
    if (!GetGeminiMdPath(szSourcePath))
        return;

    wchar_t buf[80];
    time_t now = time(nullptr);
    struct tm tstruct;
    localtime_s(&tstruct, &now);
    wcsftime(buf, sizeof(buf) / sizeof(buf[0]), L"gemini_backup_%Y%m%d_%H%M%S.md", &tstruct);

    OPENFILENAMEW ofn;
    wchar_t szFile[MAX_PATH];
    ZeroMemory(szFile, sizeof(szFile));
    ::StringCchCopyW(szFile, MAX_PATH, buf);
    PrepareFileDialog(ofn, szFile, OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT);
    if (!FileDialogsAvailable() || !::GetSaveFileNameW(&ofn))
        return;

    wchar_t keptAt[MAX_PATH];
    if (CopyFileReplacing(szSourcePath, szFile, keptAt))
        ::MessageBoxW(g_mainWindow, L"バックアップが完了しました！", L"成功", MB_OK | MB_ICONINFORMATION);
    else
        ShowCopyFailed(L"バックアップに失敗しました。", L"上書きしようとしたファイル", keptAt);
}

static void RestoreFromBackup()
{
    OPENFILENAMEW ofn;
    wchar_t szFile[MAX_PATH];
    ZeroMemory(szFile, sizeof(szFile));
    PrepareFileDialog(ofn, szFile, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    if (!FileDialogsAvailable() || !::GetOpenFileNameW(&ofn))
        return;

    wchar_t szDestPath[MAX_PATH];
    if (!GetGeminiMdPath(szDestPath))
        return;

    wchar_t keptAt[MAX_PATH];
    if (CopyFileReplacing(szFile, szDestPath, keptAt))
        ::MessageBoxW(g_mainWindow, L"バックアップから復元しました！", L"成功", MB_OK | MB_ICONINFORMATION);
    else
        ShowCopyFailed(L"復元に失敗しました。", L"gemini.md ", keptAt);
}

void DrawBackupTab()
{
    const bool backup = ImGui::Button("Manual Backup");
    RecordControl(kManualBackup);
    if (backup || TakeAction(kManualBackup))
        ManualBackup();
    const bool restore = ImGui::Button("Restore from Backup");
    RecordControl(kRestoreBackup);
    if (restore || TakeAction(kRestoreBackup))
        RestoreFromBackup();
}
