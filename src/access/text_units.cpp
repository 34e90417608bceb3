#include "access/text_units.h"

#include <algorithm>

#include "imgui.h"
#include "imgui_internal.h" // ImTextCharFromUtf8: the decoding the library draws with

namespace
{

const char32_t kEnd = 0xFFFFFFFF; // the entry after the last character

using Characters = std::vector<TextCharacter>;

bool IsBreak(char32_t c)
{
    return c == '\n' || c == '\r';
}

bool IsSpace(char32_t c)
{
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0xA0;
}

// Letters and digits make words; other ASCII marks make words of their own.
int WordClass(char32_t c)
{
    if (c == kEnd || IsBreak(c))
        return 0;
    if (IsSpace(c))
        return 1;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80)
        return 2;
    return 3;
}

ReadingUnit Effective(ReadingUnit unit)
{
    if (unit == ReadingUnit::Format)
        return ReadingUnit::Word;
    if (unit == ReadingUnit::Page)
        return ReadingUnit::Document;
    return unit;
}

bool ByLine(ReadingUnit unit)
{
    return Effective(unit) == ReadingUnit::Line || Effective(unit) == ReadingUnit::Paragraph;
}

// Whether a word starts between prev and cur, neither the start nor the end:
// a word takes the spaces after it, and a line break is a word of its own.
bool WordStartsBetween(char32_t prev, char32_t cur)
{
    if (prev == '\n')
        return true;
    if (IsBreak(cur))
        return prev != '\r';
    if (IsSpace(cur))
        return false;
    return IsSpace(prev) || WordClass(prev) != WordClass(cur);
}

size_t Last(const DecodedText& text)
{
    return text.characters.size() - 1; // the end's entry
}

// The index of the character that starts at or holds the offset.
size_t IndexOf(const DecodedText& text, int offset)
{
    const Characters& chars = text.characters;
    auto after = std::upper_bound(chars.begin(), chars.end(), offset,
                                  [](int at, const TextCharacter& c) { return at < c.offset; });
    return after == chars.begin() ? 0 : (size_t)(after - chars.begin()) - 1;
}

// The line the character at index i is on.
int LineOfIndex(const DecodedText& text, size_t i)
{
    return (int)(std::upper_bound(text.lines.begin(), text.lines.end(), (int)i) - text.lines.begin()) - 1;
}

bool BoundaryAt(const DecodedText& text, ReadingUnit unit, size_t i)
{
    if (i == 0 || i >= Last(text))
        return true;
    switch (Effective(unit))
    {
    case ReadingUnit::Character: return true;
    case ReadingUnit::Line:
    case ReadingUnit::Paragraph: return text.characters[i - 1].code == '\n';
    case ReadingUnit::Document: return false;
    default: return WordStartsBetween(text.characters[i - 1].code, text.characters[i].code);
    }
}

// The index of the first boundary after index i (the end at the end).
size_t NextIndex(const DecodedText& text, ReadingUnit unit, size_t i)
{
    if (i >= Last(text))
        return Last(text);
    switch (Effective(unit))
    {
    case ReadingUnit::Character: return i + 1;
    case ReadingUnit::Document: return Last(text);
    case ReadingUnit::Line:
    case ReadingUnit::Paragraph: {
        const int line = LineOfIndex(text, i);
        return line + 1 < (int)text.lines.size() ? (size_t)text.lines[line + 1] : Last(text);
    }
    default: break;
    }
    size_t next = i + 1;
    while (!BoundaryAt(text, unit, next))
        next++;
    return next;
}

// The index of the last boundary before index i (0 at the start).
size_t PreviousIndex(const DecodedText& text, ReadingUnit unit, size_t i)
{
    if (i == 0)
        return 0;
    switch (Effective(unit))
    {
    case ReadingUnit::Character: return i - 1;
    case ReadingUnit::Document: return 0;
    case ReadingUnit::Line:
    case ReadingUnit::Paragraph: return (size_t)text.lines[LineOfIndex(text, i - 1)];
    default: break;
    }
    size_t previous = i - 1;
    while (!BoundaryAt(text, unit, previous))
        previous--;
    return previous;
}

