#include "access/text_units.h"

#include <vector>

namespace
{

const char32_t kNone = 0xFFFFFFFF; // before the start or after the end
const char32_t kReplacement = 0xFFFD;

// The code point at byte i and how many bytes it takes; a byte that starts no
// valid sequence is U+FFFD on its own.
char32_t Decode(std::string_view s, size_t i, size_t& size)
{
    const unsigned char b = (unsigned char)s[i];
    size = 1;
    if (b < 0x80)
        return b;
    int more;
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF)
        more = 1, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        more = 2, c = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
        more = 3, c = b & 0x07;
    else
        return kReplacement;
    if (i + (size_t)more >= s.size())
        return kReplacement;
    for (int k = 1; k <= more; k++)
    {
        const unsigned char n = (unsigned char)s[i + k];
        if ((n & 0xC0) != 0x80)
            return kReplacement;
        c = (c << 6) | (n & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid.
    if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return kReplacement;
    size = (size_t)more + 1;
    return c;
}

int Units(char32_t c)
{
    return c >= 0x10000 ? 2 : 1;
}

// One character of the text: where it starts, in bytes and in UTF-16 units.
struct Character
{
    char32_t c;
    size_t byte;
    int offset;
};

// Walks the characters once; the last entry is the end of the text (kNone).
std::vector<Character> Characters(std::string_view s)
{
    std::vector<Character> out;
    out.reserve(s.size() + 1);
    size_t byte = 0;
    int offset = 0;
    while (byte < s.size())
    {
        size_t size;
        const char32_t c = Decode(s, byte, size);
        out.push_back({c, byte, offset});
        byte += size;
        offset += Units(c);
    }
    out.push_back({kNone, byte, offset});
    return out;
}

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
    if (c == kNone || IsBreak(c))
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

// Whether a unit starts between prev and cur (kNone at either end).
bool Between(ReadingUnit unit, char32_t prev, char32_t cur)
{
    if (prev == kNone || cur == kNone)
        return true;
    const bool lineStart = prev == '\n';
    switch (Effective(unit))
    {
    case ReadingUnit::Character: return true;
    case ReadingUnit::Line:
    case ReadingUnit::Paragraph: return lineStart;
    case ReadingUnit::Document: return false;
    default: break;
    }
    // Words: a word takes the spaces after it; a line break is a word of its own.
    if (lineStart)
        return true;
    if (IsBreak(cur))
        return prev != '\r';
    if (IsSpace(cur))
        return false;
    return IsSpace(prev) || WordClass(prev) != WordClass(cur);
}

// The index in chars of the character that starts at or holds the offset.
size_t IndexOf(const std::vector<Character>& chars, int offset)
{
    if (offset <= 0)
        return 0;
    size_t low = 0, high = chars.size() - 1;
    while (low < high) // the last character starting at or before offset
    {
        const size_t mid = (low + high + 1) / 2;
        if (chars[mid].offset <= offset)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

bool BoundaryAt(const std::vector<Character>& chars, ReadingUnit unit, size_t i)
{
    return Between(unit, i == 0 ? kNone : chars[i - 1].c, chars[i].c);
}

int Next(const std::vector<Character>& chars, ReadingUnit unit, int offset)
{
    for (size_t i = IndexOf(chars, offset) + 1; i < chars.size(); i++)
        if (BoundaryAt(chars, unit, i))
            return chars[i].offset;
    return chars.back().offset;
}

int Previous(const std::vector<Character>& chars, ReadingUnit unit, int offset)
{
    size_t i = IndexOf(chars, offset);
    if (chars[i].offset == offset || i == chars.size() - 1)
        i = i == 0 ? 0 : i - 1; // strictly before the offset
    for (;; i--)
    {
        if (BoundaryAt(chars, unit, i))
            return chars[i].offset;
        if (i == 0)
            return 0;
    }
}

} // namespace

int TextLength(std::string_view utf8)
{
    return Characters(utf8).back().offset;
}

int CharacterOffset(std::string_view utf8, int offset)
{
    const std::vector<Character> chars = Characters(utf8);
    return chars[IndexOf(chars, offset)].offset;
}

size_t ByteOfOffset(std::string_view utf8, int offset)
{
    const std::vector<Character> chars = Characters(utf8);
    return chars[IndexOf(chars, offset)].byte;
}

int OffsetOfByte(std::string_view utf8, size_t byte)
{
    const std::vector<Character> chars = Characters(utf8);
    for (const Character& ch : chars)
        if (ch.byte >= byte)
            return ch.offset;
    return chars.back().offset;
}

std::wstring TextBetween(std::string_view utf8, int start, int end)
{
    std::wstring out;
    for (const Character& ch : Characters(utf8))
    {
        if (ch.c == kNone || ch.offset >= end)
            break;
        if (ch.offset < start)
            continue;
        if (ch.c >= 0x10000)
        {
            out.push_back((wchar_t)(0xD800 + ((ch.c - 0x10000) >> 10)));
            out.push_back((wchar_t)(0xDC00 + ((ch.c - 0x10000) & 0x3FF)));
        }
        else
            out.push_back((wchar_t)ch.c);
    }
    return out;
}

bool IsBoundary(std::string_view utf8, ReadingUnit unit, int offset)
{
    const std::vector<Character> chars = Characters(utf8);
    const size_t i = IndexOf(chars, offset);
    return chars[i].offset == offset && BoundaryAt(chars, unit, i);
}

int NextBoundary(std::string_view utf8, ReadingUnit unit, int offset)
{
    return Next(Characters(utf8), unit, offset);
}

int PreviousBoundary(std::string_view utf8, ReadingUnit unit, int offset)
{
    return Previous(Characters(utf8), unit, offset);
}

void ExpandToUnit(std::string_view utf8, ReadingUnit unit, int& start, int& end)
{
    const std::vector<Character> chars = Characters(utf8);
    const int length = chars.back().offset;
    const size_t i = IndexOf(chars, start);
    start = chars[i].offset;
    if (start >= length)
        start = length > 0 ? Previous(chars, unit, length) : 0;
    else if (!BoundaryAt(chars, unit, IndexOf(chars, start)))
        start = Previous(chars, unit, start);
    end = start < length ? Next(chars, unit, start) : length;
}

int MoveRange(std::string_view utf8, ReadingUnit unit, int count, int& start, int& end)
{
    const std::vector<Character> chars = Characters(utf8);
    const int length = chars.back().offset;
    const bool empty = start == end;
    int at = chars[IndexOf(chars, start)].offset;
    if (!empty && at < length && !BoundaryAt(chars, unit, IndexOf(chars, at)))
        at = Previous(chars, unit, at);
    int moved = 0;
    // A range that is not empty holds a unit, so it can start at the last unit at most.
    const int last = empty ? length : (length > 0 ? Previous(chars, unit, length) : 0);
    while (moved < count && at < last)
    {
        at = Next(chars, unit, at);
        moved++;
    }
    while (moved > count && at > 0)
    {
        at = Previous(chars, unit, at);
        moved--;
    }
    start = at;
    end = empty ? at : (at < length ? Next(chars, unit, at) : length);
    return moved;
}

int MoveEndpoint(std::string_view utf8, ReadingUnit unit, int count, bool moveStart, int& start, int& end)
{
    const std::vector<Character> chars = Characters(utf8);
    const int length = chars.back().offset;
    int at = chars[IndexOf(chars, moveStart ? start : end)].offset;
    int moved = 0;
    while (moved < count && at < length)
    {
        at = Next(chars, unit, at);
        moved++;
    }
    while (moved > count && at > 0)
    {
        at = Previous(chars, unit, at);
        moved--;
    }
    if (moveStart)
    {
        start = at;
        if (end < start)
            end = start;
    }
    else
    {
        end = at;
        if (start > end)
            start = end;
    }
    return moved;
}

int LineOf(std::string_view utf8, int offset)
{
    const std::vector<Character> chars = Characters(utf8);
    int line = 0;
    for (size_t i = 1; i < chars.size() && chars[i].offset <= offset; i++)
        if (BoundaryAt(chars, ReadingUnit::Line, i) && chars[i].c != kNone)
            line++;
    return line;
}

void LineBounds(std::string_view utf8, int line, int& start, int& end)
{
    const std::vector<Character> chars = Characters(utf8);
    size_t i = 0;
    for (int at = 0; at < line && i + 1 < chars.size();)
    {
        i++;
        if (BoundaryAt(chars, ReadingUnit::Line, i) && chars[i].c != kNone)
            at++;
    }
    start = chars[i].offset;
    while (i + 1 < chars.size() && chars[i].c != '\n' && !(chars[i].c == '\r' && chars[i + 1].c == '\n'))
        i++;
    end = chars[i].offset;
}
