#include "app/font.h"

#include <windows.h>
#include <shlwapi.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "app/font_fallback.h"
#include "app/font_file.h"
#include "imgui_internal.h"
#include "ui/workspace.h"

// Emoji and the rarer ideographs lie beyond U+FFFF: with 16-bit characters
// the library would make each of them U+FFFD before any font is asked.
static_assert(sizeof(ImWchar) == 4, "the library must be built with IMGUI_USE_WCHAR32 (cmake/imgui.cmake)");

// Meiryo first. Since Windows 10 it is an optional feature ("Japanese
// Supplemental Fonts") that many installations outside Japan lack; Yu Gothic
// comes with every Windows 10 and 11, and Windows itself falls back to it for
// Japanese in the system font. The library's built-in font, the last resort,
// has no Japanese at all: Japanese names and text then come from the fonts
// Windows falls back to, like every character the main font lacks.
struct MainFont
{
    const wchar_t* file;
    const wchar_t* family; // whose FontLink\SystemLink entry lists the fonts GDI links to it
};
static const MainFont kMainFonts[] = {{L"meiryo.ttc", L"Meiryo"}, {L"YuGothM.ttc", L"Yu Gothic"}};
static const wchar_t* const kBuiltInFontLinks = L"Segoe UI"; // the family of Windows' own interface

// The family whose linked fonts are tried when DirectWrite has no answer.
static const wchar_t* g_linkedFamily = kBuiltInFontLinks;

static const ImFontLoader& FontReader()
{
    return *ImFontAtlasGetFontLoaderForStbTruetype();
}

// ---------------------------------------------------------------------------
// Font files read in place

// The library copies font data it does not own when a font is added (1.92.2),
// which would read the whole file into memory. The view is handed over as the
// atlas's, so nothing is copied, and this loader, the first to see it, takes
// it back at once: the atlas never frees it, and the font reader reads the
// view in place, so only the pages of the glyphs drawn are read.
static bool MappedSourceInit(ImFontAtlas* atlas, ImFontConfig* src)
{
    src->FontDataOwnedByAtlas = false;
    return FontReader().FontSrcInit(atlas, src);
}

static const ImFontLoader* MappedFileLoader()
{
    static ImFontLoader loader;
    if (loader.Name == nullptr)
    {
        loader = FontReader();
        loader.Name = "mapped font file";
        loader.FontSrcInit = MappedSourceInit;
    }
    return &loader;
}

// Adds the first face of the font file at path as a font of its own; nullptr
// when the file cannot be had or is not a whole font. A bad file would
// otherwise trip the library's assertion, or have the reader read past its end.
static ImFont* AddMappedFont(ImGuiIO& io, const std::wstring& path)
{
    const FontFile* file = path.empty() ? nullptr : MapFontFace(path.c_str(), 0);
    if (file == nullptr)
        return nullptr;
    ImFontConfig config; // FontNo 0: the first face of the collection
    config.FontData = const_cast<unsigned char*>(file->bytes);
    config.FontDataSize = (int)file->size;
    config.FontDataOwnedByAtlas = true; // taken back by MappedSourceInit
    config.FontLoader = MappedFileLoader();
    config.SizePixels = 16.0f;
    config.GlyphRanges = io.Fonts->GetGlyphRangesJapanese();
    config.Flags |= ImFontFlags_NoLoadError;
    ImStrncpy(config.Name, WideToUtf8(::PathFindFileNameW(path.c_str())).c_str(), IM_ARRAYSIZE(config.Name));
    const bool assertOnError = io.ConfigErrorRecoveryEnableAssert;
    io.ConfigErrorRecoveryEnableAssert = false; // a file the reader rejects just yields no font
    ImFont* font = io.Fonts->AddFont(&config);
    io.ConfigErrorRecoveryEnableAssert = assertOnError;
    return font;
}

// ---------------------------------------------------------------------------
// Characters the main font lacks

// A face of a font Windows falls back to, as the main font reads it.
struct FallbackFace
{
    FontFaceRef ref;
    ImFontConfig config; // for the font reader: the face merged into the main font
    bool usable = false;
};

// The last source of the main font: the faces opened so far, and the face
// chosen for each character asked for (nullptr: no font has it).
struct FallbackFaces
{
    std::vector<std::unique_ptr<FallbackFace>> faces;
    std::unordered_map<ImWchar, FallbackFace*> chosen;
};

