// Which font the window gets from the fonts Windows has, and whether it can
// show Japanese: the real loader in this test's own Dear ImGui context, over
// the test prefix's real fonts folder. Nothing is drawn: the glyph for あ is
// looked up in the loaded font.
#include <string>

#include <gtest/gtest.h>

#include "app/font.h"
#include "support/files.h"
#include "support/headless.h"
#include "support/import_patch.h"

#include <shlobj.h>

HWND g_mainWindow = nullptr; // the workspace it links with opens no dialogs here

using namespace testing_support;

namespace
{

const ImWchar kHiraganaA = 0x3042; // あ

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
    {
        EXPECT_EQ(loaded.name, c.expectedFile);
        EXPECT_TRUE(loaded.hasJapanese) << "no glyph for あ in " << loaded.name;
    }
    else
    {
        EXPECT_EQ(loaded.name.find(".ttc"), std::string::npos) << loaded.name;
        EXPECT_FALSE(loaded.hasJapanese) << "the built-in font has no Japanese";
    }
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

} // namespace
