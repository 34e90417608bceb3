// Which font the window gets from the fonts Windows has, and where each
// character it draws comes from: the real loader in this test's own Dear ImGui
// context, over the test prefix's real fonts folder, which holds stand-ins for
// Windows' fonts under their file and family names (scripts/make-test-fonts.py:
// a Meiryo without Hangul, simplified Chinese or emoji; Segoe UI Emoji; Malgun
// Gothic; Microsoft YaHei; Nirmala UI). Glyphs are made as the window makes
// them and read back from the atlas's pixels; nothing is shown.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/font.h"
#include "imgui_internal.h"
#include "support/file_hold.h"
#include "support/files.h"
#include "support/headless.h"
#include "support/import_patch.h"

#include <dwrite_2.h>
#include <psapi.h>
#include <shlobj.h>

HWND g_mainWindow = nullptr; // the workspace it links with opens no dialogs here

// The slot MinGW-w64's delay-import library keeps for the program's call.
extern "C" void* __imp_DWriteCreateFactory;

using namespace testing_support;

namespace
{

const ImWchar kHiraganaA = 0x3042; // あ

// ---------------------------------------------------------------------------
// The main font

struct LoadedFont
{
    std::string name; // the file the font came from, as the library names it
    bool hasJapanese = false;
};

// The program's font as it loads it, after one frame of a headless context.
LoadedFont LoadAndLookUp()
{
    CreateHeadlessContext(ImVec2(800, 600), nullptr);
    LoadMainFont(ImGui::GetIO());
    ImGui::NewFrame();
    ImGui::Render();
    LoadedFont loaded;
    ImFont* font = ImGui::GetFont();
    loaded.name = font->Sources.empty() ? "" : font->Sources[0]->Name;
    loaded.hasJapanese = font->IsGlyphInFont(kHiraganaA);
    ImGui::DestroyContext();
    return loaded;
}

// What the fonts folder holds for a case: Meiryo, Yu Gothic, both or neither.
// The test prefix's meiryo.ttc (a Japanese collection) stands in for either.
struct FontsCase
{
    const char* name;
    const char* meiryo; // "font", "garbage" or nullptr for none
    bool yuGothic;
    const char* expectedFile; // nullptr: the library's built-in font
};

void PrintTo(const FontsCase& c, std::ostream* out)
{
    *out << c.name;
}

class FontTest : public ::testing::TestWithParam<FontsCase>
{
};

// With neither, the built-in font is the window's font, and Japanese comes
// from the fonts Windows falls back to, as every character the font lacks.
TEST_P(FontTest, TakesMeiryoThenYuGothicThenTheBuiltInFont)
{
    const FontsCase c = GetParam();
    SetAsideFile meiryo(Join(FontsFolder(), L"meiryo.ttc"));
    SetAsideFile yuGothic(Join(FontsFolder(), L"YuGothM.ttc"));
    ASSERT_TRUE(meiryo.Ready() && yuGothic.Ready());
    const std::wstring japanese = meiryo.Aside();
    ASSERT_FALSE(japanese.empty()) << "the test prefix has no Japanese font standing in for Meiryo";
    const std::string meiryoHolds = c.meiryo != nullptr ? c.meiryo : "";
    if (meiryoHolds == "font")
    {
        ASSERT_TRUE(::CopyFileW(japanese.c_str(), meiryo.Path().c_str(), FALSE));
    }
    if (meiryoHolds == "garbage")
    {
        ASSERT_TRUE(WriteBytes(meiryo.Path(), std::string(4096, '\x5a')));
    }
    if (c.yuGothic)
    {
        ASSERT_TRUE(::CopyFileW(japanese.c_str(), yuGothic.Path().c_str(), FALSE));
    }

    const LoadedFont loaded = LoadAndLookUp();
    if (c.expectedFile != nullptr)
        EXPECT_EQ(loaded.name, c.expectedFile);
    else
        EXPECT_EQ(loaded.name.find(".ttc"), std::string::npos) << loaded.name;
    EXPECT_TRUE(loaded.hasJapanese) << "no glyph for あ in " << loaded.name;
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontTest,
                         ::testing::Values(FontsCase{"OnlyMeiryo", "font", false, "meiryo.ttc"},
                                           FontsCase{"Both", "font", true, "meiryo.ttc"},
                                           FontsCase{"OnlyYuGothic", nullptr, true, "YuGothM.ttc"},
                                           FontsCase{"MeiryoDamaged", "garbage", true, "YuGothM.ttc"},
                                           FontsCase{"Neither", nullptr, false, nullptr}),
                         [](const ::testing::TestParamInfo<FontsCase>& row) { return std::string(row.param.name); });

// Windows installed on another drive: its fonts folder is where the system says,
// not C:\Windows\Fonts. The system is made to name another folder, which holds
// only Yu Gothic, while C:\Windows\Fonts still holds Meiryo.
std::wstring g_otherFonts;
typedef HRESULT(WINAPI* FolderPathFn)(HWND, int, HANDLE, DWORD, LPWSTR);
FolderPathFn g_realFolderPath = nullptr;

HRESULT WINAPI FontsElsewhere(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path)
{
    if ((folder & 0xff) != CSIDL_FONTS)
        return g_realFolderPath(owner, folder, token, flags, path);
    wcscpy_s(path, MAX_PATH, g_otherFonts.c_str());
    return S_OK;
}

TEST(FontFolderTest, TheFontsFolderIsTheOneTheSystemNames)
{
    const std::wstring meiryo = Join(FontsFolder(), L"meiryo.ttc");
    ASSERT_TRUE(Exists(meiryo)) << "the test prefix has no Japanese font standing in for Meiryo";
    g_otherFonts = UniqueTempFolder(L"fonts");
    ASSERT_TRUE(::CopyFileW(meiryo.c_str(), Join(g_otherFonts, L"YuGothM.ttc").c_str(), FALSE));

    LoadedFont loaded;
    {
        PatchedImport folderPath("shell32.dll", "SHGetFolderPathW", (const void*)FontsElsewhere);
        ASSERT_TRUE(folderPath.Active());
        g_realFolderPath = folderPath.Original<FolderPathFn>();
        loaded = LoadAndLookUp();
    }
    RemoveTree(g_otherFonts);
    EXPECT_EQ(loaded.name, "YuGothM.ttc") << "the font did not come from the folder the system named";
    EXPECT_TRUE(loaded.hasJapanese);
}

// ---------------------------------------------------------------------------
// Characters the main font lacks

// Which of the prefix's fonts have a character (scripts/make-test-fonts.py).
enum Holder : unsigned
{
    kMeiryo = 1,      // meiryo.ttc
    kEmoji = 2,       // seguiemj.ttf
    kMalgun = 4,      // malgun.ttf
    kYaHei = 8,       // msyh.ttc
    kNirmala = 16,    // Nirmala.ttf
    kWineAnswers = 32 // Wine's DirectWrite answers the host's Noto CJK for it
};

struct Character
{
    const char* utf8;
    unsigned holders;
    const wchar_t* windowsFile; // the file Windows draws it from in the prefix
};

// What AI tools and Korean and Chinese users write: marks, emoji, Hangul,
// simplified forms that no Japanese font has, Greek and Cyrillic, Devanagari.
const Character kCharacters[] = {
    {"✅", kEmoji, L"seguiemj.ttf"},
    {"❌", kEmoji, L"seguiemj.ttf"},
    {"⚠", kEmoji | kMalgun | kYaHei, L"seguiemj.ttf"},
    {"→", kMeiryo | kEmoji | kMalgun | kYaHei, L"meiryo.ttc"},
    {"•", kEmoji | kMalgun | kYaHei | kNirmala, L"seguiemj.ttf"},
    {"…", kMeiryo | kEmoji | kMalgun | kYaHei | kNirmala, L"meiryo.ttc"},
    {"—", kEmoji | kMalgun | kYaHei | kNirmala, L"seguiemj.ttf"},
    {"┌", kMeiryo | kEmoji | kMalgun | kYaHei, L"meiryo.ttc"},
    {"😀", kEmoji, L"seguiemj.ttf"},
    {"🚀", kEmoji, L"seguiemj.ttf"},
    {"👍", kEmoji, L"seguiemj.ttf"},
    {"안", kMalgun | kYaHei | kWineAnswers, L"malgun.ttf"},
    {"녕", kMalgun | kYaHei | kWineAnswers, L"malgun.ttf"},
    {"∑", kMeiryo | kEmoji | kMalgun | kYaHei | kNirmala, L"meiryo.ttc"},
    {"½", kMeiryo | kEmoji | kMalgun | kYaHei | kNirmala, L"meiryo.ttc"},
    {"Ω", kMeiryo | kEmoji | kMalgun | kYaHei, L"meiryo.ttc"},
    {"Ж", kMeiryo | kEmoji | kMalgun | kYaHei, L"meiryo.ttc"},
    {"们", kMalgun | kYaHei | kWineAnswers, L"msyh.ttc"},
    {"这", kMalgun | kYaHei | kWineAnswers, L"msyh.ttc"},
    {"说", kMalgun | kYaHei | kWineAnswers, L"msyh.ttc"},
    {"时", kMalgun | kYaHei | kWineAnswers, L"msyh.ttc"},
    {"क", kNirmala, L"Nirmala.ttf"},
    {"あ", kMeiryo | kMalgun | kYaHei | kWineAnswers, L"meiryo.ttc"},
};
const ImWchar kInNoFont = 0x10FFFD; // a private-use character no font has

ImWchar CodepointOf(const char* utf8)
{
    unsigned int c = 0;
    ImTextCharFromUtf8(&c, utf8, nullptr);
    return (ImWchar)c;
}

// A glyph as the atlas holds it: its coverage, row by row.
struct Pixels
{
    int width = 0, height = 0;
    std::vector<unsigned char> alpha;
    bool operator==(const Pixels& other) const
    {
        return width == other.width && height == other.height && alpha == other.alpha;
    }
};

Pixels PixelsOf(ImFontAtlas* atlas, const ImFontGlyph* glyph)
{
    Pixels pixels;
    if (!glyph->Visible)
        return pixels;
    const ImTextureRect* rect = ImFontAtlasPackGetRect(atlas, glyph->PackId);
    ImTextureData* texture = atlas->TexData;
    pixels.width = rect->w;
    pixels.height = rect->h;
    for (int y = 0; y < rect->h; y++)
        for (int x = 0; x < rect->w; x++)
        {
            const unsigned char* at = (const unsigned char*)texture->GetPixelsAt(rect->x + x, rect->y + y);
            pixels.alpha.push_back(texture->Format == ImTextureFormat_RGBA32 ? at[3] : at[0]);
        }
    return pixels;
}

// What the window draws for c at 16 pixels: from a font that has it (found),
// or the library's fallback glyph.
struct Drawn
{
    bool found = false;
    Pixels pixels;
};

Drawn DrawnAt16(ImWchar c)
{
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    ImFontBaked* baked = font->GetFontBaked(16.0f);
    Drawn drawn;
    const ImFontGlyph* glyph = baked->FindGlyphNoFallback(c);
    drawn.found = glyph != nullptr;
    drawn.pixels = PixelsOf(font->ContainerAtlas, glyph != nullptr ? glyph : baked->FindGlyph(c));
    return drawn;
}

// The glyph for c from the file alone, loaded by the library in a context of
// its own at 16 pixels, as the window loads its fonts.
Pixels FromFileAlone(const std::wstring& path, ImWchar c)
{
    ImGuiContext* mine = ImGui::GetCurrentContext();
    ImGuiContext* own = ImGui::CreateContext();
    ImFont* font = ImGui::GetIO().Fonts->AddFontFromFileTTF(WideToUtf8Text(path).c_str(), 16.0f);
    Pixels pixels;
    if (font != nullptr)
        if (const ImFontGlyph* glyph = font->GetFontBaked(16.0f)->FindGlyphNoFallback(c))
            pixels = PixelsOf(font->ContainerAtlas, glyph);
    ImGui::DestroyContext(own);
    ImGui::SetCurrentContext(mine);
    return pixels;
}

// The program's font in a headless context, with a frame drawing text begun.
class ProgramFont
{
  public:
    ProgramFont()
    {
        CreateHeadlessContext(ImVec2(800, 600), nullptr);
        LoadMainFont(ImGui::GetIO());
        ImGui::NewFrame();
    }
    ~ProgramFont()
    {
        ImGui::Render();
        ImGui::DestroyContext();
    }
    ProgramFont(const ProgramFont&) = delete;
    ProgramFont& operator=(const ProgramFont&) = delete;
};

// DirectWrite answering as Windows does. Wine 8's system font fallback maps
// Hangul and Han characters to the host's Noto CJK and nothing else; Windows'
// maps symbols and emoji to Segoe UI Symbol and Segoe UI Emoji, Hangul to
// Malgun Gothic, Han (for a Japanese user) to Yu Gothic UI, then Microsoft
// YaHei, and Devanagari to Nirmala UI. A fallback with Windows' mappings (or
// a case's own), made by DirectWrite's own builder (so DirectWrite still finds
// the prefix's fonts by their family names), is what the factory hands out
// while a WindowsFontFallback lives.
IDWriteFontFallback* g_windowsFallback = nullptr;

HRESULT WINAPI WindowsSystemFontFallback(IDWriteFactory2*, IDWriteFontFallback** fallback)
{
    g_windowsFallback->AddRef();
    *fallback = g_windowsFallback;
    return S_OK;
}

// Characters of the ranges are mapped to the first of the families that has them.
struct FallbackMapping
{
    std::vector<DWRITE_UNICODE_RANGE> ranges;
    std::vector<const WCHAR*> families;
};

const std::vector<FallbackMapping> kWindowsMappings = {
    {{{0x2000, 0x2BFF}}, {L"Segoe UI Symbol", L"Segoe UI Emoji"}},
    {{{0x1F000, 0x1FAFF}}, {L"Segoe UI Emoji"}},
    {{{0x1100, 0x11FF}, {0x3130, 0x318F}, {0xAC00, 0xD7AF}}, {L"Malgun Gothic"}},
    {{{0x3400, 0x9FFF}, {0x20000, 0x2FFFF}}, {L"Yu Gothic UI", L"Microsoft YaHei UI", L"Microsoft YaHei"}},
    {{{0x0900, 0x097F}}, {L"Nirmala UI"}},
};

class WindowsFontFallback
{
  public:
    explicit WindowsFontFallback(const std::vector<FallbackMapping>& mappings = kWindowsMappings)
    {
        if (FAILED(::DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory2),
                                         reinterpret_cast<IUnknown**>(&factory_))))
            return;
        IDWriteFontFallbackBuilder* builder = nullptr;
        if (FAILED(factory_->CreateFontFallbackBuilder(&builder)))
            return;
        bool made = true;
        for (const FallbackMapping& mapping : mappings)
        {
            std::vector<const WCHAR*> families = mapping.families;
            made = made &&
                   SUCCEEDED(builder->AddMapping(mapping.ranges.data(), (UINT32)mapping.ranges.size(), families.data(),
                                                 (UINT32)families.size(), nullptr, nullptr, nullptr, 1.0f));
        }
        made = made && SUCCEEDED(builder->CreateFontFallback(&g_windowsFallback));
        builder->Release();
        if (!made)
            return;
        // GetSystemFontFallback is the 27th method of IDWriteFactory2: after
        // IUnknown's 3, IDWriteFactory's 21 and IDWriteFactory1's 2.
        void** methods = *reinterpret_cast<void***>(factory_);
        patch_.reset(new PatchedImport(&methods[26], (const void*)WindowsSystemFontFallback));
    }
    ~WindowsFontFallback()
    {
        patch_.reset();
        if (g_windowsFallback != nullptr)
            g_windowsFallback->Release();
        g_windowsFallback = nullptr;
        if (factory_ != nullptr)
            factory_->Release();
    }
    WindowsFontFallback(const WindowsFontFallback&) = delete;
    WindowsFontFallback& operator=(const WindowsFontFallback&) = delete;
    bool Active() const { return patch_ != nullptr; }

  private:
    IDWriteFactory2* factory_ = nullptr;
    std::unique_ptr<PatchedImport> patch_;
};