int OffsetAt(const DecodedText& text, size_t i)
{
    return text.characters[i].offset;
}

// Where the last unit a range that is not empty can hold starts: after a last
// line break, the empty last line is one.
size_t LastUnitIndex(const DecodedText& text, ReadingUnit unit)
{
    if (ByLine(unit))
        return (size_t)text.lines.back();
    return PreviousIndex(text, unit, Last(text));
}

// The index of the character holding the byte.
size_t IndexOfByte(const DecodedText& text, int byte)
{
    const Characters& chars = text.characters;
    auto after =
        std::upper_bound(chars.begin(), chars.end(), byte, [](int at, const TextCharacter& c) { return at < c.byte; });
    return after == chars.begin() ? 0 : (size_t)(after - chars.begin()) - 1;
}

// The index of the last character of a line, its line break's when it has one
// ("\r" when the break is "\r\n"), else the end's.
size_t LineEndIndex(const DecodedText& text, int line)
{
    if (line + 1 >= (int)text.lines.size())
        return Last(text);
    size_t end = (size_t)text.lines[line + 1] - 1; // the "\n"
    if (end > (size_t)text.lines[line] && text.characters[end - 1].code == '\r')
        end--;
    return end;
}

} // namespace

DecodedText DecodeText(std::string utf8, const std::function<float(char32_t)>& advance)
{
    DecodedText text;
    text.utf8 = std::move(utf8);
    const char* const begin = text.utf8.c_str();
    const char* const end = begin + text.utf8.size();
    text.characters.reserve(text.utf8.size() + 1);
    text.lines.push_back(0);
    int offset = 0;
    float x = 0.0f;
    for (const char* at = begin; at < end;)
    {
        unsigned int c = (unsigned char)*at;
        int size = 1;
        if (c >= 0x80)
            size = std::max(1, ImTextCharFromUtf8(&c, at, end));
        text.characters.push_back({(char32_t)c, (int)(at - begin), offset, x});
        // As the library lays a line out: a line break starts the next at 0,
        // and "\r" takes no room.
        if (c == '\n')
        {
            x = 0.0f;
            text.lines.push_back((int)text.characters.size());
        }
        else if (c != '\r' && advance)
            x += advance((char32_t)c);
        offset += c >= 0x10000 ? 2 : 1;
        at += size;
    }
    text.characters.push_back({kEnd, (int)text.utf8.size(), offset, x});
    return text;
}

int TextLength(const DecodedText& text)
{
    return text.characters.back().offset;
}

int CharacterOffset(const DecodedText& text, int offset)
{
    return OffsetAt(text, IndexOf(text, offset));
}

int ByteOfOffset(const DecodedText& text, int offset)
{
    return text.characters[IndexOf(text, offset)].byte;
}

int OffsetOfByte(const DecodedText& text, int byte)
{
    return OffsetAt(text, IndexOfByte(text, byte));
}

