// The text units a screen reader reads the text box by, over a UTF-8 text
// decoded once, with UTF-16 offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/text_units.h"
#include "imgui.h"
#include "imgui_internal.h" // ImTextCharFromUtf8, the library's decoding

namespace
{

// "a", U+1F600 (two UTF-16 units), "b".
const char kPair[] = "a\xF0\x9F\x98\x80"
                     "b";
// Lines ended by "\n" and "\r\n", a lone "\r" that ends none (the box draws
// it as nothing), and Japanese (one unit each, three bytes each).
const char kLines[] = "one two\n\xE6\x97\xA5\xE6\x9C\xAC\r\nthree, four\rlast";

// Asks about each offset in turn, the end of the text included, so a boundary after the last
// character is listed too.
std::vector<int> Boundaries(const std::string& text, ReadingUnit unit)
{
    const DecodedText decoded = DecodeText(text);
    std::vector<int> out;
    for (int offset = 0; offset <= TextLength(decoded); offset++)
        if (IsBoundary(decoded, unit, offset))
            out.push_back(offset);
    return out;
}

// Decoded, each character 10 pixels wide.
DecodedText Decoded(const std::string& text)
{
    // One width for all code points lets the expected positions be worked out by hand: the third
    // character of a line is at 20.
    return DecodeText(text, [](char32_t) { return 10.0f; });
}

// An empty list of boundaries means that every offset is one, not that there are none.
struct BoundaryCase
{
    const char* name;
    std::string text;
    ReadingUnit unit;
    std::vector<int> boundaries;
};

TEST(TextUnitsTest, UnitsStartWhereAReaderExpects)
{
    // In kLines, "one two" is 0 to 7 with its break at 7, the Japanese is 8 to 10 with "\r\n" at
    // 10 and 11, "three, four" is 12 to 23, the lone "\r" is at 23 and "last" runs from 24 to 28.
    // A word keeps the spaces after it, so "two  " runs from 4 to 9 in the words case; punctuation
    // and line breaks are units of their own.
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
            // Boundaries lists an offset at most once, so this count is reached only if none is
            // missing. For kLines it is 29, which also shows that "\r" and "\n" count as two
            // characters.
            EXPECT_EQ(Boundaries(c.text, c.unit).size(), (size_t)TextLength(Decoded(c.text)) + 1) << c.name;
            continue;
        }
        EXPECT_EQ(Boundaries(c.text, c.unit), c.boundaries) << c.name;
    }
}

TEST(TextUnitsTest, OffsetsCountUtf16UnitsAndKeepPairsWhole)
{
    // In bytes, kPair has "a" at 0, the pair's character at 1 to 4 and "b" at 5; in UTF-16 units
    // they are at 0, 1 to 2 and 3. The expectations below convert between these two scales.
    const DecodedText pair = Decoded(kPair), lines = Decoded(kLines);
    EXPECT_EQ(TextLength(pair), 4);
    EXPECT_EQ(TextLength(lines), 28);
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(TextBetween(pair, 0, 4), L"a\xD83D\xDE00"
                                       L"b");
    EXPECT_EQ(TextBetween(pair, 1, 3), L"\xD83D\xDE00");
    EXPECT_EQ(TextBetween(lines, 8, 10), L"\x65E5\x672C");
    // An offset between the two halves is the offset before the pair.
    EXPECT_EQ(CharacterOffset(pair, 2), 1);
    // Offsets outside the text are brought back to its nearer end.
    EXPECT_EQ(CharacterOffset(pair, 9), 4);
    EXPECT_EQ(CharacterOffset(pair, -1), 0);
    EXPECT_EQ(ByteOfOffset(pair, 1), 1);
    EXPECT_EQ(ByteOfOffset(pair, 3), 5);
    // The first line is eight bytes and the first Japanese character three, so the second one
    // starts at byte 11.
    EXPECT_EQ(ByteOfOffset(lines, 9), 11);
    EXPECT_EQ(OffsetOfByte(pair, 5), 3);
    EXPECT_EQ(OffsetOfByte(pair, 3), 1) << "a byte inside the pair belongs to it";
    EXPECT_EQ(OffsetOfByte(lines, 11), 9);
}

