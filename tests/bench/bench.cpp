// Tessmire's benchmark: prints one table of figures, each a ratio against a
// reference measured side by side in the same run (the machines are shared and
// noisy), with the two raw numbers. It asserts nothing.
//
//   tessmire_bench.exe TESSMIRE.EXE EXAMPLE.EXE   the whole table
//   tessmire_bench.exe --frames CASE              one frame-build measurement (a child run)
//   tessmire_bench.exe --choose                   one measurement of choosing files (a child run)
//   tessmire_bench.exe --fallback                 one measurement of first frames with fallback fonts (a child run)
//   tessmire_bench.exe --text                     one measurement of the Text pattern's calls (a child run)
//   tessmire_bench.exe --rules                    one measurement of the secret rules' cost a byte (a child run)
//
// Frame build: the real workspace in a headless Dear ImGui context with the
// program's 16-pixel font, loaded as the program loads it, frames fed 1/60 s apart as the program's are, so
// work done once a second counts at its real rate. The Files tab reads its
// folder once per process, so every case runs in a process of its own.
//
// Choosing a file: a 16 KB settings file full of secrets, which is masked as
// it is loaded, against a 16 KB text file of notes, chosen in turn in one
// process (as a screen reader's press chooses a row), each choice timed as the
// frame it happens in; and the frames that follow with each one shown, since
// the masking must cost nothing once the file is loaded. And the costliest
// 16 KB known for the secret rules: a fragment that sets most of the rules
// looking, repeated (found by a search over fragments of the marks and words
// the rules react to, kept in kCostliest below), its masking alone and its
// choosing against choosing the same notes.
//
// The secret rules on their own: their cost a byte on 1 MB of each such text
// against 16 KB of it, the worst of them; linear rules cost the same a byte.
//
// Fallback fonts: the frame that first draws a character the main font lacks
// (the first such frame of a run loads DirectWrite too), the frame that first
// draws one of another fallback font, and that frame again. And the working
// set once a file of emoji, Korean and Chinese is shown in the real program,
// against the example's.
// The Text pattern's calls on a minified settings file, one line of 16 KB, in
// process from a thread of their own as UI Automation makes them: the range at
// a point, a move by a word and the rectangles of the line, each against the
// same call on a line of 100 bytes.
//
// The screen reader's figures read list items of the real program from this
// process, through Active Accessibility and through UI Automation, for 10,000
// files against 20; the reference there is the program itself on the smaller
// folder.
#include <windows.h>
#include <psapi.h>
#include <uiautomation.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "imgui.h"
#include "support/debuggee.h"
#include "support/files.h"
#include "support/msaa.h"
#include "support/headless.h"
#include "support/input.h"
#include "access/model.h" // AskForAction: a row chosen as a screen reader chooses it
#include "app/font.h"
#include "support/uia.h"
#include "ui/workspace.h"

HWND g_mainWindow = nullptr; // no dialogs are opened here

using namespace testing_support;

