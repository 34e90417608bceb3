#pragma once
// Reading a text the way a screen reader asks for it: by character, word,
// line, paragraph or the whole document, at offsets counted in UTF-16 code
// units, as UI Automation counts them, and where each character is drawn.
//
// The text is decoded once, when it is recorded (DecodeText): each character
// with the byte it starts at, its UTF-16 offset and where it is drawn across
// its line. Every call below reads that record, so none costs more than the
// part of the text it answers about, and most cost a search of it.
//
// The decoding is the one the library draws with (ImTextCharFromUtf8): a
// character outside the Basic Multilingual Plane is one character of two
// units, never split (an offset between its halves is taken as the offset
// before it); bytes that are not valid UTF-8 are drawn as one U+FFFD for as
// many bytes as the library takes with them, and read as that one character.
// The text box does not wrap: a line ends after a line break, "\n" or "\r\n",
// and a paragraph is a line; a lone "\r" breaks no line, as the box draws it as
// nothing. A text that ends with a line break ends with an empty line. The end
// of the text is a boundary of every unit.
#include <functional>
#include <string>
#include <vector>

// In UI Automation's order, smallest first; Format and Page read as the next
// larger unit this text has (Word and Document).
enum class ReadingUnit
{
    Character,
    Format,
    Word,
    Line,
    Paragraph,
    Page,
    Document
};

// One character as it is drawn: its code point, where it starts in the
// UTF-8 text and in UTF-16 units, and how far across its line it is drawn.
struct TextCharacter
{
    char32_t code;
    int byte;
    int offset;
    float x;
};

// A text decoded once: its characters in order and one more for the end of
// the text (whose x is where the last line ends), and where each line starts.
struct DecodedText
{
    std::string utf8;
    std::vector<TextCharacter> characters;
    std::vector<int> lines; // the index in characters of each line's first (or of the end)
};

// Decodes a UTF-8 text; advance gives the width each character is drawn with
// (without it every character is drawn 0 wide).
DecodedText DecodeText(std::string utf8, const std::function<float(char32_t)>& advance = nullptr);

// The length in UTF-16 code units.
int TextLength(const DecodedText& text);

// The offset itself when it starts a character, else the start of the
// character it falls in; clamped to [0, length].
int CharacterOffset(const DecodedText& text, int offset);

// The byte a UTF-16 offset's character starts at, and the offset of the
// character a byte belongs to.
int ByteOfOffset(const DecodedText& text, int offset);
int OffsetOfByte(const DecodedText& text, int byte);

// The text between two offsets, as UTF-16.
std::wstring TextBetween(const DecodedText& text, int start, int end);

// Whether a unit starts (or the text ends) at the offset; 0 and the length
// always are boundaries.
bool IsBoundary(const DecodedText& text, ReadingUnit unit, int offset);
// The first boundary after the offset (the length at the end), and the last
// one before it (0 at the start).
int NextBoundary(const DecodedText& text, ReadingUnit unit, int offset);
int PreviousBoundary(const DecodedText& text, ReadingUnit unit, int offset);

// The range made the whole unit its start is in. At the end of the text there
// is no character, word or line break: a range there stays empty, and by line
// it takes the last line, which is empty after a last line break.
void ExpandToUnit(const DecodedText& text, ReadingUnit unit, int& start, int& end);

// Moves the range count units forward (negative: back), as a text range's
// Move: an empty range stays empty at the boundary it reaches, any other
// becomes the whole unit there (after a last line break, the empty last line
// is a line to move to). Returns how many units it moved; a range that moves
// none stays as it was.
int MoveRange(const DecodedText& text, ReadingUnit unit, int count, int& start, int& end);

// Moves one end of the range (the start when moveStart) count units; should
// it pass the other end, the range becomes empty there. Returns how many units
// it moved; a range that moves none stays as it was.
int MoveEndpoint(const DecodedText& text, ReadingUnit unit, int count, bool moveStart, int& start, int& end);

// How many lines the text has (an empty text has one), which line (from 0) the
// offset is on, and where a line starts and ends (before its line break).
int LineCount(const DecodedText& text);
int LineOf(const DecodedText& text, int offset);
void LineBounds(const DecodedText& text, int line, int& start, int& end);

// How far across its line the character at the offset is drawn.
float XOf(const DecodedText& text, int offset);
// The character boundary of the line drawn nearest x, among those drawn
// within [minX, maxX] when the line has any there.
int OffsetNearestX(const DecodedText& text, int line, float x, float minX, float maxX);