// DirectWrite not to be had: DWriteCreateFactory fails.
HRESULT WINAPI NoFactory(DWRITE_FACTORY_TYPE, REFIID, IUnknown** factory)
{
    *factory = nullptr;
    return E_NOINTERFACE;
}

enum class Answers
{
    Wine,    // what Wine's DirectWrite really answers in the prefix
    Windows, // what Windows' answers, made to happen
    None     // no DirectWrite: the linked fonts and Windows' fallback fonts alone
};

const char* const kAnswerNames[] = {"WineDirectWrite", "WindowsDirectWrite", "NoDirectWrite"};

class FallbackTest : public ::testing::TestWithParam<Answers>
{
};

// Every character of the table is drawn from a font that has it, not as the
// fallback glyph; with Windows' answers, from the very file Windows names. A
// character no font has still shows the fallback glyph.
TEST_P(FallbackTest, EveryCharacterIsDrawnFromAFontThatHasIt)
{
    std::unique_ptr<WindowsFontFallback> windows;
    std::unique_ptr<PatchedImport> noFactory;
    if (GetParam() == Answers::Windows)
    {
        windows.reset(new WindowsFontFallback);
        ASSERT_TRUE(windows->Active()) << "DirectWrite's fallback builder could not be had";
    }
    if (GetParam() == Answers::None)
        noFactory.reset(new PatchedImport(&__imp_DWriteCreateFactory, (const void*)NoFactory));

    ProgramFont font;
    const Drawn fallback = DrawnAt16(kInNoFont);
    EXPECT_FALSE(fallback.found) << "a font has U+10FFFD";
    EXPECT_EQ(fallback.pixels, DrawnAt16('?').pixels) << "the fallback glyph is not the library's '?'";
    // What the library makes of every character beyond U+FFFF when built with 16-bit characters.
    const Drawn replacement = DrawnAt16(0xFFFD);
    for (const Character& c : kCharacters)
    {
        SCOPED_TRACE(c.utf8);
        const Drawn drawn = DrawnAt16(CodepointOf(c.utf8));
        EXPECT_TRUE(drawn.found) << "drawn as the fallback glyph";
        EXPECT_FALSE(drawn.pixels == fallback.pixels) << "drawn with the fallback glyph's pixels";
        EXPECT_FALSE(drawn.pixels == replacement.pixels) << "drawn as U+FFFD";
        EXPECT_FALSE(drawn.pixels.alpha.empty()) << "drawn as nothing";
        if (GetParam() == Answers::Windows)
        {
            EXPECT_TRUE(drawn.pixels == FromFileAlone(Join(FontsFolder(), c.windowsFile), CodepointOf(c.utf8)))
                << "not drawn from " << WideToUtf8Text(c.windowsFile);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, FallbackTest, ::testing::Values(Answers::Wine, Answers::Windows, Answers::None),
                         [](const ::testing::TestParamInfo<Answers>& row) {
                             return std::string(kAnswerNames[(int)row.param]);
                         });

// The fonts GDI links to a family (FontLink\SystemLink), as a case sets them.
const wchar_t kSystemLink[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink";

// While it lives, the fonts linked to Meiryo are the entries given, each
// ended by a '\0'; what the registry held is put back after.
class MeiryoLinks
{
  public:
    explicit MeiryoLinks(const std::wstring& entries)
    {
        DWORD bytes = 0;
        had_ = ::RegGetValueW(HKEY_LOCAL_MACHINE, kSystemLink, L"Meiryo", RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                              &bytes) == ERROR_SUCCESS;
        if (had_)
        {
            old_.assign(bytes / sizeof(wchar_t), L'\0');
            had_ = ::RegGetValueW(HKEY_LOCAL_MACHINE, kSystemLink, L"Meiryo", RRF_RT_REG_MULTI_SZ, nullptr, &old_[0],
                                  &bytes) == ERROR_SUCCESS;
        }
        status_ = ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSystemLink, L"Meiryo", REG_MULTI_SZ, entries.c_str(),
                                    (DWORD)((entries.size() + 1) * sizeof(wchar_t)));
    }
    ~MeiryoLinks()
    {
        if (had_)
            ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSystemLink, L"Meiryo", REG_MULTI_SZ, old_.data(),
                              (DWORD)(old_.size() * sizeof(wchar_t)));
        else
            ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSystemLink, L"Meiryo");
    }
    MeiryoLinks(const MeiryoLinks&) = delete;
    MeiryoLinks& operator=(const MeiryoLinks&) = delete;
    LSTATUS Status() const { return status_; }

  private:
    std::wstring old_;
    bool had_ = false;
    LSTATUS status_;
};