std::wstring TextBetween(const DecodedText& text, int start, int end)
{
    std::wstring out;
    for (size_t i = IndexOf(text, start); i < Last(text) && OffsetAt(text, i) < end; i++)
    {
        const char32_t c = text.characters[i].code;
        if (c >= 0x10000)
        {
            out.push_back((wchar_t)(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back((wchar_t)(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        else
            out.push_back((wchar_t)c);
    }
    return out;
}

bool IsBoundary(const DecodedText& text, ReadingUnit unit, int offset)
{
    const size_t i = IndexOf(text, offset);
    return OffsetAt(text, i) == offset && BoundaryAt(text, unit, i);
}

int NextBoundary(const DecodedText& text, ReadingUnit unit, int offset)
{
    return OffsetAt(text, NextIndex(text, unit, IndexOf(text, offset)));
}

int PreviousBoundary(const DecodedText& text, ReadingUnit unit, int offset)
{
    size_t i = IndexOf(text, offset);
    if (OffsetAt(text, i) < offset && i < Last(text)) // within a character: its start is before the offset
        i++;
    return OffsetAt(text, PreviousIndex(text, unit, i));
}

void ExpandToUnit(const DecodedText& text, ReadingUnit unit, int& start, int& end)
{
    size_t i = IndexOf(text, start);
    if (i == Last(text))
    {
        // No character starts at the end: by line, the last line; by
        // document, all of it; otherwise nothing.
        i = ByLine(unit) ? (size_t)text.lines.back() : Effective(unit) == ReadingUnit::Document ? 0 : i;
        start = OffsetAt(text, i);
        end = TextLength(text);
        return;
    }
    if (!BoundaryAt(text, unit, i))
        i = PreviousIndex(text, unit, i);
    start = OffsetAt(text, i);
    end = OffsetAt(text, NextIndex(text, unit, i));
}

int MoveRange(const DecodedText& text, ReadingUnit unit, int count, int& start, int& end)
{
    const bool empty = start == end;
    size_t at = IndexOf(text, start);
    if (!empty && !BoundaryAt(text, unit, at))
        at = PreviousIndex(text, unit, at);
    // A range that is not empty holds a unit, so it goes no further than the last.
    const size_t last = empty ? Last(text) : LastUnitIndex(text, unit);
    int moved = 0;
    while (moved < count && at < last)
    {
        at = NextIndex(text, unit, at);
        moved++;
    }
    while (moved > count && at > 0)
    {
        at = PreviousIndex(text, unit, at);
        moved--;
    }
    if (moved == 0)
        return 0;
    start = OffsetAt(text, at);
    end = empty ? start : OffsetAt(text, NextIndex(text, unit, at));
    return moved;
}

int MoveEndpoint(const DecodedText& text, ReadingUnit unit, int count, bool moveStart, int& start, int& end)
{
    size_t at = IndexOf(text, moveStart ? start : end);
    int moved = 0;
    while (moved < count && at < Last(text))
    {
        at = NextIndex(text, unit, at);
        moved++;
    }
    while (moved > count && at > 0)
    {
        at = PreviousIndex(text, unit, at);
        moved--;
    }
    if (moved == 0)
        return 0;
    const int offset = OffsetAt(text, at);
    if (moveStart)
    {
        start = offset;
        end = std::max(end, start);
    }
    else
    {
        end = offset;
        start = std::min(start, end);
    }
    return moved;
}

int LineCount(const DecodedText& text)
{
    return (int)text.lines.size();
}

int LineOf(const DecodedText& text, int offset)
{
    return LineOfIndex(text, IndexOf(text, offset));
}

void LineBounds(const DecodedText& text, int line, int& start, int& end)
{
    line = std::clamp(line, 0, LineCount(text) - 1);
    start = OffsetAt(text, (size_t)text.lines[line]);
    end = OffsetAt(text, LineEndIndex(text, line));
}

float XOf(const DecodedText& text, int offset)
{
    return text.characters[IndexOf(text, offset)].x;
}

int OffsetNearestX(const DecodedText& text, int line, float x, float minX, float maxX)
{
    line = std::clamp(line, 0, LineCount(text) - 1);
    const Characters& chars = text.characters;
    const auto first = chars.begin() + text.lines[line];
    const auto last = chars.begin() + (ptrdiff_t)LineEndIndex(text, line) + 1; // its end is a boundary too
    // Across a line the characters only go right.
    auto at = std::lower_bound(first, last, x, [](const TextCharacter& c, float to) { return c.x < to; });
    if (at == last || (at != first && x - (at - 1)->x <= at->x - x))
        --at;
    // Rather one that is drawn where the line shows.
    if (at->x < minX && at + 1 != last && (at + 1)->x <= maxX)
        ++at;
    else if (at->x > maxX && at != first && (at - 1)->x >= minX)
        --at;
    return at->offset;
}
