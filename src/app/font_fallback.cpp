#include "app/font_fallback.h"

#include <windows.h>
#include <dwrite_2.h>

#include <map>

#include "app/font_file.h"

namespace
{

// DirectWrite's system font fallback, once asked for; nullptr when it cannot be had.
IDWriteFontFallback* g_systemFallback = nullptr;
bool g_systemFallbackAsked = false;

// One character of text, in the user's locale, for MapCharacters.
class OneCharacter : public IDWriteTextAnalysisSource
{
  public:
    explicit OneCharacter(unsigned codepoint)
    {
        if (codepoint >= 0x10000)
        {
            text_[0] = (wchar_t)(0xD800 + ((codepoint - 0x10000) >> 10));
            text_[1] = (wchar_t)(0xDC00 + ((codepoint - 0x10000) & 0x3FF));
            length_ = 2;
        }
        else
        {
            text_[0] = (wchar_t)codepoint;
            length_ = 1;
        }
        if (::GetUserDefaultLocaleName(locale_, LOCALE_NAME_MAX_LENGTH) == 0)
            locale_[0] = L'\0';
    }
    UINT32 Length() const { return length_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override
    {
        if (id == __uuidof(IUnknown) || id == __uuidof(IDWriteTextAnalysisSource))
        {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack for the one call.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetTextAtPosition(UINT32 at, const WCHAR** text, UINT32* length) override
    {
        *text = at < length_ ? text_ + at : nullptr;
        *length = at < length_ ? length_ - at : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTextBeforePosition(UINT32 at, const WCHAR** text, UINT32* length) override
    {
        *text = at > 0 && at <= length_ ? text_ : nullptr;
        *length = at > 0 && at <= length_ ? at : 0;
        return S_OK;
    }
    DWRITE_READING_DIRECTION STDMETHODCALLTYPE GetParagraphReadingDirection() override
    {
        return DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
    }
    HRESULT STDMETHODCALLTYPE GetLocaleName(UINT32 at, UINT32* length, const WCHAR** locale) override
    {
        *length = at < length_ ? length_ - at : 0;
        *locale = locale_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNumberSubstitution(UINT32 at, UINT32* length,
                                                    IDWriteNumberSubstitution** substitution) override
    {
        *length = at < length_ ? length_ - at : 0;
        *substitution = nullptr;
        return S_OK;
    }

  private:
    wchar_t text_[2] = {};
    UINT32 length_ = 0;
    wchar_t locale_[LOCALE_NAME_MAX_LENGTH] = {};
};

IDWriteFontFallback* SystemFallback()
{
    if (g_systemFallbackAsked)
        return g_systemFallback;
    g_systemFallbackAsked = true;
    IDWriteFactory2* factory = nullptr;
    if (FAILED(::DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory2),
                                     reinterpret_cast<IUnknown**>(&factory))))
        return nullptr;
    if (FAILED(factory->GetSystemFontFallback(&g_systemFallback)))
        g_systemFallback = nullptr;
    factory->Release(); // the fallback holds what it needs
    return g_systemFallback;
}

// The local file and face index of a font DirectWrite chose.
bool FileOf(IDWriteFont* font, FontFaceRef& face)
{
    bool found = false;
    IDWriteFontFace* fontFace = nullptr;
    if (FAILED(font->CreateFontFace(&fontFace)))
        return false;
    UINT32 files = 1;
    IDWriteFontFile* file = nullptr;
    if (SUCCEEDED(fontFace->GetFiles(&files, &file)) && file != nullptr)
    {
        const void* key = nullptr;
        UINT32 keySize = 0;
        IDWriteFontFileLoader* loader = nullptr;
        IDWriteLocalFontFileLoader* local = nullptr;
        UINT32 length = 0;
        if (SUCCEEDED(file->GetReferenceKey(&key, &keySize)) && SUCCEEDED(file->GetLoader(&loader)) &&
            SUCCEEDED(loader->QueryInterface(__uuidof(IDWriteLocalFontFileLoader), reinterpret_cast<void**>(&local))) &&
            SUCCEEDED(local->GetFilePathLengthFromKey(key, keySize, &length)))
        {
            face.path.assign(length + 1, L'\0');
            found = SUCCEEDED(local->GetFilePathFromKey(key, keySize, &face.path[0], length + 1));
            face.path.resize(length);
            face.index = fontFace->GetIndex();
        }
        if (local != nullptr)
            local->Release();
        if (loader != nullptr)
            loader->Release();
        file->Release();
    }
    fontFace->Release();
    return found;
}

} // namespace

// Wine 8's DirectWrite answers from a table of its own that covers Hangul and
// Han characters only (with the Noto CJK families, the host's fonts), and
// answers the base family where that has the character; for emoji, symbols
// and Indic scripts it answers no font, even with Segoe UI Emoji installed.
// Windows answers those with Segoe UI Emoji, Segoe UI Symbol, Nirmala UI and
// the like. Where it answers no font, the lists below are tried.
bool SystemFallbackFace(unsigned codepoint, FontFaceRef& face)
{
    IDWriteFontFallback* fallback = SystemFallback();
    if (fallback == nullptr)
        return false;
    OneCharacter text(codepoint);
    UINT32 mapped = 0;
    IDWriteFont* font = nullptr;
    FLOAT scale = 1.0f;
    // No base family: the window's own font is known to lack the character.
    if (FAILED(fallback->MapCharacters(&text, 0, text.Length(), nullptr, nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                       DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, &mapped, &font, &scale)) ||
        font == nullptr)
        return false;
    const bool found = FileOf(font, face);
    font->Release();
    return found;
}

// Emoji and symbols come from these whatever the font, as in Windows' own
// fallback: before the fonts linked to the family, whose CJK fonts have some
// of the symbols too.
static const wchar_t* const kSymbolFiles[] = {
    L"seguiemj.ttf", // Segoe UI Emoji
    L"seguisym.ttf", // Segoe UI Symbol
};

// The other fonts Windows 10 and 11 install for the characters a Japanese
// font lacks, most common first: Korean, Chinese, the scripts of India and
// South-East Asia, the rest.
static const wchar_t* const kWindowsFallbackFiles[] = {
    L"segoeui.ttf",  // Segoe UI: Latin, Greek, Cyrillic, Arabic, Hebrew
    L"YuGothM.ttc",  // Yu Gothic
    L"malgun.ttf",   // Malgun Gothic
    L"msyh.ttc",     // Microsoft YaHei
    L"msjh.ttc",     // Microsoft JhengHei
    L"Nirmala.ttf",  // Nirmala UI: Devanagari, Bengali, Tamil and the other scripts of India
    L"Nirmala.ttc",  // (a collection in Windows 11)
    L"LeelawUI.ttf", // Leelawadee UI: Thai, Lao, Khmer
    L"mmrtext.ttf",  // Myanmar Text
    L"ebrima.ttf",   // Ebrima: Ethiopic, N'Ko, Tifinagh and others of Africa
    L"gadugi.ttf",   // Gadugi: Cherokee, Canadian syllabics
    L"himalaya.ttf", // Microsoft Himalaya: Tibetan
    L"monbaiti.ttf", // Mongolian Baiti
    L"msyi.ttf",     // Microsoft Yi Baiti
    L"taile.ttf",    // Microsoft Tai Le
    L"ntailu.ttf",   // Microsoft New Tai Lue
    L"phagspa.ttf",  // Microsoft PhagsPa
    L"javatext.ttf", // Javanese Text
    L"sylfaen.ttf",  // Sylfaen: Armenian, Georgian
    L"seguihis.ttf", // Segoe UI Historic
    L"cambria.ttc",  // Cambria Math: mathematical letters
    L"simsunb.ttf",  // SimSun-ExtB: ideographs beyond U+FFFF
    L"mingliub.ttc", // MingLiU-ExtB
};

const std::vector<FontFaceRef>& LinkedAndKnownFaces(const wchar_t* family)
{
    static std::map<std::wstring, std::vector<FontFaceRef>> lists;
    auto known = lists.find(family);
    if (known != lists.end())
        return known->second;
    std::vector<FontFaceRef>& faces = lists[family];
    for (const wchar_t* file : kSymbolFiles)
    {
        const std::wstring path = FontsFolderFile(file);
        if (!path.empty())
            faces.push_back(FontFaceRef{path, 0});
    }
    // Entries read "FILE.TTC,Face Name[,scaling]"; the file is named in the
    // fonts folder or by its full path. A collection's first face is taken.
    const wchar_t key[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink";
    DWORD bytes = 0;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, family, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &bytes) ==
            ERROR_SUCCESS &&
        bytes > 0)
    {
        std::wstring links(bytes / sizeof(wchar_t) + 1, L'\0');
        if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, family, RRF_RT_REG_MULTI_SZ, nullptr, &links[0], &bytes) ==
            ERROR_SUCCESS)
            for (const wchar_t* entry = links.c_str(); *entry != L'\0'; entry += wcslen(entry) + 1)
            {
                const std::wstring file(entry, wcscspn(entry, L","));
                const std::wstring path = wcschr(file.c_str(), L'\\') != nullptr ? file : FontsFolderFile(file.c_str());
                if (!path.empty())
                    faces.push_back(FontFaceRef{path, 0});
            }
    }
    for (const wchar_t* file : kWindowsFallbackFiles)
    {
        const std::wstring path = FontsFolderFile(file);
        if (!path.empty())
            faces.push_back(FontFaceRef{path, 0});
    }
    return faces;
}