namespace
{

const int kFrameRounds = 3;
const int kProgramRounds = 5;
const int kStartUpRounds = 10; // starts of each program beyond those of the rounds above
const int kFrames = 300;

double Now()
{
    LARGE_INTEGER counter, frequency;
    ::QueryPerformanceCounter(&counter);
    ::QueryPerformanceFrequency(&frequency);
    return (double)counter.QuadPart / (double)frequency.QuadPart;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// ---------------------------------------------------------------------------
// Frame build

struct FolderCase
{
    const char* name;
    int files; // -1: no .gemini folder at all
};
const FolderCase kCases[] = {
    {"missing", -1}, {"empty", 0}, {"realistic", 5}, {"files20", 20}, {"files1000", 1000}, {"files10000", 10000},
};

std::wstring CaseFolder(const char* name)
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    return Join(Join(temp, L"tessmire-bench"), Utf8ToWide(name));
}

// The folders are made once (a marker beside each says it is whole) and kept
// between runs; each is moved into place as the profile's .gemini for its run
// and moved back after.
void MakeCaseFolders()
{
    const char* realistic[] = {"gemini.md", "settings.json", "installation_id", "user_id", "google_accounts.json"};
    for (const FolderCase& c : kCases)
    {
        if (c.files < 0)
            continue;
        const std::wstring folder = CaseFolder(c.name);
        const std::wstring whole = folder + L".whole";
        if (Exists(whole) && Exists(folder)) // (a run stopped midway leaves its folder as the profile's .gemini)
            continue;
        RemoveTree(folder);
        MakeFolder(folder);
        MakeFolder(Join(folder, L"tmp")); // a subfolder, as the tool keeps one
        for (int i = 0; i < c.files; i++)
        {
            wchar_t name[64];
            if (c.files == 5)
                swprintf(name, 64, L"%hs", realistic[i]);
            else
                swprintf(name, 64, L"メモ_%05d_設定.md", i);
            WriteBytes(Join(folder, name), "# note\r\n");
        }
        WriteBytes(whole, "");
    }
}

// The headless context with the program's font, loaded as the program loads it.
void CreateProgramContext()
{
    CreateHeadlessContext(ImVec2(1264.0f, 761.0f), nullptr); // the client area of the program's 1280x800 window
    LoadMainFont(ImGui::GetIO());
}

// One frame of the workspace, as the program builds it, in the headless
// context; with text, a line of it drawn in a window of its own too.
void BuildFrame(const char* text = nullptr)
{
    bool done = false;
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    DrawWorkspace(done);
    if (text != nullptr)
    {
        ImGui::Begin("text");
        ImGui::TextUnformatted(text);
        ImGui::End();
    }
    ImGui::Render();
    AcceptTextureRequests();
}

// One case, in this process: microseconds per frame over kFrames frames.
int RunFrames(const char* caseName)
{
    const FolderCase* found = nullptr;
    for (const FolderCase& c : kCases)
        if (strcmp(c.name, caseName) == 0)
            found = &c;
    if (found == nullptr)
        return 2;
    const std::wstring gemini = GeminiFolder();
    if (Exists(gemini))
    {
        fprintf(stderr, "bench: %s already exists; it is not the bench's to move\n", WideToUtf8Text(gemini).c_str());
        return 1;
    }
    const std::wstring folder = CaseFolder(found->name);
    if (found->files >= 0 && !::MoveFileW(folder.c_str(), gemini.c_str()))
        return 1;

    CreateProgramContext();
    for (int i = 0; i < 60; i++) // warm-up: the first read of the folder, glyphs, layout
        BuildFrame();
    const double start = Now();
    for (int i = 0; i < kFrames; i++)
        BuildFrame();
    const double perFrame = (Now() - start) / kFrames * 1e6;
    ImGui::DestroyContext();

    if (found->files >= 0)
        ::MoveFileW(gemini.c_str(), folder.c_str());
    printf("%.3f\n", perFrame);
    return 0;
}

// Runs this program with the arguments and returns what it printed.
std::string ChildOutput(const std::wstring& arguments)
{
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + arguments;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    ::CreatePipe(&read, &write, &inherit, 0);
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        return std::string();
    ::CloseHandle(write);
    std::string output;
    char chunk[256];
    DWORD got = 0;
    while (::ReadFile(read, chunk, sizeof(chunk), &got, nullptr) && got > 0)
        output.append(chunk, got);
    ::WaitForSingleObject(info.hProcess, INFINITE);
    ::CloseHandle(read);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return output;
}

// Runs this program for one case and returns its microseconds per frame.
double FramesInChild(const char* caseName)
{
    const std::string output = ChildOutput(L"--frames " + Utf8ToWide(caseName));
    return output.empty() ? -1.0 : atof(output.c_str());
}

// ---------------------------------------------------------------------------
// Choosing a file

const size_t kChosenSize = 16 * 1024;

// A settings file with many MCP servers, each with its headers and env, cut to
// 16 KB; and notes of the same size.
std::string SecretsJson()
{
    std::string json =
        "{\n  \"theme\": \"GitHub\",\n  \"model\": {\"name\": \"gemini-2.5-pro\"},\n  \"mcpServers\": {\n";
    for (int i = 0; json.size() < kChosenSize; i++)
    {
        const std::string n = std::to_string(i);
        json +=
            "    \"server-" + n + "\": {\n      \"httpUrl\": \"https://mcp-" + n + ".example.com/mcp\",\n" +
            "      \"headers\": {\"Authorization\": \"Bearer ya29.a0AfB_byDxL3kW9u2QeR7tYh6nJm1pZs0vXc4bNq8f\"},\n" +
            "      \"env\": {\"API_KEY\": \"AIzaSyDx3kW9u2QeR7tYh6nJm1pZs0vXc4bNq8f\", \"LEVEL\": \"debug\"},\n" +
            "      \"trust\": false\n    },\n";
    }
    return json.substr(0, kChosenSize);
}

std::string NotesText()
{
    std::string text = "# Gemini Added Memories\r\n";
    for (int i = 0; text.size() < kChosenSize; i++)
        text +=
            "- メモ " + std::to_string(i) + ": the user prefers short answers, in Japanese when asked (日本語).\r\n";
    return text.substr(0, kChosenSize);
}

// Texts that set the secret rules looking at every few bytes, each a
// fragment repeated: the costliest found for each kind of file, and others
// that once cost more than their length.
struct RulesText
{
    const char* name;
    const char* fragment;
};
const RulesText kCostliest = {"settings.json", "aA=\r-Ase_c_retAAA-A-"};
const RulesText kRulesTexts[] = {
    kCostliest,
    {"GEMINI.md", "{\r-aA_aPIK-EYa=a{"},
    {"settings.json", "\n-A-aKEY=[a"},
    {".env", "-APIKEYp =_\n"},
    {".env", "A=`\n"},
    {"GEMINI.md", "{\n}\n"},
    {"notes", "}\n{"},
    {"settings.json", "}["},
    {"GEMINI.md", "{]"},
    {"settings.json", "\"--token\", "},
    {"GEMINI.md", "\"token: "},
    {"GEMINI.md", "-----BEGIN "},
    {"GEMINI.md", "--token "},
    {"GEMINI.md", "sk-"},
    {"GEMINI.md", "a="},
    {"settings.json", "\"a\":"},
};

std::string Repeated(const char* fragment, size_t size)
{
    std::string text;
    while (text.size() < size)
        text += fragment;
    return text.substr(0, size);
}

std::wstring ChoiceFolder()
{
    return CaseFolder("choose16k");
}

void MakeChoiceFolder()
{
    RemoveTree(ChoiceFolder());
    MakeFolder(ChoiceFolder());
    WriteBytes(Join(ChoiceFolder(), L"settings.json"), SecretsJson());
    WriteBytes(Join(ChoiceFolder(), L"notes.md"), NotesText());
    const std::string costliest = std::string("costliest-") + kCostliest.name; // ASCII
    WriteBytes(Join(ChoiceFolder(), std::wstring(costliest.begin(), costliest.end())),
               Repeated(kCostliest.fragment, kChosenSize));
}

// In this process: microseconds per choice of each file, then per frame with
// each shown: "json text jsonFrame textFrame costliest".
int RunChoices()
{
    const std::wstring gemini = GeminiFolder();
    MakeChoiceFolder();
    if (Exists(gemini) || !::MoveFileW(ChoiceFolder().c_str(), gemini.c_str()))
        return 1;
    CreateProgramContext();
    for (int i = 0; i < 60; i++) // warm-up: the folder read, glyphs, layout
        BuildFrame();
    int rows[3] = {-1, -1, -1}; // settings.json, notes.md, the costliest
    for (int i = 0; i < FileCount(); i++)
        rows[wcscmp(FileName(i), L"settings.json") == 0 ? 0 : wcscmp(FileName(i), L"notes.md") == 0 ? 1 : 2] = i;
    double choosing[3] = {0, 0, 0}, showing[3] = {0, 0, 0};
    const int rounds = 200, shownFrames = 10;
    for (int round = 0; round < rounds + 10; round++) // the first 10 unmeasured
    {
        for (int which = 0; which < 3; which++)
        {
            AskForAction(kFileList, rows[which]);
            MSG msg; // the wake-up message it posts, with no window here
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                ;
            const double start = Now();
            BuildFrame();
            const double chosen = Now();
            for (int i = 0; i < shownFrames; i++)
                BuildFrame();
            if (round >= 10)
            {
                choosing[which] += chosen - start;
                showing[which] += (Now() - chosen) / shownFrames;
            }
            if (g_selectedFile != rows[which])
                return 1;
        }
    }
    ImGui::DestroyContext();
    ::MoveFileW(gemini.c_str(), ChoiceFolder().c_str());
    printf("%.3f %.3f %.3f %.3f %.3f\n", choosing[0] / rounds * 1e6, choosing[1] / rounds * 1e6,
           showing[0] / rounds * 1e6, showing[1] / rounds * 1e6, choosing[2] / rounds * 1e6);
    return 0;
}

// In this process: nanoseconds a byte the secret rules take on 1 MB of each
// text, and on 16 KB of it, for the text whose ratio is the worst; and the
// microseconds masking the costliest 16 KB takes (its secrets found and
// replaced, as a file's load does): "big small masking".
int RunRules()
{
    const std::string costliest = Repeated(kCostliest.fragment, kChosenSize - 1); // as many bytes as a file shows
    double masking = 1e9;
    for (int round = 0; round < 20; round++)
    {
        const double start = Now();
        for (int i = 0; i < 10; i++)
            MaskSecrets(costliest, FindSecrets(kCostliest.name, costliest));
        masking = std::min(masking, (Now() - start) / 10 * 1e6);
    }
    double worstBig = 0, worstSmall = 1;
    for (const RulesText& rules : kRulesTexts)
    {
        double perByte[2] = {0, 0};
        const size_t sizes[2] = {1 << 20, 16 * 1024};
        for (int k = 0; k < 2; k++)
        {
            const std::string text = Repeated(rules.fragment, sizes[k]);
            const int calls = k == 0 ? 3 : 100;
            size_t found = 0;
            const double start = Now();
            for (int i = 0; i < calls; i++)
                found += FindSecrets(rules.name, text).size();
            perByte[k] = (Now() - start) / calls / (double)text.size() * 1e9 + (double)(found & 0);
        }
        if (perByte[0] / perByte[1] > worstBig / worstSmall)
            worstBig = perByte[0], worstSmall = perByte[1];
    }
    printf("%.3f %.3f %.3f\n", worstBig, worstSmall, masking);
    return 0;
}

// ---------------------------------------------------------------------------
// Fallback fonts

// In this process: milliseconds of the frame that first draws Hangul (from
// the first fallback font, DirectWrite loaded then), of the frame that first
// draws emoji (another fallback font), and of that frame again:
// "first another again".
int RunFallbackFrames()
{
    CreateProgramContext();
    for (int i = 0; i < 60; i++) // warm-up: the main font's glyphs, layout
        BuildFrame("Tessmire メモ_設定.md");
    // Hangul alone: a mark such as ✓ would open the emoji font already, and
    // the emoji frame would then draw from a font used before.
    const char* korean = "완료: 모든 테스트를 통과했습니다";
    const char* emoji = "😀 🚀 👍 🔥 🎉";
    double at[4] = {Now(), 0, 0, 0};
    BuildFrame(korean);
    at[1] = Now();
    BuildFrame(emoji);
    at[2] = Now();
    BuildFrame(emoji);
    at[3] = Now();
    ImGui::DestroyContext();
    printf("%.3f %.3f %.3f\n", (at[1] - at[0]) * 1e3, (at[2] - at[1]) * 1e3, (at[3] - at[2]) * 1e3);
    return 0;
}

// A GEMINI.md as AI tools, Korean and Chinese users write it.
const char kWorldNotes[] = "# GEMINI.md\r\n"
                           "✅ 완료 — 모든 테스트를 통과했습니다 🚀\r\n"
                           "❌ 실패: ⚠️ 확인이 필요합니다 👍 😀 🔥\r\n"
                           "我们这说时：这是简体中文的说明，请用中文回答。\r\n"
                           "日本語のメモ → 次へ • 項目…\r\n";
const FolderCase kWorld = {"world", 1};

void MakeWorldFolder()
{
    RemoveTree(CaseFolder(kWorld.name));
    MakeFolder(CaseFolder(kWorld.name));
    WriteBytes(Join(CaseFolder(kWorld.name), L"GEMINI.md"), kWorldNotes);
}

// The Text pattern on a long line

// A minified settings file of the given size: all on one line.
std::string OneLine(size_t size)
{
    std::string json = "{";
    for (int i = 0; json.size() < size; i++)
        json += "\"key" + std::to_string(i) + "\":\"value " + std::to_string(i) + "\",";
    json.resize(size - 1);
    return json + "}";
}

std::wstring LineFolder()
{
    return CaseFolder("line16k");
}

// Microseconds per call.
struct TextCalls
{
    double point = -1, word = -1, rects = -1;
};

// The text box's Text pattern, as a client walks to it: the Files page is the
// root's last child, and the text box the page's.
ITextProvider* TextPatternOf(IRawElementProviderSimple* root, UiaRect& box)
{
    IRawElementProviderFragment* at = nullptr;
    root->QueryInterface(__uuidof(IRawElementProviderFragment), (void**)&at);
    for (int depth = 0; depth < 2 && at != nullptr; depth++)
    {
        IRawElementProviderFragment* child = nullptr;
        at->Navigate(NavigateDirection_LastChild, &child);
        at->Release();
        at = child;
    }
    if (at == nullptr)
        return nullptr;
    at->get_BoundingRectangle(&box);
    IRawElementProviderSimple* element = nullptr;
    at->QueryInterface(__uuidof(IRawElementProviderSimple), (void**)&element);
    at->Release();
    IUnknown* provider = nullptr;
    ITextProvider* text = nullptr;
    if (element != nullptr && element->GetPatternProvider(UIA_TextPatternId, &provider) == S_OK && provider != nullptr)
    {
        provider->QueryInterface(__uuidof(ITextProvider), (void**)&text);
        provider->Release();
    }
    if (element != nullptr)
        element->Release();
    return text;
}

TextCalls MeasureTextCalls(IRawElementProviderSimple* root)
{
    TextCalls calls;
    UiaRect box = {};
    ITextProvider* text = TextPatternOf(root, box);
    if (text == nullptr)
        return calls;
    const int count = 1000;
    // Points along the first line, as a reader that follows the mouse asks.
    double start = Now();
    for (int i = 0; i < count; i++)
    {
        ITextRangeProvider* at = nullptr;
        text->RangeFromPoint({box.left + 5.0 + (box.width - 10.0) * (i % 100) / 100.0, box.top + 10.0}, &at);
        if (at != nullptr)
            at->Release();
    }
    calls.point = (Now() - start) / count * 1e6;
    // Word by word along it, from its start again at its end.
    ITextRangeProvider* range = nullptr;
    text->get_DocumentRange(&range);
    range->MoveEndpointByRange(TextPatternRangeEndpoint_End, range, TextPatternRangeEndpoint_Start);
    start = Now();
    for (int i = 0; i < count; i++)
    {
        int moved = 0;
        range->Move(TextUnit_Word, 1, &moved);
        if (moved == 0)
            range->Move(TextUnit_Document, -1, &moved);
    }
    calls.word = (Now() - start) / count * 1e6;
    // The line's rectangles.
    range->ExpandToEnclosingUnit(TextUnit_Line);
    start = Now();
    for (int i = 0; i < count; i++)
    {
        SAFEARRAY* rects = nullptr;
        range->GetBoundingRectangles(&rects);
        if (rects != nullptr)
            ::SafeArrayDestroy(rects);
    }
    calls.rects = (Now() - start) / count * 1e6;
    range->Release();
    text->Release();
    return calls;
}

// In this process: microseconds per call on the long line, then on the short
// one: "point point word word rects rects".
int RunTextCalls()
{
    const std::wstring gemini = GeminiFolder();
    RemoveTree(LineFolder());
    MakeFolder(LineFolder());
    WriteBytes(Join(LineFolder(), L"long.json"), OneLine(16383));
    WriteBytes(Join(LineFolder(), L"short.json"), OneLine(100));
    if (Exists(gemini) || !::MoveFileW(LineFolder().c_str(), gemini.c_str()))
        return 1;
    // The window the text's places are told in.
    g_mainWindow = MakePlainWindow(L"TessmireBenchText", L"Tessmire", 1280, 800);
    CreateProgramContext();
    // A client asks for the window, as UI Automation does with WM_GETOBJECT.
    LRESULT answer = 0;
    AnswerGetObject(g_mainWindow, 0, (LPARAM)UiaRootObjectId, answer);
    for (int i = 0; i < 60; i++) // warm-up: the folder read, glyphs, layout
        BuildFrame();
    TextCalls calls[2];
    const wchar_t* names[2] = {L"long.json", L"short.json"};
    for (int which = 0; which < 2; which++)
    {
        for (int i = 0; i < FileCount(); i++)
            if (wcscmp(FileName(i), names[which]) == 0)
                AskForAction(kFileList, i);
        MSG msg; // the wake-up message it posts
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ;
        for (int i = 0; i < 10; i++)
            BuildFrame();
        IRawElementProviderSimple* root = NewUiaRoot();
        std::thread reader([&] { calls[which] = MeasureTextCalls(root); });
        reader.join();
        root->Release();
    }
    ImGui::DestroyContext();
    ::DestroyWindow(g_mainWindow);
    ::MoveFileW(gemini.c_str(), LineFolder().c_str());
    printf("%.3f %.3f %.3f %.3f %.3f %.3f\n", calls[0].point, calls[1].point, calls[0].word, calls[1].word,
           calls[0].rects, calls[1].rects);
    return 0;
}

// ---------------------------------------------------------------------------
// Start-up, memory and idling of whole programs

struct ProgramRun
{
    double startupMs = -1;      // from starting the process to its window being shown
    double residentMb = -1;     // working set 4 s after the start
    double visibleCores = -1;   // processor use while shown and left alone
    double minimisedCores = -1; // processor use while minimised
};

HWND TopLevelWindow(DWORD pid)
{
    for (HWND window : ProcessWindows(pid))
        if (::GetWindow(window, GW_OWNER) == nullptr)
            return window;
    return nullptr;
}

// Asks the program's window to close and waits for the process to end, ending
// it should it not.
void CloseProgram(PROCESS_INFORMATION& info, HWND window)
{
    if (window != nullptr)
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(info.hProcess, 10000) != WAIT_OBJECT_0)
        ::TerminateProcess(info.hProcess, 1);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
}

