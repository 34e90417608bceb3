#include "workspace.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h" // the list's window, for where its rows are; the text box's edit state
#include "secrets/secrets.h"

int g_selectedFile = -1;
char g_fileContent[kShownTextSize] = {};
unsigned g_fileContentVersion = 0;
unsigned g_fileLoads = 0;
bool g_fileHasSecrets = false;
bool g_showSecrets = false;

// The file's first 16383 bytes as read, kept only to show them whole when
// asked; what the text box shows, and every reader of it, is g_fileContent.
static char g_fileBytes[16384] = {};
static std::vector<SecretSpan> g_fileSecrets;
static bool g_textReplaced = false; // the text box's own copy of its text is out of date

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

// The .gemini folder, looked up once per run: the profile lookup alone costs
// far more than a frame. Empty when the profile is unknown.
static const std::wstring& GeminiFolderPath()
{
    static std::wstring folder;
    if (folder.empty())
    {
        wchar_t szPath[MAX_PATH];
        if (GetGeminiFolder(szPath))
            folder = szPath;
    }
    return folder;
}

// Appends the plain files (no folders) of the .gemini folder, in the
// order the system enumerates them.
static void ScanGeminiFolder(std::vector<GeminiFile>& files)
{
    if (GeminiFolderPath().empty())
        return;
    WIN32_FIND_DATAW findFileData;
    HANDLE hFind = ::FindFirstFileW((GeminiFolderPath() + L"\\*").c_str(), &findFileData);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do
    {
        if (!(findFileData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back({findFileData.cFileName, WideToUtf8(findFileData.cFileName)});
    } while (::FindNextFileW(hFind, &findFileData));
    ::FindClose(hFind);
}

// While the list is empty, a change notification on the folder the first file
// would appear in: .gemini, or the profile folder while .gemini is missing (not
// the profile's whole tree, which changes all the time). The frame loop sleeps
// on it and says when it fired, so a file that appears is listed at once, and
// the folder is not read while nothing changes.
static HANDLE g_folderWatch = nullptr;
static bool g_folderChanged = true; // read the folder in the next frame the tab is drawn
static int g_filesTabFrame = -1;    // the last frame the tab was drawn in

static void StopWatching()
{
    if (g_folderWatch != nullptr)
        ::FindCloseChangeNotification(g_folderWatch);
    g_folderWatch = nullptr;
}

// A new watch each time, set before the folder is read, so that nothing
// created meanwhile goes unseen.
static void WatchForFirstFile()
{
    StopWatching();
    const std::wstring& folder = GeminiFolderPath();
    if (folder.empty())
        return;
    HANDLE watch = ::FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    if (watch == INVALID_HANDLE_VALUE)
    {
        const std::wstring profile = folder.substr(0, folder.find_last_of(L'\\'));
        watch = ::FindFirstChangeNotificationW(profile.c_str(), FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
    }
    g_folderWatch = watch != INVALID_HANDLE_VALUE ? watch : nullptr;
}

HANDLE FilesTabWatch()
{
    // Only while the tab is shown: its body is what answers the watch. Once
    // it is not, the watch goes (it holds the folder open, and on Windows a
    // folder held open cannot be made again once deleted), and the tab reads
    // the folder afresh when it is shown again.
    if (g_filesTabFrame != ImGui::GetFrameCount() && g_folderWatch != nullptr)
    {
        StopWatching();
        g_folderChanged = true;
    }
    return g_folderWatch;
}

// A change notification stays signalled until it is asked for the next one:
// asked at once, so that a change already seen never wakes the loop again,
// whether or not a frame reads the folder soon (none does while there is no
// device).
void FilesTabFolderChanged()
{
    g_folderChanged = true;
    if (g_folderWatch != nullptr && !::FindNextChangeNotification(g_folderWatch))
        StopWatching(); // the folder is then read in every frame the tab is drawn
}

// Puts the file's text in the text box: with its secrets hidden, or whole
// when asked. The masked text can be longer than the file's (eight bullets for
// a secret of one letter), hence the larger buffer, which holds the most that
// masking can make of 16383 bytes: it is never cut.
static void ShowFileText()
{
    const bool masked = g_fileHasSecrets && !g_showSecrets;
    const std::string text = masked ? MaskSecrets(g_fileBytes, g_fileSecrets) : std::string(g_fileBytes);
    memset(g_fileContent, 0, sizeof(g_fileContent));
    memcpy(g_fileContent, text.data(), text.size() < sizeof(g_fileContent) ? text.size() : sizeof(g_fileContent) - 1);
    g_fileContentVersion++;
    g_fileLoads++;
    g_textReplaced = true;
}

// Shows the first 16383 bytes of the file, its secrets hidden; the buffer's
// last byte always stays a terminator. A file that cannot be opened shows
// empty text. The secrets are found here, once per load, never per frame.
static void LoadGeminiFile(const GeminiFile& file)
{
    wchar_t szPath[MAX_PATH];
    if (!GetGeminiFolder(szPath))
    {
        g_fileContentVersion++;
        g_fileLoads++;
        return;
    }
    memset(g_fileBytes, 0, sizeof(g_fileBytes));
    // A path too long for the buffer must not be cut short into another file's name.
    if (::PathAppendW(szPath, file.name.c_str()))
    {
        std::ifstream stream(std::filesystem::path(szPath), std::ios::in | std::ios::binary | std::ios::ate);
        if (stream.is_open())
        {
            const std::streamoff size = stream.tellg();
            stream.seekg(0, std::ios::beg);
            const std::streamoff maxRead = sizeof(g_fileBytes) - 1; // the last byte stays a terminator
            if (size > 0)
                stream.read(g_fileBytes, (std::streamsize)(size < maxRead ? size : maxRead));
        }
    }
    // What is shown ends at the first zero byte, and so does what is looked through.
    g_fileSecrets = FindSecrets(file.label, g_fileBytes);
    g_fileHasSecrets = !g_fileSecrets.empty();
    g_showSecrets = false;
    ShowFileText();
}

// Read once; while the folder is missing or empty it is read again when its
// watch fires.
static std::vector<GeminiFile> geminiFiles;

int FileCount()
{
    return (int)geminiFiles.size();
}

const wchar_t* FileName(int index)
{
    return geminiFiles[index].name.c_str();
}

static void ChooseFile(int index)
{
    g_selectedFile = index;
    LoadGeminiFile(geminiFiles[index]);
}

void MoveToFile(int row)
{
    if (row < 0 || row >= FileCount())
        return;
    if (row != g_selectedFile)
        ChooseFile(row);
    RequestRowFocus(row);
}

// Type-ahead, as in a Windows list box: letters typed in quick succession
// spell the start of a name; one letter typed again and again goes from
// file to file among those it starts. Only printable characters count: keys
// such as Tab, Escape and Backspace send characters too, and those move
// nothing (Space chooses the file, as Enter does).
static void TypeAhead()
{
    static std::wstring typed;
    static ULONGLONG typedAt = 0;
    const ImGuiIO& io = ImGui::GetIO();
    if (FocusedControl() != kFileList || geminiFiles.empty())
        return;
    bool typedNow = false;
    for (ImWchar c : io.InputQueueCharacters)
    {
        if (c <= L' ' || c == 0x7F || (c >= 0x80 && c <= 0x9F))
            continue;
        const ULONGLONG now = ::GetTickCount64();
        if (now - typedAt > 1000)
            typed.clear();
        typedAt = now;
        if (c >= 0x10000)
        {
            typed += (wchar_t)(0xD800 + ((c - 0x10000) >> 10));
            typed += (wchar_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
            typed += (wchar_t)c;
        typedNow = true;
    }
    if (!typedNow)
        return;
    const bool oneLetter = typed.find_first_not_of(typed[0]) == std::wstring::npos;
    const int prefix = oneLetter ? 1 : (int)typed.size();
    const int count = FileCount();
    const int from = FocusedRow() < 0 ? 0 : FocusedRow();
    for (int k = 0; k < count; k++)
    {
        const int row = (from + (oneLetter ? 1 : 0) + k) % count;
        const std::wstring& name = geminiFiles[row].name;
        if ((int)name.size() >= prefix &&
            ::CompareStringOrdinal(name.c_str(), prefix, typed.c_str(), prefix, TRUE) == CSTR_EQUAL)
        {
            MoveToFile(row);
            return;
        }
    }
}

void DrawFilesTab()
{
    g_filesTabFrame = ImGui::GetFrameCount();
    // (Where the folder cannot be watched, it is read in every frame.)
    if (geminiFiles.empty() && (g_folderChanged || g_folderWatch == nullptr))
    {
        g_folderChanged = false;
        WatchForFirstFile();
        ScanGeminiFolder(geminiFiles);
        if (!geminiFiles.empty())
        {
            StopWatching();
            std::vector<std::wstring> names;
            names.reserve(geminiFiles.size());
            for (const GeminiFile& file : geminiFiles)
                names.push_back(file.name);
            RecordFileNames(std::move(names));
        }
    }

    TypeAhead();

    // 200 pixels at 100%: 12.5 times the font's size, so it grows with the display's scale.
    ImGui::BeginChild("FilesChild", ImVec2(ImGui::GetFontSize() * 12.5f, 0), ImGuiChildFlags_Borders);
    if (ImGui::BeginListBox("##files"))
    {
        // Every row is an element for a screen reader, those out of view too:
        // where each one is follows from where the first would be.
        ImGuiWindow* list = ImGui::GetCurrentWindow();
        RecordFileList(list->Rect(), list->InnerClipRect, ImGui::GetCursorScreenPos().y,
                       ImGui::GetTextLineHeightWithSpacing());
        // Only the rows in view (and those keyboard navigation reaches) are
        // submitted, so a frame costs the same whatever the folder holds; the
        // row the focus is to go to is submitted wherever it is.
        const int rowToFocus = RowToFocus();
        ImGuiListClipper clipper;
        clipper.Begin((int)geminiFiles.size());
        if (rowToFocus >= 0)
            clipper.IncludeItemByIndex(rowToFocus);
        while (clipper.Step())
        {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++)
            {
                if (ImGui::Selectable(geminiFiles[i].label.c_str(), i == g_selectedFile))
                    ChooseFile(i);
                // The selection follows the focus as arrows, Home and End move
                // it within the list, as in a Windows list box.
                else if (i != g_selectedFile && FocusedControl() == kFileList &&
                         ImGui::GetCurrentContext()->NavJustMovedToId == ImGui::GetItemID())
                    ChooseFile(i);
                RecordFileRow(i);
            }
        }
        // A row a screen reader chose, in view or not.
        const int chosen = TakeRowAction();
        if (chosen >= 0)
            ChooseFile(chosen);
        ImGui::EndListBox();
    }
    ImGui::EndChild();

    ImGui::SameLine();

    ImGui::BeginChild("EditorChild", ImVec2(0, 0));
    if (g_fileHasSecrets)
    {
        bool toggled = ImGui::Checkbox("Show secrets", &g_showSecrets);
        RecordControl(kShowSecrets);
        if (TakeAction(kShowSecrets))
        {
            g_showSecrets = !g_showSecrets;
            toggled = true;
        }
        if (toggled)
            ShowFileText();
    }
    // The library keeps a copy of the text being edited, with its undo
    // history: when the shown text is replaced, neither may keep the old one.
    const ImGuiID textBox = ImGui::GetID("##source");
    if (g_textReplaced)
    {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.ActiveId == textBox)
            ImGui::ClearActiveID(); // (which would write the old text back once the box lets go, but for the next line)
        if (g.InputTextDeactivatedState.ID == textBox)
            g.InputTextDeactivatedState.ClearFreeMemory();
        if (g.InputTextState.ID == textBox)
        {
            g.InputTextState.ClearFreeMemory();
            g.InputTextState.ID = 0;
        }
        g_textReplaced = false;
    }
    // A caret or selection a screen reader set: the box takes it as the text is reloaded.
    int selectionStart, selectionEnd;
    if (TakeTextSelection(selectionStart, selectionEnd))
        if (ImGuiInputTextState* editing = ImGui::GetInputTextState(textBox))
        {
            editing->WantReloadUserBuf = true;
            editing->ReloadSelectionStart = selectionStart;
            editing->ReloadSelectionEnd = selectionEnd;
        }
    // Masked, the text is read only: the bullets are not the file's text, and
    // nothing typed among them could be told apart from it.
    const bool masked = g_fileHasSecrets && !g_showSecrets;
    if (ImGui::InputTextMultiline("##source", g_fileContent, masked ? sizeof(g_fileContent) : sizeof(g_fileBytes),
                                  ImVec2(-1, -1), masked ? ImGuiInputTextFlags_ReadOnly : 0))
        g_fileContentVersion++;
    RecordFileText(g_fileContent, g_fileContentVersion);
    ImGui::EndChild();
}
