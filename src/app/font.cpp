#include "app/font.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <strsafe.h>

#include "ui/workspace.h"

// Meiryo first. Since Windows 10 it is an optional feature ("Japanese
// Supplemental Fonts") that many installations outside Japan lack; Yu Gothic
// comes with every Windows 10 and 11, and Windows itself falls back to it for
// Japanese in the system font. The library's built-in font, the last resort,
// has no Japanese at all: Japanese names and text would show as "?".
static const wchar_t* const kFontFiles[] = {L"meiryo.ttc", L"YuGothM.ttc"};

// Adds the first face of the collection at path; false when it cannot. A
// missing, unreadable or malformed file would otherwise trip the library's
// assertion.
static bool AddFontFile(ImGuiIO& io, const wchar_t* path)
{
    WIN32_FILE_ATTRIBUTE_DATA fontInfo;
    if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &fontInfo))
        return false;
    // The font reader asserts on files of 100 bytes or less, which cannot be fonts anyway.
    if ((fontInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (fontInfo.nFileSizeHigh == 0 && fontInfo.nFileSizeLow <= 100))
        return false;

    ImFontConfig fontConfig; // FontNo 0: the first face of the collection
    fontConfig.Flags |= ImFontFlags_NoLoadError;
    const bool assertOnError = io.ConfigErrorRecoveryEnableAssert;
    io.ConfigErrorRecoveryEnableAssert = false; // a file the reader rejects just yields no font
    // The library takes UTF-8 file names and opens them as such.
    ImFont* font =
        io.Fonts->AddFontFromFileTTF(WideToUtf8(path).c_str(), 16.0f, &fontConfig, io.Fonts->GetGlyphRangesJapanese());
    io.ConfigErrorRecoveryEnableAssert = assertOnError;
    return font != nullptr;
}

void LoadMainFont(ImGuiIO& io)
{
    // The fonts folder the system names: Windows need not live on C:.
    wchar_t fonts[MAX_PATH];
    if (::SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_CURRENT, fonts) < 0)
        return;
    for (const wchar_t* name : kFontFiles)
    {
        wchar_t path[MAX_PATH];
        if (SUCCEEDED(::StringCchCopyW(path, MAX_PATH, fonts)) && ::PathAppendW(path, name) && AddFontFile(io, path))
            return;
    }
}