// Starts the program and measures it; with startUpOnly, closes it as soon as
// its window shows.
ProgramRun RunProgram(const std::wstring& exe, const std::wstring& workFolder, bool startUpOnly = false)
{
    ProgramRun run;
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    const double start = Now();
    if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, workFolder.c_str(), &startup,
                          &info))
        return run;
    HWND window = nullptr;
    while (window == nullptr && Now() - start < 30.0 && ::WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT)
    {
        window = TopLevelWindow(info.dwProcessId);
        if (window == nullptr)
            ::Sleep(1);
    }
    if (window != nullptr)
        run.startupMs = (Now() - start) * 1000.0;
    if (window != nullptr && !startUpOnly)
    {
        const double wait = 4.0 - (Now() - start);
        if (wait > 0)
            ::Sleep((DWORD)(wait * 1000.0));
        PROCESS_MEMORY_COUNTERS memory = {};
        memory.cb = sizeof(memory);
        if (::GetProcessMemoryInfo(info.hProcess, &memory, sizeof(memory)))
            run.residentMb = (double)memory.WorkingSetSize / (1024.0 * 1024.0);
        // Left alone: the mouse off the window (resting on it, it would have
        // Wine send the window mouse-tracking messages, which Windows does not).
        ::SetCursorPos(::GetSystemMetrics(SM_CXSCREEN) - 1, ::GetSystemMetrics(SM_CYSCREEN) - 1);
        ::Sleep(500);
        run.visibleCores = CoresUsed(info.dwProcessId, 3000);
        ::PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        for (int i = 0; i < 100 && !::IsIconic(window); i++)
            ::Sleep(20);
        ::Sleep(500);
        if (::IsIconic(window))
            run.minimisedCores = CoresUsed(info.dwProcessId, 3000);
    }
    CloseProgram(info, window);
    return run;
}