// Bytes that are not UTF-8 are what the library draws for them: one U+FFFD
// for as many bytes as it takes with it (a lead byte takes as many as it
// announces, whatever they are), so the characters after them are where they
// are drawn.
TEST(TextUnitsTest, BytesThatAreNotUtf8AreReadAsTheyAreDrawn)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::wstring read;
    };
    // E6 announces three bytes, so in "\xE6\x97" "cd" it takes the "c" as well and only "d" is
    // left. C3 announces two and so takes the line break after it. At the end of the text a lead
    // byte takes just what is there.
    const Case cases[] = {
        {"a byte that starts nothing, a lead byte at the end", "a\xFF\xC3", L"a\xFFFD\xFFFD"},
        {"a file cut inside a character", "ab\xE6\x97", L"ab\xFFFD"},
        {"a lead byte takes what follows",
         "\xE6\x97"
         "cd",
         L"\xFFFD"
         L"d"},
        {"a line break among them is taken too", "x\xC3\ny", L"x\xFFFDy"},
        {"an encoded surrogate", "\xED\xA0\x80!", L"\xFFFD!"},
        {"past U+10FFFF", "\xF4\x90\x80\x80!", L"\xFFFD!"},
    };
    for (const Case& c : cases)
    {
        const DecodedText text = Decoded(c.text);
        EXPECT_EQ(TextBetween(text, 0, TextLength(text)), c.read) << c.name;
        // One character for each the library decodes, each 10 pixels on from the last.
        std::vector<int> starts;
        const char* end = c.text.c_str() + c.text.size();
        // The expected starts come from the library's own decoder, so the test holds DecodeText to
        // what is drawn and not to a second set of rules.
        for (const char* at = c.text.c_str(); at < end;)
        {
            unsigned int code = 0;
            starts.push_back((int)(at - c.text.c_str()));
            at += ImTextCharFromUtf8(&code, at, end);
        }
        // The extra entry stands for the end of the text. This is an assertion because the loop
        // below indexes by starts.
        ASSERT_EQ(text.characters.size(), starts.size() + 1) << c.name;
        for (size_t i = 0; i < starts.size(); i++)
        {
            EXPECT_EQ(text.characters[i].byte, starts[i]) << c.name;
            // No case has a line break left after decoding, so the positions grow by 10 from start
            // to end without going back to 0.
            EXPECT_EQ(text.characters[i].x, 10.0f * (float)i) << c.name;
        }
    }
    EXPECT_EQ(LineCount(Decoded("x\xC3\ny")), 1) << "no line break is drawn there";
}

// Where each character is drawn across its line: a line break starts the next
// line at 0, "\r" takes no room; the point nearest a place on a line, among
// those in view.
TEST(TextUnitsTest, CharactersAreWhereTheyAreDrawn)
{
    const DecodedText text = Decoded("ab\r\ncd\re\n");
    // One entry for each offset: "a", "b", "\r", "\n", "c", "d", "\r", "e", "\n" and the end. "\r"
    // adds no width, so what follows it shares its position: 20 for the first "\n" and for "e".
    const float x[] = {0, 10, 20, 20, 0, 10, 20, 20, 30, 0};
    for (int offset = 0; offset <= TextLength(text); offset++)
        EXPECT_EQ(XOf(text, offset), x[offset]) << offset;
    EXPECT_EQ(LineCount(text), 3);
    // The arguments after the line are the wanted position and the left and right edges of the
    // view. 14 is nearer to 10 than to 20, so the answer is offset 1.
    EXPECT_EQ(OffsetNearestX(text, 0, 14.0f, 0.0f, 100.0f), 1);
    EXPECT_EQ(OffsetNearestX(text, 0, 16.0f, 0.0f, 100.0f), 2);
    // Offsets 2 and 3 are both at 20; the earlier one is expected.
    EXPECT_EQ(OffsetNearestX(text, 0, 99.0f, 0.0f, 100.0f), 2) << "the line's end, before its break";
    // 10 and 20 are equally far from 15, but the view starts at 15, which rules out offset 5. Of
    // offsets 6 and 7, both at 20, the first is expected.
    EXPECT_EQ(OffsetNearestX(text, 1, 15.0f, 15.0f, 100.0f), 6) << "the nearest in view, not the nearest";
    EXPECT_EQ(OffsetNearestX(text, 2, 5.0f, 0.0f, 100.0f), 9) << "the empty last line";
}