struct LinkCase
{
    const char* name;
    bool fullPath; // the entry names the file by its full path, elsewhere than the fonts folder
};

void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.name;
}

class LinkedFontTest : public ::testing::TestWithParam<LinkCase>
{
};

// Where DirectWrite names no font, the fonts linked to the main font's family
// are tried, each named in the fonts folder or by its full path. Devanagari is
// here only in a font that no list of the program's own names, linked to
// Meiryo while the case runs (Nirmala UI set aside).
TEST_P(LinkedFontTest, FontsLinkedToTheMainFontAreTried)
{
    const ImWchar ka = 0x0915; // क
    SetAsideFile nirmala(Join(FontsFolder(), L"Nirmala.ttf"));
    ASSERT_TRUE(nirmala.Ready());
    ASSERT_FALSE(nirmala.Aside().empty()) << "the test prefix has no Nirmala.ttf";
    const std::wstring folder = GetParam().fullPath ? UniqueTempFolder(L"linked") : FontsFolder();
    const std::wstring linked = Join(folder, L"linked.ttf");
    ASSERT_TRUE(::CopyFileW(nirmala.Aside().c_str(), linked.c_str(), FALSE));
    const std::wstring entry = GetParam().fullPath ? linked : L"LINKED.TTF";
    Drawn drawn;
    {
        MeiryoLinks links(std::wstring(L"SEGOEUI.TTF,Segoe UI") + L'\0' + entry + L",Linked UI" + L'\0');
        ASSERT_EQ(links.Status(), ERROR_SUCCESS);
        PatchedImport noFactory(&__imp_DWriteCreateFactory, (const void*)NoFactory);
        ProgramFont font;
        drawn = DrawnAt16(ka);
    }
    const Pixels fromLinked = FromFileAlone(linked, ka);
    EXPECT_TRUE(RemoveFile(linked));
    if (GetParam().fullPath)
        RemoveTree(folder);
    EXPECT_TRUE(drawn.found) << "क drawn as the fallback glyph";
    EXPECT_FALSE(fromLinked.alpha.empty());
    EXPECT_TRUE(drawn.pixels == fromLinked) << "क not drawn from the linked font";
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedFontTest,
                         ::testing::Values(LinkCase{"InTheFontsFolder", false}, LinkCase{"ByFullPath", true}),
                         [](const ::testing::TestParamInfo<LinkCase>& row) { return std::string(row.param.name); });