// The program's working set the given time after its window shows; MB.
double ResidentAfterWindow(const std::wstring& exe, const std::wstring& workFolder, double seconds)
{
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, workFolder.c_str(), &startup,
                          &info))
        return -1.0;
    HWND window = nullptr;
    for (int i = 0; i < 3000 && window == nullptr; i++, ::Sleep(10))
        window = TopLevelWindow(info.dwProcessId);
    double resident = -1.0;
    if (window != nullptr)
    {
        ::Sleep((DWORD)(seconds * 1000.0));
        PROCESS_MEMORY_COUNTERS memory = {};
        memory.cb = sizeof(memory);
        if (::GetProcessMemoryInfo(info.hProcess, &memory, sizeof(memory)))
            resident = (double)memory.WorkingSetSize / (1024.0 * 1024.0);
    }
    CloseProgram(info, window);
    return resident;
}

// ---------------------------------------------------------------------------
// A screen reader reading the file list

// Starts the program on the case's folder, waits for its list to be read and
// drawn, and hands its window to read; what that returns (-1 when the program
// could not be started).
double ReadFromProgram(const std::wstring& tessmire, const FolderCase& c, const std::wstring& work,
                       const std::function<double(HWND)>& read)
{
    const std::wstring gemini = GeminiFolder();
    const std::wstring folder = CaseFolder(c.name);
    if (!::MoveFileW(folder.c_str(), gemini.c_str()))
        return -1.0;
    double result = -1.0;
    std::wstring command = L"\"" + tessmire + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, work.c_str(), &startup, &info))
    {
        HWND window = nullptr;
        for (int i = 0; i < 3000 && window == nullptr; i++, ::Sleep(10))
            window = TopLevelWindow(info.dwProcessId);
        ::Sleep(1500); // the list read and drawn
        if (window != nullptr)
            result = read(window);
        CloseProgram(info, window);
    }
    ::MoveFileW(gemini.c_str(), folder.c_str());
    return result;
}