// A range and a count, then the range expected afterwards and the units really moved, negative
// when going back. The expansions reuse the type and leave both counts at 0, unchecked.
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
    // A caret (start equal to end) stays a caret: three words on from 0 it passes 4 and 7 and
    // stops at 8. A range with text in it takes the whole unit it lands on: two words back from 12
    // is 10, then 8, giving 8 to 10. A range stops at the start of the last line, 12, after two
    // moves, while a caret can go on to 28 with a third. When nothing moves, the range stays as it
    // was, even if it covers only part of a unit.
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
        {"by no words, a part of one", kLines, ReadingUnit::Word, 1, 2, 0, 1, 2, 0},
        {"a part of the last line, nowhere to go", kLines, ReadingUnit::Line, 13, 15, 1, 13, 15, 0},
        {"a part of the first word, back", kLines, ReadingUnit::Word, 1, 2, -1, 1, 2, 0},
        {"a caret at the end, on", kLines, ReadingUnit::Character, 28, 28, 1, 28, 28, 0},
        {"the line before the empty last one, to it", "{\n}\n", ReadingUnit::Line, 2, 4, 1, 4, 4, 1},
        {"the empty last line, nowhere to go", "{\n}\n", ReadingUnit::Line, 4, 4, 1, 4, 4, 0},
        {"a caret on the empty last line, back", "{\n}\n", ReadingUnit::Line, 4, 4, -1, 2, 2, -1},
    };
    for (const MoveCase& m : moves)
    {
        int start = m.start, end = m.end;
        // Both ends are passed by reference and changed in place, so each case starts from fresh
        // copies.
        EXPECT_EQ(MoveRange(Decoded(m.text), m.unit, m.count, start, end), m.moved) << m.name;
        EXPECT_EQ(start, m.movedStart) << m.name;
        EXPECT_EQ(end, m.movedEnd) << m.name;
    }

    // At the very end of the text, a line or document still takes in the last one, so 28 becomes
    // 12 to 28, but a character or word has nothing there and stays empty. After a final line
    // break the last line is itself empty, so in "{\n}\n" offset 4 expands to 4 to 4.
    const MoveCase expansions[] = {
        {"a caret in a word", kLines, ReadingUnit::Word, 5, 5, 0, 4, 7, 0},
        {"a caret on a pair's second half", kPair, ReadingUnit::Character, 2, 2, 0, 1, 3, 0},
        {"the line holding a caret", kLines, ReadingUnit::Line, 14, 14, 0, 12, 28, 0},
        {"a caret at the end takes the last line", kLines, ReadingUnit::Line, 28, 28, 0, 12, 28, 0},
        {"a caret at the end is on no character", kLines, ReadingUnit::Character, 28, 28, 0, 28, 28, 0},
        {"a caret at the end is on no word", kLines, ReadingUnit::Word, 28, 28, 0, 28, 28, 0},
        {"the empty last line", "{\n}\n", ReadingUnit::Line, 4, 4, 0, 4, 4, 0},
        {"the empty last paragraph", "{\n}\n", ReadingUnit::Paragraph, 4, 4, 0, 4, 4, 0},
        {"no word after the last line break", "{\n}\n", ReadingUnit::Word, 4, 4, 0, 4, 4, 0},
        {"the document from its end", "{\n}\n", ReadingUnit::Document, 4, 4, 0, 0, 4, 0},
        {"the document", kLines, ReadingUnit::Document, 3, 5, 0, 0, 28, 0},
        {"an empty text", "", ReadingUnit::Line, 0, 0, 0, 0, 0, 0},
    };
    for (const MoveCase& e : expansions)
    {
        int start = e.start, end = e.end;
        ExpandToUnit(Decoded(e.text), e.unit, start, end);
        EXPECT_EQ(start, e.movedStart) << e.name;
        EXPECT_EQ(end, e.movedEnd) << e.name;
    }
}

TEST(TextUnitsTest, EndpointsMoveAloneAndPushTheOtherAlong)
{
    const DecodedText lines = Decoded(kLines);
    int start = 0, end = 0;
    // The flag chooses the endpoint: false moves the end, true the start. Two words on from 0 are
    // 4 and then 7, where the line break begins as a unit of its own.
    EXPECT_EQ(MoveEndpoint(lines, ReadingUnit::Word, 2, false, start, end), 2);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 7);
    // The next line starts at 8, beyond the end at 7, so the end is carried to 8 and the range
    // becomes empty instead of inverted.
    EXPECT_EQ(MoveEndpoint(lines, ReadingUnit::Line, 1, true, start, end), 1);
    EXPECT_EQ(start, 8) << "the start passed the end";
    EXPECT_EQ(end, 8);
    // Only eight characters lie before offset 8, so the result is -8 and not the -20 asked for.
    // The end stays, as the start moved away from it.
    EXPECT_EQ(MoveEndpoint(lines, ReadingUnit::Character, -20, true, start, end), -8);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 8);
    EXPECT_EQ(MoveEndpoint(lines, ReadingUnit::Word, 0, false, start, end), 0);
    EXPECT_EQ(end, 8);
}

TEST(TextUnitsTest, LinesAreNumberedFromTheTop)
{
    const DecodedText lines = Decoded(kLines);
    const int offsets[] = {0, 7, 8, 11, 12, 23, 24, 28};
    const int numbers[] = {0, 0, 1, 1, 2, 2, 2, 2};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(LineOf(lines, offsets[i]), numbers[i]) << offsets[i];
    EXPECT_EQ(LineCount(lines), 3);
    const int bounds[][2] = {{0, 7}, {8, 10}, {12, 28}};
    for (int line = 0; line < 3; line++)
    {
        // -1 is no valid offset, so a bound that was never written fails the checks.
        int start = -1, end = -1;
        LineBounds(lines, line, start, end);
        EXPECT_EQ(start, bounds[line][0]) << line;
        EXPECT_EQ(end, bounds[line][1]) << line;
    }
    // After a last line break, the empty last line.
    const DecodedText broken = Decoded("{\n}\n");
    // The lines start at 0, 2 and 4. The last start is also the end of the text, so that line has
    // both bounds at 4.
    EXPECT_EQ(LineCount(broken), 3);
    EXPECT_EQ(LineOf(broken, 4), 2);
    int start = -1, end = -1;
    LineBounds(broken, 2, start, end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 4);
}

} // namespace
