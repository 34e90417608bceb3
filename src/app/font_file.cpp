#include "app/font_file.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <map>
#include <string>

namespace
{

struct NoCase
{
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};

// The files mapped so far, by path. Views stay mapped until the process ends:
// atlases made later read the same fonts, and a view is only address space
// until it is read.
struct MappedFile
{
    FontFile bytes;
    HANDLE file;
};
std::map<std::wstring, MappedFile, NoCase> g_fontFiles;

// The font reader rejects files of 100 bytes or less outright (it asserts on
// them); the library's own limit on a font's size is that of an int.
const ULONGLONG kSmallest = 101;
const ULONGLONG kLargest = 0x7fffffff;

bool Map(const wchar_t* path, MappedFile& mapped)
{
    // No sharing for writing: while the view lives, no other program can
    // change the bytes the reader has checked. A program that holds the file
    // for writing (or at all, without sharing) makes this fail: the file is
    // skipped, as a missing one.
    HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    const void* view = nullptr;
    if (::GetFileSizeEx(file, &size) && (ULONGLONG)size.QuadPart >= kSmallest && (ULONGLONG)size.QuadPart <= kLargest)
    {
        HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping != nullptr)
        {
            view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
            ::CloseHandle(mapping); // the view keeps the mapping
        }
    }
    if (view == nullptr)
    {
        ::CloseHandle(file);
        return false;
    }
    // The file handle stays open with the view, for the sharing above.
    mapped = MappedFile{FontFile{(const unsigned char*)view, (size_t)size.QuadPart}, file};
    return true;
}

void Unmap(MappedFile& mapped)
{
    ::UnmapViewOfFile(mapped.bytes.bytes);
    ::CloseHandle(mapped.file);
}

// Big-endian reads, each checked against the end of the file.
struct Reader
{
    const FontFile& file;
    bool Has(size_t at, size_t count) const { return at <= file.size && count <= file.size - at; }
    unsigned U16(size_t at) const { return Has(at, 2) ? (unsigned)file.bytes[at] << 8 | file.bytes[at + 1] : 0; }
    unsigned U32(size_t at) const { return Has(at, 4) ? U16(at) << 16 | U16(at + 2) : 0; }
};

const unsigned kTtcf = 0x74746366, kTrue = 0x74727565, kOtto = 0x4F54544F, kSfnt1 = 0x00010000;

struct Table
{
    size_t at = 0, length = 0;
    bool found = false;
};

bool CmapIsWhole(const Reader& in, const Table& cmap)
{
    const size_t count = in.U16(cmap.at + 2);
    if (cmap.length < 4 + 8 * count)
        return false;
    for (size_t i = 0; i < count; i++)
    {
        const size_t offset = in.U32(cmap.at + 4 + 8 * i + 4);
        if (offset + 8 > cmap.length)
            return false;
        const size_t at = cmap.at + offset;
        const unsigned format = in.U16(at);
        size_t length = 0;
        if (format == 8 || format == 10 || format == 12 || format == 13)
            length = in.U32(at + 4);
        else if (format == 14)
            length = in.U32(at + 2);
        else
            length = in.U16(at + 2);
        if (length > cmap.length - offset)
            return false;
        if (format == 4 && 16 + 4 * (size_t)in.U16(at + 6) > length)
            return false;
        if ((format == 12 || format == 13) && (16 + 12 * (size_t)in.U32(at + 12) > length || length < 16))
            return false;
    }
    return true;
}

} // namespace

std::wstring FontsFolderFile(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    if (::SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_CURRENT, path) < 0 || !::PathAppendW(path, name))
        return std::wstring();
    return path;
}

// What the reader reads of a face before it draws anything: the table
// directory, then cmap, head, hhea, hmtx, maxp and either glyf with loca or
// CFF. Inside glyf and CFF it still trusts each glyph's own data; a file
// damaged there (rather than cut short) is beyond this check.
static bool FontFaceIsWhole(const FontFile& file, unsigned faceIndex)
{
    const Reader in{file};
    size_t face = 0;
    if (in.U32(0) == kTtcf)
    {
        const size_t faces = in.U32(8);
        if (faceIndex >= faces || !in.Has(12, 4 * faces))
            return false;
        face = in.U32(12 + 4 * (size_t)faceIndex);
    }
    else if (faceIndex != 0)
        return false;
    const unsigned version = in.U32(face);
    if (version != kSfnt1 && version != kTrue && version != kOtto)
        return false;
    const size_t tables = in.U16(face + 4);
    if (!in.Has(face + 12, 16 * tables))
        return false;

    Table cmap, head, hhea, hmtx, maxp, glyf, loca, cff;
    const struct
    {
        unsigned tag;
        Table* table;
    } wanted[] = {{0x636D6170, &cmap}, {0x68656164, &head}, {0x68686561, &hhea}, {0x686D7478, &hmtx},
                  {0x6D617870, &maxp}, {0x676C7966, &glyf}, {0x6C6F6361, &loca}, {0x43464620, &cff}};
    for (size_t i = 0; i < tables; i++)
    {
        const size_t record = face + 12 + 16 * i;
        const size_t at = in.U32(record + 8), length = in.U32(record + 12);
        if (!in.Has(at, length))
            return false; // cut short, or an offset beyond the end
        for (const auto& w : wanted)
            if (in.U32(record) == w.tag)
                *w.table = Table{at, length, true};
    }
    if (!cmap.found || !head.found || head.length < 54 || !hhea.found || hhea.length < 36 || !hmtx.found ||
        !maxp.found || maxp.length < 6 || !CmapIsWhole(in, cmap))
        return false;

    const size_t glyphs = in.U16(maxp.at + 4);
    const size_t longMetrics = in.U16(hhea.at + 34);
    if (longMetrics == 0 || hmtx.length < 4 * longMetrics + (glyphs > longMetrics ? 2 * (glyphs - longMetrics) : 0))
        return false;
    if (!glyf.found) // the reader takes glyf when there is one, else CFF
        return cff.found;
    if (!loca.found)
        return false;
    // Each glyph's outline lies between two offsets of loca, inside glyf.
    const bool longOffsets = in.U16(head.at + 50) != 0;
    if (loca.length < (glyphs + 1) * (longOffsets ? 4 : 2))
        return false;
    size_t last = 0;
    for (size_t g = 0; g <= glyphs; g++)
    {
        const size_t offset = longOffsets ? in.U32(loca.at + 4 * g) : 2 * (size_t)in.U16(loca.at + 2 * g);
        if (offset < last || offset > glyf.length)
            return false;
        last = offset;
    }
    return true;
}

const FontFile* MapFontFace(const wchar_t* path, unsigned faceIndex)
{
    auto known = g_fontFiles.find(path);
    if (known != g_fontFiles.end())
        return FontFaceIsWhole(known->second.bytes, faceIndex) ? &known->second.bytes : nullptr;
    MappedFile mapped;
    if (!Map(path, mapped))
        return nullptr;
    if (!FontFaceIsWhole(mapped.bytes, faceIndex))
    {
        Unmap(mapped); // a damaged file is let go at once, for whoever mends it
        return nullptr;
    }
    return &(g_fontFiles[path] = mapped).bytes;
}