// The program's working set 4 s after its window shows, GEMINI.md of emoji,
// Korean and Chinese chosen 1.5 s after, with the keys a user chooses it with
// (Tab to the list, Space); MB. Not through a screen reader: answering one
// loads Active Accessibility and COM into the program, which the example never
// loads. It is asked only once the working set is read, whether the file was
// chosen.
double ResidentAfterShowingWorld(const std::wstring& tessmire, const std::wstring& work)
{
    return ReadFromProgram(tessmire, kWorld, work, [](HWND window) {
        const double start = Now();
        if (!BringToFront(window))
            return -1.0;
        PressKey(VK_TAB);
        PressKey(VK_SPACE);
        const double wait = 2.5 - (Now() - start);
        if (wait > 0)
            ::Sleep((DWORD)(wait * 1000.0));
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
        PROCESS_MEMORY_COUNTERS memory = {};
        memory.cb = sizeof(memory);
        const bool read = process != nullptr && ::GetProcessMemoryInfo(process, &memory, sizeof(memory));
        if (process != nullptr)
            ::CloseHandle(process);
        const std::vector<AccElement> top = ClientOf(window).Children();
        const AccElement row = top.size() == 3 ? top[2].Find(L"GEMINI.md", ROLE_SYSTEM_LISTITEM) : AccElement();
        const bool chosen = row && row.State() >= 0 && (row.State() & STATE_SYSTEM_SELECTED) != 0;
        return read && chosen ? (double)memory.WorkingSetSize / (1024.0 * 1024.0) : -1.0;
    });
}

