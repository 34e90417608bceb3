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

// The file at path, mapped for the life of the process (the font atlas keeps
// reading it), when face faceIndex of it (0 for a file of one font) holds
// every table the font reader needs, each wholly inside the file: the reader
// trusts the offsets it finds, and a truncated or damaged file would make it
// read past the end of the view. nullptr when the file is missing, held by
// another program, a folder, too small to be a font, cannot be mapped or
// fails that check; such a file is not kept open.
const FontFile* MapFontFace(const wchar_t* path, unsigned faceIndex);

// The named file in the fonts folder the system names (Windows need not live
// on C:), or an empty string when the folder cannot be had.
std::wstring FontsFolderFile(const wchar_t* name);