// Unicode's default-ignorable characters (joiners, variation selectors,
// direction marks, the byte order mark and the like): where no font has a
// glyph for them, Windows draws nothing, and so does the window: "⚠️" is a
// sign and a variation selector.
static bool IsDefaultIgnorable(ImWchar c)
{
    static const ImWchar ranges[][2] = {
        {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},  {0x180B, 0x180F},
        {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},  {0xFEFF, 0xFEFF},
        {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};
    for (const auto& range : ranges)
        if (c >= range[0] && c <= range[1])
            return true;
    return false;
}

// The face at ref, opened for this atlas's main font once; nullptr when the
// file is missing, held, damaged or not a font.
static FallbackFace* OpenFace(FallbackFaces& faces, ImFontAtlas* atlas, ImFontConfig* src, const FontFaceRef& ref)
{
    for (const std::unique_ptr<FallbackFace>& face : faces.faces)
        if (face->ref.index == ref.index && _wcsicmp(face->ref.path.c_str(), ref.path.c_str()) == 0)
            return face->usable ? face.get() : nullptr;
    faces.faces.emplace_back(new FallbackFace);
    FallbackFace& face = *faces.faces.back();
    face.ref = ref;
    const FontFile* file = MapFontFace(ref.path.c_str(), ref.index);
    if (file == nullptr)
        return nullptr;
    face.config.FontData = const_cast<unsigned char*>(file->bytes);
    face.config.FontDataSize = (int)file->size;
    face.config.FontDataOwnedByAtlas = false;
    face.config.FontNo = ref.index;
    face.config.MergeMode = true; // drawn at the main font's size, on its baseline
    face.config.DstFont = src->DstFont;
    ImStrncpy(face.config.Name, WideToUtf8(::PathFindFileNameW(ref.path.c_str())).c_str(),
              IM_ARRAYSIZE(face.config.Name));
    ImGuiIO& io = ImGui::GetIO();
    const bool assertOnError = io.ConfigErrorRecoveryEnableAssert;
    io.ConfigErrorRecoveryEnableAssert = false;
    face.usable = FontReader().FontSrcInit(atlas, &face.config);
    io.ConfigErrorRecoveryEnableAssert = assertOnError;
    return face.usable ? &face : nullptr;
}

static bool FaceHas(ImFontAtlas* atlas, FallbackFace* face, ImWchar c)
{
    return face != nullptr && FontReader().FontSrcContainsGlyph(atlas, &face->config, c);
}

// The face Windows would draw c from: DirectWrite's answer, else the first of
// the linked and known fonts that has it. Asked once per character.
static FallbackFace* ChooseFace(ImFontAtlas* atlas, ImFontConfig* src, ImWchar c)
{
    // Control characters are never looked for: the library itself asks for a
    // tab's glyph whenever it makes a size of a font.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return nullptr;
    FallbackFaces& faces = *static_cast<FallbackFaces*>(src->FontLoaderData);
    auto known = faces.chosen.find(c);
    if (known != faces.chosen.end())
        return known->second;
    FallbackFace* chosen = nullptr;
    FontFaceRef answer;
    if (SystemFallbackFace(c, answer))
    {
        chosen = OpenFace(faces, atlas, src, answer);
        if (!FaceHas(atlas, chosen, c))
            chosen = nullptr;
    }
    if (chosen == nullptr)
        for (const FontFaceRef& ref : LinkedAndKnownFaces(g_linkedFamily))
        {
            FallbackFace* face = OpenFace(faces, atlas, src, ref);
            if (FaceHas(atlas, face, c))
            {
                chosen = face;
                break;
            }
        }
    faces.chosen[c] = chosen;
    return chosen;
}

static bool FallbackSourceInit(ImFontAtlas*, ImFontConfig* src)
{
    src->FontLoaderData = new FallbackFaces;
    return true;
}

static void FallbackSourceDestroy(ImFontAtlas* atlas, ImFontConfig* src)
{
    FallbackFaces* faces = static_cast<FallbackFaces*>(src->FontLoaderData);
    if (faces == nullptr) // (the library may destroy a source's output twice)
        return;
    for (const std::unique_ptr<FallbackFace>& face : faces->faces)
        if (face->usable)
            FontReader().FontSrcDestroy(atlas, &face->config);
    delete faces;
    src->FontLoaderData = nullptr;
}

static bool FallbackContainsGlyph(ImFontAtlas* atlas, ImFontConfig* src, ImWchar c)
{
    return IsDefaultIgnorable(c) || ChooseFace(atlas, src, c) != nullptr;
}

// The glyph, and so its advance, comes from the chosen face the first time
// the character is measured or drawn: every reader of the font's advances
// gets the same one from the start.
static bool FallbackLoadGlyph(ImFontAtlas* atlas, ImFontConfig* src, ImFontBaked* baked, void*, ImWchar c,
                              ImFontGlyph* glyph, float* advanceOnly)
{
    if (IsDefaultIgnorable(c))
    {
        if (advanceOnly != nullptr)
            *advanceOnly = 0.0f;
        else
        {
            glyph->Codepoint = c & 0x3FFFFFF; // (a bit field of 26 bits)
            glyph->AdvanceX = 0.0f;
            glyph->Visible = false;
        }
        return true;
    }
    FallbackFace* face = ChooseFace(atlas, src, c);
    return face != nullptr &&
           FontReader().FontBakedLoadGlyph(atlas, &face->config, baked, nullptr, c, glyph, advanceOnly);
}

static const ImFontLoader* FallbackLoader()
{
    static ImFontLoader loader;
    if (loader.Name == nullptr)
    {
        loader.Name = "Windows font fallback";
        loader.FontSrcInit = FallbackSourceInit;
        loader.FontSrcDestroy = FallbackSourceDestroy;
        loader.FontSrcContainsGlyph = FallbackContainsGlyph;
        loader.FontBakedLoadGlyph = FallbackLoadGlyph;
    }
    return &loader;
}

void LoadMainFont(ImGuiIO& io)
{
    ImFont* font = nullptr;
    for (const MainFont& main : kMainFonts)
        if ((font = AddMappedFont(io, FontsFolderFile(main.file))) != nullptr)
        {
            g_linkedFamily = main.family;
            break;
        }
    if (font == nullptr)
    {
        io.Fonts->AddFontDefault();
        g_linkedFamily = kBuiltInFontLinks;
    }
    // Last among the font's sources: asked only for what the font lacks. No
    // fallback font is opened, nor DirectWrite loaded, before a character needs one.
    ImFontConfig fallback;
    fallback.MergeMode = true;
    fallback.FontLoader = FallbackLoader();
    ImStrncpy(fallback.Name, "Windows font fallback", IM_ARRAYSIZE(fallback.Name));
    io.Fonts->AddFont(&fallback);
}
