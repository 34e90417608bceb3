// The text units a screen reader reads the text box by, over UTF-8 with
// UTF-16 offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/text_units.h"

namespace
{

// "a", U+1F600 (two UTF-16 units), "b".
const char kPair[] = "a\xF0\x9F\x98\x80"
                     "b";
// Lines ended by "\n" and "\r\n", a lone "\r" that ends none (the box draws
// it as nothing), and Japanese (one unit each, three bytes each).
const char kLines[] = "one two\n\xE6\x97\xA5\xE6\x9C\xAC\r\nthree, four\rlast";

std::vector<int> Boundaries(const std::string& text, ReadingUnit unit)
{
    std::vector<int> out;
    for (int offset = 0; offset <= TextLength(text); offset++)
        if (IsBoundary(text, unit, offset))
            out.push_back(offset);
    return out;
}

struct BoundaryCase
{
    const char* name;
    std::string text;
    ReadingUnit unit;
    std::vector<int> boundaries;
};

TEST(TextUnitsTest, UnitsStartWhereAReaderExpects)
{
    const BoundaryCase cases[] = {
        {"characters, a pair whole", kPair, ReadingUnit::Character, {0, 1, 3, 4}},
        {"characters, Japanese", kLines, ReadingUnit::Character, {}},
        {"words", "one two  three", ReadingUnit::Word, {0, 4, 9, 14}},
        {"words, marks apart", "a,b (c)", ReadingUnit::Word, {0, 1, 2, 4, 5, 6, 7}},
        {"words, line breaks on their own", kLines, ReadingUnit::Word, {0, 4, 7, 8, 10, 12, 17, 19, 23, 24, 28}},
        {"format reads as words", "one two", ReadingUnit::Format, {0, 4, 7}},
        {"lines: \\n and \\r\\n", kLines, ReadingUnit::Line, {0, 8, 12, 28}},
        {"paragraphs are lines", kLines, ReadingUnit::Paragraph, {0, 8, 12, 28}},
        {"a line break at the end", "a\n", ReadingUnit::Line, {0, 2}},
        {"document", kLines, ReadingUnit::Document, {0, 28}},
        {"page reads as the document", kLines, ReadingUnit::Page, {0, 28}},
        {"empty text", "", ReadingUnit::Word, {0}},
    };
    for (const BoundaryCase& c : cases)
    {
        if (c.boundaries.empty()) // every offset
        {
            EXPECT_EQ(Boundaries(c.text, c.unit).size(), (size_t)TextLength(c.text) + 1) << c.name;
            continue;
        }
        EXPECT_EQ(Boundaries(c.text, c.unit), c.boundaries) << c.name;
    }
}

TEST(TextUnitsTest, OffsetsCountUtf16UnitsAndKeepPairsWhole)
{
    EXPECT_EQ(TextLength(kPair), 4);
    EXPECT_EQ(TextLength(kLines), 28);
    EXPECT_EQ(TextBetween(kPair, 0, 4), L"a\xD83D\xDE00"
                                        L"b");
    EXPECT_EQ(TextBetween(kPair, 1, 3), L"\xD83D\xDE00");
    EXPECT_EQ(TextBetween(kLines, 8, 10), L"\x65E5\x672C");
    // An offset between the two halves is the offset before the pair.
    EXPECT_EQ(CharacterOffset(kPair, 2), 1);
    EXPECT_EQ(CharacterOffset(kPair, 9), 4);
    EXPECT_EQ(CharacterOffset(kPair, -1), 0);
    EXPECT_EQ(ByteOfOffset(kPair, 1), 1u);
    EXPECT_EQ(ByteOfOffset(kPair, 3), 5u);
    EXPECT_EQ(ByteOfOffset(kLines, 9), 11u);
    EXPECT_EQ(OffsetOfByte(kPair, 5), 3);
    EXPECT_EQ(OffsetOfByte(kLines, 11), 9);
    // Bytes that are not UTF-8 read as U+FFFD each, as drawn.
    EXPECT_EQ(TextBetween("a\xFF\xC3", 0, 3), L"a\xFFFD\xFFFD");
    EXPECT_EQ(TextBetween("\xED\xA0\x80", 0, 9), L"\xFFFD\xFFFD\xFFFD") << "an encoded surrogate";
}

struct MoveCase
{
    const char* name;
    std::string text;
    ReadingUnit unit;
    int start, end, count;
    int movedStart, movedEnd, moved;
};

TEST(TextUnitsTest, RangesExpandAndMoveByUnits)
{
    const MoveCase moves[] = {
        {"a caret to the next character", kPair, ReadingUnit::Character, 0, 0, 1, 1, 1, 1},
        {"over a pair in one step", kPair, ReadingUnit::Character, 1, 1, 1, 3, 3, 1},
        {"a character range over a pair", kPair, ReadingUnit::Character, 0, 1, 1, 1, 3, 1},
        {"a caret three words on", kLines, ReadingUnit::Word, 0, 0, 3, 8, 8, 3},
        {"a word range two words back", kLines, ReadingUnit::Word, 12, 17, -2, 8, 10, -2},
        {"a line range to the next line", kLines, ReadingUnit::Line, 0, 8, 1, 8, 12, 1},
        {"past the last line: as far as it goes", kLines, ReadingUnit::Line, 0, 8, 10, 12, 28, 2},
        {"a caret past the end", kLines, ReadingUnit::Line, 0, 0, 10, 28, 28, 3},
        {"back past the start", kLines, ReadingUnit::Line, 12, 24, -5, 0, 8, -2},
        {"by document, nowhere to go", kLines, ReadingUnit::Document, 0, 28, 1, 0, 28, 0},
    };
    for (const MoveCase& m : moves)
    {
        int start = m.start, end = m.end;
        EXPECT_EQ(MoveRange(m.text, m.unit, m.count, start, end), m.moved) << m.name;
        EXPECT_EQ(start, m.movedStart) << m.name;
        EXPECT_EQ(end, m.movedEnd) << m.name;
    }

    const MoveCase expansions[] = {
        {"a caret in a word", kLines, ReadingUnit::Word, 5, 5, 0, 4, 7, 0},
        {"a caret on a pair's second half", kPair, ReadingUnit::Character, 2, 2, 0, 1, 3, 0},
        {"the line holding a caret", kLines, ReadingUnit::Line, 14, 14, 0, 12, 28, 0},
        {"a caret at the end takes the last line", kLines, ReadingUnit::Line, 28, 28, 0, 12, 28, 0},
        {"the document", kLines, ReadingUnit::Document, 3, 5, 0, 0, 28, 0},
        {"an empty text", "", ReadingUnit::Line, 0, 0, 0, 0, 0, 0},
    };
    for (const MoveCase& e : expansions)
    {
        int start = e.start, end = e.end;
        ExpandToUnit(e.text, e.unit, start, end);
        EXPECT_EQ(start, e.movedStart) << e.name;
        EXPECT_EQ(end, e.movedEnd) << e.name;
    }
}

TEST(TextUnitsTest, EndpointsMoveAloneAndPushTheOtherAlong)
{
    int start = 0, end = 0;
    EXPECT_EQ(MoveEndpoint(kLines, ReadingUnit::Word, 2, false, start, end), 2);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 7);
    EXPECT_EQ(MoveEndpoint(kLines, ReadingUnit::Line, 1, true, start, end), 1);
    EXPECT_EQ(start, 8) << "the start passed the end";
    EXPECT_EQ(end, 8);
    EXPECT_EQ(MoveEndpoint(kLines, ReadingUnit::Character, -20, true, start, end), -8);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 8);
}

TEST(TextUnitsTest, LinesAreNumberedFromTheTop)
{
    const int offsets[] = {0, 7, 8, 11, 12, 23, 24, 28};
    const int lines[] = {0, 0, 1, 1, 2, 2, 2, 2};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(LineOf(kLines, offsets[i]), lines[i]) << offsets[i];
    const int bounds[][2] = {{0, 7}, {8, 10}, {12, 28}};
    for (int line = 0; line < 3; line++)
    {
        int start = -1, end = -1;
        LineBounds(kLines, line, start, end);
        EXPECT_EQ(start, bounds[line][0]) << line;
        EXPECT_EQ(end, bounds[line][1]) << line;
    }
}

} // namespace
