#include "workspace.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imgui.h"

int g_selectedFile = -1;
char g_fileContent[16384] = {};

std::string WideToUtf8(const wchar_t* wide)
{
    if (wide == nullptr || wide[0] == L'\0')
        return std::string();
    int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string utf8_string(size, '\0');
    if (::WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8_string[0], size, nullptr, nullptr) <= 0)
        return std::string();
    utf8_string.pop_back(); // the converter's terminator
    return utf8_string;
}

// Appends the plain files (no folders) of the profile's .gemini folder, in the
// order the system enumerates them.
static void ScanGeminiFolder(std::vector<std::wstring>& files)
{
    wchar_t szPath[MAX_PATH];
    if (::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, szPath) < 0)
        return;
    if (!::PathAppendW(szPath, L".gemini"))
        return;

    std::wstring pattern = szPath;
    pattern += L"\\*";
    WIN32_FIND_DATAW findFileData;
    HANDLE hFind = ::FindFirstFileW(pattern.c_str(), &findFileData);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do
    {
        if (!(findFileData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(findFileData.cFileName);
    } while (::FindNextFileW(hFind, &findFileData));
    ::FindClose(hFind);
}

// Shows the first 16383 bytes of the file; the buffer's last byte always stays
// a terminator. A file that cannot be opened shows empty text.
static void LoadGeminiFile(const std::wstring& name)
{
    wchar_t szPath[MAX_PATH];
    if (::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, szPath) < 0)
        return;
    // A path too long for the buffer must not be cut short into another file's name.
    if (!::PathAppendW(szPath, L".gemini") || !::PathAppendW(szPath, name.c_str()))
    {
        g_fileContent[0] = '\0';
        return;
    }

    std::ifstream file(std::filesystem::path(szPath), std::ios::in | std::ios::binary | std::ios::ate);
    if (!file.is_open())
    {
        g_fileContent[0] = '\0';
        return;
    }
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    memset(g_fileContent, 0, sizeof(g_fileContent));
    if (size > 0)
    {
        const std::streamoff maxRead = sizeof(g_fileContent) - 1; // the last byte stays a terminator
        file.read(g_fileContent, (std::streamsize)(size < maxRead ? size : maxRead));
    }
}

void DrawFilesTab()
{
    static std::vector<std::wstring> geminiFiles;
    if (geminiFiles.empty())
        ScanGeminiFolder(geminiFiles);

    ImGui::BeginChild("FilesChild", ImVec2(200, 0), ImGuiChildFlags_Borders);
    if (ImGui::BeginListBox("##files"))
    {
        for (int i = 0; i < (int)geminiFiles.size(); i++)
        {
            std::string u8_filename = WideToUtf8(geminiFiles[i].c_str());
            if (ImGui::Selectable(u8_filename.c_str(), i == g_selectedFile))
            {
                g_selectedFile = i;
                LoadGeminiFile(geminiFiles[i]);
            }
        }
        ImGui::EndListBox();
    }
    ImGui::EndChild();

    ImGui::SameLine();

    ImGui::BeginChild("EditorChild", ImVec2(0, 0));
    ImGui::InputTextMultiline("##source", g_fileContent, sizeof(g_fileContent), ImVec2(-1, -1));
    ImGui::EndChild();
}