// DirectWrite's answer comes before the program's own lists: with marks
// mapped to Malgun Gothic, •, — and ⚠ are drawn from it, not from Segoe UI
// Emoji, which the lists try first. (With Windows' own mappings the lists
// happen to name the same fonts as DirectWrite for every character above.)
TEST(DirectWriteAnswerTest, TheFontDirectWriteNamesIsTakenFirst)
{
    WindowsFontFallback answers({{{{0x2000, 0x2BFF}}, {L"Malgun Gothic"}}});
    ASSERT_TRUE(answers.Active()) << "DirectWrite's fallback builder could not be had";
    ProgramFont font;
    for (const char* mark : {"•", "—", "⚠"})
    {
        SCOPED_TRACE(mark);
        const ImWchar c = CodepointOf(mark);
        const Pixels fromMalgun = FromFileAlone(Join(FontsFolder(), L"malgun.ttf"), c);
        ASSERT_FALSE(fromMalgun == FromFileAlone(Join(FontsFolder(), L"seguiemj.ttf"), c));
        EXPECT_TRUE(DrawnAt16(c).pixels == fromMalgun) << "not drawn from the font DirectWrite named";
    }
}

// The font files mapped into this process, by file name, in address order.
std::vector<std::wstring> MappedFontFiles()
{
    std::vector<std::wstring> names;
    MEMORY_BASIC_INFORMATION region = {};
    for (const BYTE* at = nullptr; ::VirtualQuery(at, &region, sizeof(region)) == sizeof(region);
         at = (const BYTE*)region.BaseAddress + region.RegionSize)
    {
        wchar_t path[MAX_PATH];
        if (region.Type != MEM_MAPPED || region.BaseAddress != region.AllocationBase ||
            ::GetMappedFileNameW(::GetCurrentProcess(), region.BaseAddress, path, MAX_PATH) == 0)
            continue;
        const std::wstring name = wcsrchr(path, L'\\') != nullptr ? wcsrchr(path, L'\\') + 1 : path;
        const size_t dot = name.find_last_of(L'.');
        if (dot != std::wstring::npos && (_wcsicmp(&name[dot], L".ttf") == 0 || _wcsicmp(&name[dot], L".ttc") == 0))
            names.push_back(name);
    }
    return names;
}