// Reads list items from this process through Active Accessibility, as a
// screen reader does: name, role and state of 200 items spread over the list.
// Microseconds per item.
double ItemReadMicroseconds(const std::wstring& tessmire, const FolderCase& c, const std::wstring& work)
{
    return ReadFromProgram(tessmire, c, work, [&c](HWND window) {
        AccElement list;
        const std::vector<AccElement> top = ClientOf(window).Children();
        if (top.size() == 3 && !top[2].Children().empty())
            list = top[2].Children()[0];
        long count = 0;
        if (!list || list.Object()->get_accChildCount(&count) != S_OK || count != c.files)
            return -1.0;
        const int reads = 200;
        const double start = Now();
        for (int i = 0; i < reads; i++)
        {
            VARIANT id;
            id.vt = VT_I4;
            id.lVal = 1 + (long)((long long)i * count / reads);
            BSTR name = nullptr;
            VARIANT role, state;
            list.Object()->get_accName(id, &name);
            list.Object()->get_accRole(id, &role);
            list.Object()->get_accState(id, &state);
            ::SysFreeString(name);
        }
        return (Now() - start) / reads * 1e6;
    });
}

// Reads list items from this process through UI Automation, as Narrator does:
// each item's name and PositionInSet, for the first 10 items and the last 10,
// each read thirty times. Microseconds per item read. The client holds the
// same number of items (20) for both lists, so that only the list's length
// differs between the two (holding 200 against 40, the longer list's reads
// came out slower in nearly every round). The items are found
// first, going from one to the next (that step costs tens of milliseconds
// under Wine 8, whatever the list, and is printed on its own).
double UiaItemReadMicroseconds(const std::wstring& tessmire, const FolderCase& c, const std::wstring& work)
{
    return ReadFromProgram(tessmire, c, work, [&c](HWND window) {
        UiaElement list;
        const std::vector<UiaElement> top = UiaOfWindow(window).Children();
        if (top.size() == 3)
            list = top[2].Navigate(NavigateDirection_FirstChild);
        if (!list || list.Navigate(NavigateDirection_LastChild).Number(UIA_PositionInSetPropertyId) != c.files)
            return -1.0;
        std::vector<UiaElement> items;
        const double found = Now();
        for (NavigateDirection from : {NavigateDirection_FirstChild, NavigateDirection_LastChild})
        {
            const NavigateDirection step = from == NavigateDirection_FirstChild ? NavigateDirection_NextSibling
                                                                                : NavigateDirection_PreviousSibling;
            UiaElement item = list.Navigate(from);
            for (int i = 0; i < 10 && item; i++)
            {
                UiaElement next = item.Navigate(step);
                items.push_back(std::move(item));
                item = std::move(next);
            }
        }
        fprintf(stderr, "bench: UI Automation client, %d files: %.1f ms per step to the next item\n", c.files,
                (Now() - found) / (double)items.size() * 1e3);
        const double start = Now();
        for (int round = 0; round < 30; round++)
            for (const UiaElement& item : items)
            {
                const std::wstring name = item.Name();
                const int position = item.Number(UIA_PositionInSetPropertyId);
                (void)name;
                (void)position;
            }
        return (Now() - start) / (30.0 * (double)items.size()) * 1e6;
    });
}

// ---------------------------------------------------------------------------
// The table

struct Row
{
    std::string figure;
    std::vector<double> ratios, ours, reference;
    const char* unit;
    std::string goal;
};

const size_t kWidths[] = {56, 7, 24, 16};

// One row of a Markdown table, its cells padded by characters, not bytes.
void PrintCells(std::vector<std::string> cells)
{
    std::string line = "|";
    for (size_t i = 0; i < cells.size(); i++)
    {
        size_t shown = 0;
        for (unsigned char c : cells[i])
            shown += (c & 0xC0) != 0x80; // not a UTF-8 continuation byte
        line += " " + cells[i] + std::string(shown < kWidths[i] ? kWidths[i] - shown : 0, ' ') + " |";
    }
    printf("%s\n", line.c_str());
}

void PrintRow(const Row& row)
{
    char ratio[32], measured[96];
    snprintf(ratio, sizeof(ratio), "%.3g×", Median(row.ratios));
    snprintf(measured, sizeof(measured), "%.3g %s ÷ %.3g %s", Median(row.ours), row.unit, Median(row.reference),
             row.unit);
    PrintCells({row.figure, ratio, measured, row.goal});
}

