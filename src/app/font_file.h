#pragma once
// Font files as the window's fonts read them: mapped read-only, never copied,
// so that only the pages of the glyphs drawn are ever read from disk.
#include <cstddef>
#include <string>

struct FontFile
{
    const unsigned char* bytes; // the whole file, a read-only view
    size_t size;
};

// The file at path, mapped once for the life of the process (the font atlas
// keeps reading it), or nullptr when it is missing, held by another program,
// a folder, too small to be a font, or cannot be mapped. Asked again, the
// same answer.
const FontFile* MapFontFile(const wchar_t* path);

// Whether face faceIndex of the file (0 for a file of one font) holds every
// table the font reader needs, each wholly inside the file: the reader trusts
// the offsets it finds, and a truncated or damaged file would make it read past
// the end of the view.
bool FontFaceIsWhole(const FontFile& file, unsigned faceIndex);

// The named file in the fonts folder the system names (Windows need not live
// on C:), or an empty string when the folder cannot be had.
std::wstring FontsFolderFile(const wchar_t* name);