bool HasFile(const std::vector<std::wstring>& names, const wchar_t* name)
{
    return std::any_of(names.begin(), names.end(),
                       [name](const std::wstring& n) { return _wcsicmp(n.c_str(), name) == 0; });
}

// The main font is read where the file is mapped, not copied; a fallback
// font is opened, and DirectWrite loaded (from System32), only when a
// character first needs them.
TEST(FontFilesTest, ReadInPlaceAndOpenedOnlyWhenNeeded)
{
    ProgramFont font;
    ImGui::Text("Tessmire メモ_設定.md 日本語で回答してください。");
    const ImFontConfig& main = ImGui::GetIO().Fonts->Sources[0];
    EXPECT_STREQ(main.Name, "meiryo.ttc");
    EXPECT_FALSE(main.FontDataOwnedByAtlas) << "the atlas holds a copy of the font";
    MEMORY_BASIC_INFORMATION region = {};
    ASSERT_EQ(::VirtualQuery(main.FontData, &region, sizeof(region)), sizeof(region));
    EXPECT_EQ(region.Type, (DWORD)MEM_MAPPED) << "the font's bytes are not the file's mapped view";
    EXPECT_EQ(MappedFontFiles(), std::vector<std::wstring>{L"meiryo.ttc"});
    EXPECT_EQ(::GetModuleHandleW(L"dwrite.dll"), nullptr) << "DirectWrite loaded with nothing to fall back for";

    ImGui::Text("😀 done");
    const std::vector<std::wstring> mapped = MappedFontFiles();
    EXPECT_TRUE(HasFile(mapped, L"seguiemj.ttf")) << "Segoe UI Emoji not opened for 😀";
    EXPECT_FALSE(HasFile(mapped, L"Nirmala.ttf")) << "Nirmala UI opened with no Devanagari to draw";
    HMODULE dwrite = ::GetModuleHandleW(L"dwrite.dll");
    ASSERT_NE(dwrite, nullptr) << "DirectWrite not asked";
    wchar_t loaded[MAX_PATH], system[MAX_PATH];
    ::GetModuleFileNameW(dwrite, loaded, MAX_PATH);
    ::GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(_wcsicmp(loaded, Join(system, L"dwrite.dll").c_str()), 0) << WideToUtf8Text(loaded);
}

