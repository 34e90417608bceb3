#pragma once
// Reading a UTF-8 text the way a screen reader asks for it: by character,
// word, line, paragraph or the whole document, at offsets counted in UTF-16
// code units, as UI Automation counts them. A character outside the Basic
// Multilingual Plane is one character of two units, never split: an offset
// between its two halves is taken as the offset before it. A byte that is not
// valid UTF-8 reads as U+FFFD, one unit, as it is drawn. The text box does not
// wrap: a line ends after a line break, "\n" or "\r\n", and a paragraph is a
// line; a lone "\r" breaks no line, as the box draws it as nothing. These are
// plain functions of the text alone.
#include <string>
#include <string_view>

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

// The length in UTF-16 code units.
int TextLength(std::string_view utf8);

// The offset itself when it starts a character, else the start of the
// character it falls in; clamped to [0, length].
int CharacterOffset(std::string_view utf8, int offset);

// The byte a UTF-16 offset starts at, and the other way round.
size_t ByteOfOffset(std::string_view utf8, int offset);
int OffsetOfByte(std::string_view utf8, size_t byte);

// The text between two offsets, as UTF-16.
std::wstring TextBetween(std::string_view utf8, int start, int end);

// Whether a unit starts (or the text ends) at the offset; 0 and the length
// always are boundaries.
bool IsBoundary(std::string_view utf8, ReadingUnit unit, int offset);
// The first boundary after the offset (the length at the end), and the last
// one before it (0 at the start).
int NextBoundary(std::string_view utf8, ReadingUnit unit, int offset);
int PreviousBoundary(std::string_view utf8, ReadingUnit unit, int offset);

// The range made the whole unit its start is in; a range at the very end of
// a text takes the last unit. An empty text stays an empty range.
void ExpandToUnit(std::string_view utf8, ReadingUnit unit, int& start, int& end);

// Moves the range count units forward (negative: back), as a text range's
// Move: an empty range stays empty at the boundary it reaches, any other
// becomes the whole unit there. Returns how many units it moved.
int MoveRange(std::string_view utf8, ReadingUnit unit, int count, int& start, int& end);

// Moves one end of the range (the start when moveStart) count units; should
// it pass the other end, the range becomes empty there. Returns how many units
// it moved.
int MoveEndpoint(std::string_view utf8, ReadingUnit unit, int count, bool moveStart, int& start, int& end);

// Which line (from 0) the offset is on, and where that line starts and ends
// (before its line break).
int LineOf(std::string_view utf8, int offset);
void LineBounds(std::string_view utf8, int line, int& start, int& end);
