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

// A file of the folder: its name as the system gave it, to open it, and as
// UTF-8, the list's label, converted once when the folder is read.
struct GeminiFile
{
    std::wstring name;
    std::string label;
};

// Appends the plain files (no folders) of the profile's .gemini folder, in the
// order the system enumerates them. The folder's path is looked up once per
// run: the profile lookup alone costs far more than a frame.
static void ScanGeminiFolder(std::vector<GeminiFile>& files)
{
    static std::wstring pattern; // <profile>\.gemini\*
    if (pattern.empty())
    {
        wchar_t szPath[MAX_PATH];
        if (::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, szPath) < 0)
            return;
        if (!::PathAppendW(szPath, L".gemini"))
            return;
        pattern = szPath;
        pattern += L"\\*";
    }

    WIN32_FIND_DATAW findFileData;
    HANDLE hFind = ::FindFirstFileW(pattern.c_str(), &findFileData);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do
    {
        if (!(findFileData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back({findFileData.cFileName, WideToUtf8(findFileData.cFileName)});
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
    // Read once; while the folder is missing or empty it is looked at again
    // about once a second of frames, not every frame.
    static std::vector<GeminiFile> geminiFiles;
    static double nextScan = 0.0;
    if (geminiFiles.empty() && ImGui::GetTime() >= nextScan)
    {
        nextScan = ImGui::GetTime() + 1.0;
        ScanGeminiFolder(geminiFiles);
    }

    ImGui::BeginChild("FilesChild", ImVec2(200, 0), ImGuiChildFlags_Borders);
    if (ImGui::BeginListBox("##files"))
    {
        // Only the rows in view (and those keyboard navigation reaches) are
        // submitted, so a frame costs the same whatever the folder holds.
        ImGuiListClipper clipper;
        clipper.Begin((int)geminiFiles.size());
        while (clipper.Step())
        {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++)
            {
                if (ImGui::Selectable(geminiFiles[i].label.c_str(), i == g_selectedFile))
                {
                    g_selectedFile = i;
                    LoadGeminiFile(geminiFiles[i].name);
                }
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