// Bytes of private memory the process has committed: the heap and the
// like, where a copy of a font file would be, not the views of files.
size_t PrivateBytes()
{
    size_t bytes = 0;
    MEMORY_BASIC_INFORMATION region = {};
    for (const BYTE* at = nullptr; ::VirtualQuery(at, &region, sizeof(region)) == sizeof(region);
         at = (const BYTE*)region.BaseAddress + region.RegionSize)
        if (region.Type == MEM_PRIVATE && region.State == MEM_COMMIT)
            bytes += region.RegionSize;
    return bytes;
}

// The fallback fonts are read in place as well. Devanagari is looked for in
// Malgun Gothic and Microsoft YaHei (16 MB each in the prefix) before it is
// found in Nirmala UI: the three are opened, and the process's private memory
// grows by far less than one of them would take.
TEST(FontFilesTest, FallbackFontsAreNotCopiedIntoMemory)
{
    ProgramFont font;
    ImGui::Text("✅ done"); // DirectWrite loaded and Segoe UI Emoji opened first
    const std::vector<std::wstring> before = MappedFontFiles();
    ASSERT_FALSE(HasFile(before, L"malgun.ttf") || HasFile(before, L"msyh.ttc") || HasFile(before, L"Nirmala.ttf"));
    const size_t privateBefore = PrivateBytes();
    ImGui::Text("क done");
    const size_t grown = PrivateBytes() - privateBefore;
    const std::vector<std::wstring> after = MappedFontFiles();
    EXPECT_TRUE(HasFile(after, L"malgun.ttf") && HasFile(after, L"msyh.ttc") && HasFile(after, L"Nirmala.ttf"));
    EXPECT_LT(grown, (size_t)4 << 20) << "private memory grew by " << (grown >> 20) << " MB";
}

