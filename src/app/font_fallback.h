#pragma once
// Where Windows draws a character from when the window's font lacks it: the
// font files to try, best first.
#include <string>
#include <vector>

struct FontFaceRef
{
    std::wstring path;
    unsigned index = 0; // the face within a collection (.ttc)
};

// The font DirectWrite's system font fallback maps the character to, as
// Windows' own text does for the user's locale; false when it maps it to no
// font, to one that is not a local file, or cannot be asked. DirectWrite is
// loaded at the first call, not before.
bool SystemFallbackFace(unsigned codepoint, FontFaceRef& face);

// For when DirectWrite has no answer: Segoe UI Emoji and Segoe UI Symbol,
// the fonts GDI links to the family (FontLink\SystemLink), then Windows' other
// fallback fonts, each in the fonts folder and whether or not it is there.
// Read once.
const std::vector<FontFaceRef>& LinkedAndKnownFaces(const wchar_t* family);