int RunAll(const std::wstring& tessmire, const std::wstring& example)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (Exists(GeminiFolder()))
    {
        fprintf(stderr, "bench: %s exists; run the bench in a prefix of its own\n",
                WideToUtf8Text(GeminiFolder()).c_str());
        return 1;
    }
    fprintf(stderr, "bench: preparing the folders\n");
    MakeCaseFolders();

    // Frame build: each round runs every case once, in turn.
    Row bigList{"frame build, Files tab: 10,000 files ÷ 20 files", {}, {}, {}, "µs", "≤ 2×"};
    Row midList{"frame build, Files tab: 1,000 files ÷ 20 files", {}, {}, {}, "µs", ""};
    Row missing{"frame build: .gemini missing ÷ a real folder of 5 files", {}, {}, {}, "µs", "≤ 2×"};
    Row empty{"frame build: .gemini empty ÷ a real folder of 5 files", {}, {}, {}, "µs", "≤ 2×"};
    Row choosing{"choosing a file: 16 KB JSON with secrets ÷ 16 KB text", {}, {}, {}, "µs", "≤ 2×"};
    Row masking{"masking the costliest 16 KB for the secret rules ÷ choosing 16 KB text", {}, {}, {}, "µs", "≤ 2×"};
    Row costliest{"choosing that costliest 16 KB ÷ choosing 16 KB text", {}, {}, {}, "µs", ""};
    Row rulesLinear{"secret rules, a byte of 1 MB ÷ of 16 KB, the worst text", {}, {}, {}, "ns", "≤ 2× (linear)"};
    Row shown{"frame build: that JSON shown masked ÷ that text shown", {}, {}, {}, "µs", "≤ 2×"};
    Row firstFallback{"first frame with a fallback font (DirectWrite loaded) ÷ again", {}, {}, {}, "ms", ""};
    Row newFallback{"first frame with another fallback font ÷ that frame again", {}, {}, {}, "ms", ""};
    Row textPoint{"Text pattern, RangeFromPoint: 16 KB line ÷ 100 bytes", {}, {}, {}, "µs", "≤ 1 ms a call"};
    Row textWord{"Text pattern, Move by word: 16 KB line ÷ 100 bytes", {}, {}, {}, "µs", "≤ 1 ms a call"};
    Row textRects{"Text pattern, a line's rectangles: 16 KB ÷ 100 bytes", {}, {}, {}, "µs", "≤ 1 ms a call"};
    for (const FolderCase& c : kCases) // warm-up
        FramesInChild(c.name);
    for (int round = 0; round < kFrameRounds; round++)
    {
        fprintf(stderr, "bench: frame build, round %d of %d:", round + 1, kFrameRounds);
        double perFrame[std::size(kCases)];
        for (size_t i = 0; i < std::size(kCases); i++)
        {
            perFrame[i] = FramesInChild(kCases[i].name);
            fprintf(stderr, " %s %.2f µs", kCases[i].name, perFrame[i]);
        }
        fprintf(stderr, "\n");
        auto add = [](Row& row, double ours, double reference) {
            row.ours.push_back(ours);
            row.reference.push_back(reference);
            row.ratios.push_back(ours / reference);
        };
        add(missing, perFrame[0], perFrame[2]);
        add(empty, perFrame[1], perFrame[2]);
        add(midList, perFrame[4], perFrame[3]);
        add(bigList, perFrame[5], perFrame[3]);
        double json = -1, text = -1, jsonFrame = -1, textFrame = -1, costly = -1;
        sscanf(ChildOutput(L"--choose").c_str(), "%lf %lf %lf %lf %lf", &json, &text, &jsonFrame, &textFrame, &costly);
        fprintf(stderr,
                "bench: choosing, round %d of %d: JSON %.1f µs ÷ text %.1f µs; shown %.2f µs ÷ %.2f µs; the costliest "
                "%.1f µs\n",
                round + 1, kFrameRounds, json, text, jsonFrame, textFrame, costly);
        add(choosing, json, text);
        add(shown, jsonFrame, textFrame);
        add(costliest, costly, text);
        double big = -1, small = -1, masked = -1;
        sscanf(ChildOutput(L"--rules").c_str(), "%lf %lf %lf", &big, &small, &masked);
        fprintf(stderr,
                "bench: secret rules, round %d of %d: %.2f ns a byte of 1 MB ÷ %.2f ns a byte of 16 KB; masking the "
                "costliest 16 KB %.1f µs\n",
                round + 1, kFrameRounds, big, small, masked);
        add(rulesLinear, big, small);
        add(masking, masked, text);
        double first = -1, another = -1, again = -1;
        sscanf(ChildOutput(L"--fallback").c_str(), "%lf %lf %lf", &first, &another, &again);
        fprintf(stderr, "bench: fallback fonts, round %d of %d: first %.2f ms, another %.2f ms, again %.3f ms\n",
                round + 1, kFrameRounds, first, another, again);
        add(firstFallback, first, again);
        add(newFallback, another, again);
        double calls[6] = {-1, -1, -1, -1, -1, -1};
        sscanf(ChildOutput(L"--text").c_str(), "%lf %lf %lf %lf %lf %lf", &calls[0], &calls[1], &calls[2], &calls[3],
               &calls[4], &calls[5]);
        fprintf(stderr,
                "bench: Text pattern, round %d of %d: RangeFromPoint %.1f µs ÷ %.1f µs, Move by word %.1f µs ÷ "
                "%.1f µs, a line's rectangles %.1f µs ÷ %.1f µs\n",
                round + 1, kFrameRounds, calls[0], calls[1], calls[2], calls[3], calls[4], calls[5]);
        add(textPoint, calls[0], calls[1]);
        add(textWord, calls[2], calls[3]);
        add(textRects, calls[4], calls[5]);
    }

    // Whole programs, alternated, after one unmeasured start of each.
    const std::wstring work = UniqueTempFolder(L"bench-run");
    Row memory{"resident memory 4 s after start ÷ the example's", {}, {}, {}, "MB", "≤ 1×"};
    Row memoryWorld{
        "memory 4 s after the window, emoji, Korean, Chinese shown ÷ example's", {}, {}, {}, "MB", "≤ 1.03×"};
    Row startup{"start-up to a shown window ÷ the example's", {}, {}, {}, "ms", "≤ 1.10×"};
    Row visible{"CPU, shown and left alone, ÷ the example's", {}, {}, {}, "%", "≤ 1% of a core"};
    Row minimised{"CPU, minimised, ÷ the example's", {}, {}, {}, "%", "≤ 0.5% of a core"};
    RunProgram(tessmire, work);
    RunProgram(example, work);
    for (int round = 0; round < kProgramRounds; round++)
    {
        // Which goes first changes every round, so neither always follows the other.
        ProgramRun ours, theirs;
        if (round % 2 == 0)
        {
            ours = RunProgram(tessmire, work);
            theirs = RunProgram(example, work);
        }
        else
        {
            theirs = RunProgram(example, work);
            ours = RunProgram(tessmire, work);
        }
        fprintf(stderr,
                "bench: whole programs, round %d of %d: start-up %.0f ms ÷ %.0f ms, memory %.1f MB ÷ %.1f MB, "
                "CPU shown %.2f%% ÷ %.2f%%, minimised %.2f%% ÷ %.2f%% of a core\n",
                round + 1, kProgramRounds, ours.startupMs, theirs.startupMs, ours.residentMb, theirs.residentMb,
                ours.visibleCores * 100.0, theirs.visibleCores * 100.0, ours.minimisedCores * 100.0,
                theirs.minimisedCores * 100.0);
        memory.ours.push_back(ours.residentMb);
        memory.reference.push_back(theirs.residentMb);
        memory.ratios.push_back(ours.residentMb / theirs.residentMb);
        startup.ours.push_back(ours.startupMs);
        startup.reference.push_back(theirs.startupMs);
        startup.ratios.push_back(ours.startupMs / theirs.startupMs);
        for (auto [row, mine, reference] : {std::make_tuple(&visible, ours.visibleCores, theirs.visibleCores),
                                            std::make_tuple(&minimised, ours.minimisedCores, theirs.minimisedCores)})
        {
            row->ours.push_back(mine * 100.0);
            row->reference.push_back(reference * 100.0);
            row->ratios.push_back(mine / reference);
        }
    }
    // Start-up varies from run to run by more than the goal's margin: more
    // starts of each, alternated, closed as soon as the window shows.
    for (int round = 0; round < kStartUpRounds; round++)
    {
        const bool oursFirst = round % 2 == 0;
        const double first = RunProgram(oursFirst ? tessmire : example, work, true).startupMs;
        const double second = RunProgram(oursFirst ? example : tessmire, work, true).startupMs;
        startup.ours.push_back(oursFirst ? first : second);
        startup.reference.push_back(oursFirst ? second : first);
        startup.ratios.push_back(startup.ours.back() / startup.reference.back());
    }

    // A screen reader reading items of the list: as fast for 10,000 files as for 20.
    Row reading{"screen reader, per list item read: 10,000 files ÷ 20 files", {}, {}, {}, "µs", "≤ 1.2×"};
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The memory with a file of emoji, Korean and Chinese shown, against the
    // example's, each 4 s after the window shows (on a busy machine a program
    // may still be starting 4 s after its process did).
    MakeWorldFolder();
    for (int round = 0; round < kProgramRounds; round++)
    {
        const double world = ResidentAfterShowingWorld(tessmire, work);
        const double theirs = ResidentAfterWindow(example, work, 4.0);
        fprintf(stderr, "bench: memory with emoji, Korean and Chinese shown, round %d of %d: %.1f MB ÷ %.1f MB\n",
                round + 1, kProgramRounds, world, theirs);
        memoryWorld.ours.push_back(world);
        memoryWorld.reference.push_back(theirs);
        memoryWorld.ratios.push_back(world / theirs);
    }
    for (int round = 0; round < kProgramRounds; round++)
    {
        const double few = ItemReadMicroseconds(tessmire, kCases[3], work);
        const double many = ItemReadMicroseconds(tessmire, kCases[5], work);
        fprintf(stderr, "bench: screen reader, round %d of %d: %.1f µs ÷ %.1f µs per item\n", round + 1, kProgramRounds,
                many, few);
        reading.ours.push_back(many);
        reading.reference.push_back(few);
        reading.ratios.push_back(many / few);
    }
    ::CoUninitialize();

    // A UI Automation client reading items of the list: the same.
    Row uiaReading{"UI Automation client, per list item read: 10,000 ÷ 20 files", {}, {}, {}, "µs", "≤ 1.2×"};
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (int round = 0; round < kProgramRounds; round++)
    {
        const double few = UiaItemReadMicroseconds(tessmire, kCases[3], work);
        const double many = UiaItemReadMicroseconds(tessmire, kCases[5], work);
        fprintf(stderr, "bench: UI Automation client, round %d of %d: %.1f µs ÷ %.1f µs per item\n", round + 1,
                kProgramRounds, many, few);
        uiaReading.ours.push_back(many);
        uiaReading.reference.push_back(few);
        uiaReading.ratios.push_back(many / few);
    }
    ::CoUninitialize();
    RemoveTree(work);

    printf("\nMedians of %d rounds (frame build: %d runs of %d frames each; start-up: %d starts); the reference is\n"
           "Dear ImGui's own Win32/DirectX 11 example, built from the same source and loading the same font file.\n\n",
           kProgramRounds, kFrameRounds, kFrames, kProgramRounds + kStartUpRounds);
    PrintCells({"figure", "ratio", "measured", "goal"});
    PrintCells({std::string(kWidths[0], '-'), std::string(kWidths[1], '-'), std::string(kWidths[2], '-'),
                std::string(kWidths[3], '-')});
    for (const Row* row : {&bigList,   &midList,     &missing,   &empty,    &choosing,  &shown,         &masking,
                           &costliest, &rulesLinear, &textPoint, &textWord, &textRects, &firstFallback, &newFallback,
                           &memory,    &memoryWorld, &startup,   &visible,  &minimised, &reading,       &uiaReading})
        PrintRow(*row);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && wcscmp(argv[1], L"--frames") == 0)
        return RunFrames(WideToUtf8Text(argv[2]).c_str());
    if (argc == 2 && wcscmp(argv[1], L"--choose") == 0)
        return RunChoices();
    if (argc == 2 && wcscmp(argv[1], L"--fallback") == 0)
        return RunFallbackFrames();
    if (argc == 2 && wcscmp(argv[1], L"--text") == 0)
        return RunTextCalls();
    if (argc == 2 && wcscmp(argv[1], L"--rules") == 0)
        return RunRules();
    if (argc == 3)
        return RunAll(argv[1], argv[2]);
    fprintf(stderr, "usage: tessmire_bench.exe TESSMIRE.EXE EXAMPLE.EXE\n");
    return 2;
}