// Characters Windows draws as nothing where no font has a glyph for them (a
// variation selector after a sign, joiners, the byte order mark) take no room
// and show no fallback glyph.
TEST(FontFilesTest, IgnorableCharactersAreDrawnAsNothing)
{
    ProgramFont font;
    for (ImWchar c : {0xFE0Fu, 0x200Du, 0xFEFFu, 0xE0067u})
    {
        SCOPED_TRACE(c);
        ImFontBaked* baked = ImGui::GetIO().Fonts->Fonts[0]->GetFontBaked(16.0f);
        const ImFontGlyph* glyph = baked->FindGlyphNoFallback(c);
        ASSERT_NE(glyph, nullptr) << "drawn as the fallback glyph";
        EXPECT_FALSE(glyph->Visible);
        EXPECT_EQ(glyph->AdvanceX, 0.0f);
    }
}

// A font file of the list missing, empty, garbage, cut short or held by
// another program: the window's font loads all the same, and every character
// that another font has is drawn from it; the rest show the fallback glyph.
struct Damage
{
    const wchar_t* file;
    unsigned holder;
    const char* how; // "Missing", "Empty", "Garbage", "CutShort" or "Held"
};

void PrintTo(const Damage& d, std::ostream* out)
{
    *out << WideToUtf8Text(d.file) << " " << d.how;
}

class DamagedFontTest : public ::testing::TestWithParam<Damage>
{
};

TEST_P(DamagedFontTest, TheRestIsDrawn)
{
    const Damage d = GetParam();
    const std::wstring path = Join(FontsFolder(), d.file);
    std::string whole;
    ASSERT_TRUE(ReadBytes(path, whole)) << "the test prefix has no " << WideToUtf8Text(d.file);
    std::unique_ptr<SetAsideFile> aside;
    FileHold hold;
    const std::string how = d.how;
    if (how == "Held")
        ASSERT_TRUE(hold.Start(path, 60000));
    else
    {
        aside.reset(new SetAsideFile(path));
        ASSERT_TRUE(aside->Ready());
        const std::string damaged = how == "Garbage"    ? std::string(4096, '\x5a')
                                    : how == "CutShort" ? whole.substr(0, whole.size() / 2)
                                                        : std::string();
        if (how != "Missing")
        {
            ASSERT_TRUE(WriteBytes(path, damaged));
        }
    }

    ProgramFont font;
    const Drawn fallback = DrawnAt16(kInNoFont);
    for (const Character& c : kCharacters)
    {
        SCOPED_TRACE(c.utf8);
        const bool elsewhere = (c.holders & ~d.holder) != 0;
        const Drawn drawn = DrawnAt16(CodepointOf(c.utf8));
        EXPECT_EQ(drawn.found, elsewhere);
        EXPECT_EQ(drawn.pixels == fallback.pixels, !elsewhere);
    }
}

std::vector<Damage> Damages()
{
    const struct
    {
        const wchar_t* file;
        unsigned holder;
    } files[] = {{L"meiryo.ttc", kMeiryo},
                 {L"seguiemj.ttf", kEmoji},
                 {L"malgun.ttf", kMalgun},
                 {L"msyh.ttc", kYaHei},
                 {L"Nirmala.ttf", kNirmala}};
    std::vector<Damage> damages;
    for (const auto& file : files)
        for (const char* how : {"Missing", "Empty", "Garbage", "CutShort", "Held"})
            damages.push_back(Damage{file.file, file.holder, how});
    return damages;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFontTest, ::testing::ValuesIn(Damages()),
                         [](const ::testing::TestParamInfo<Damage>& row) {
                             std::string name = WideToUtf8Text(row.param.file);
                             name = name.substr(0, name.find('.')) + "_" + row.param.how;
                             return name;
                         });

} // namespace
