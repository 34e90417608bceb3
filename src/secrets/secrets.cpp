/*
 * Finds the byte ranges of a file's text that hold secrets and copies the text with a fixed mask
 * over each. FindSecrets settles the encoding, picks one reader by file name or content, then runs
 * the general text reader as well; they all append to one vector in no set order. Sorting and
 * merging turn that vector into ascending, separate spans, the order MaskSecrets needs for its
 * single forward pass. The helpers in secret_rules are shared with the readers, and spans refer to
 * bytes of the original text, so both calls must get the same text.
 */
#include "secrets/secrets.h"

#include <algorithm>

#include "secrets/rules.h"

// Each bullet takes three bytes in UTF-8, so the mask is 24 bytes whatever the secret's length,
// which therefore doesn't show.
const char kSecretMask[] = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
                           "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"; // U+2022 eight times

namespace secret_rules
{

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view start)
{
    // The test of at comes first: sizes are unsigned, so text.size() - at would wrap for an at
    // past the end, and substr would throw.
    return at <= text.size() && text.size() - at >= start.size() && EqualsNoCase(text.substr(at, start.size()), start);
}

bool EndsWithNoCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && EqualsNoCase(text.substr(text.size() - end.size()), end);
}

size_t WideBlankAt(const Text& t, size_t i)
{
    const std::string_view s = t.s;
    if (t.sjis || i + 1 >= s.size())
        return 0;
    const unsigned char a = (unsigned char)s[i], b = (unsigned char)s[i + 1];
    if (a == 0xC2 && b == 0xA0)
        return 2; // no-break space
    if (i + 2 >= s.size())
        return 0;
    const unsigned char d = (unsigned char)s[i + 2];
    // No lower bound on d is needed: FindSecrets reads text as UTF-8 only after IsUtf8, so d is at
    // least 0x80 here.
    if (a == 0xE2 && b == 0x80 && (d <= 0x8D || d == 0xAF))
        return 3; // the typographic spaces, zero-width space and joiners, narrow no-break space
    if (a == 0xE2 && b == 0x81 && (d == 0x9F || d == 0xA0))
        return 3; // medium mathematical space, word joiner
    if ((a == 0xE3 && b == 0x80 && d == 0x80) || (a == 0xEF && b == 0xBB && d == 0xBF))
        return 3; // ideographic space, byte-order mark
    return 0;
}

size_t SkipBlanks(const Text& t, size_t i, size_t end)
{
    while (i < end)
    {
        const size_t blank = BlankAt(t, i);
        if (blank == 0)
            break;
        i += blank;
    }
    // A blank of two or three bytes may straddle end and carry i past it; the result is held to
    // end.
    return std::min(i, end);
}

size_t LineEndFrom(std::string_view s, size_t i)
{
    while (i < s.size() && !IsLineEnd(s[i]))
        i++;
    return i;
}

size_t LineStartOf(std::string_view s, size_t i)
{
    // Between the \r and \n of one line break, i is already a line start: the \r before it stops
    // the walk.
    while (i > 0 && !IsLineEnd(s[i - 1]))
        i--;
    return i;
}

void AddSpan(std::vector<SecretSpan>& secrets, size_t begin, size_t end)
{
    if (end > begin)
        secrets.push_back({begin, end});
}

void AddLines(std::vector<SecretSpan>& secrets, std::string_view s, size_t begin, size_t end)
{
    // In "ab\r\ncd" the spans are [0, 2) and [4, 6): the empty piece between \r and \n is dropped
    // by AddSpan.
    size_t line = begin;
    for (size_t i = begin; i < end; i++)
        if (IsLineEnd(s[i]))
        {
            AddSpan(secrets, line, i);
            line = i + 1;
        }
    AddSpan(secrets, line, end);
}

void AddSecretValue(std::vector<SecretSpan>& secrets, std::string_view s, size_t begin, size_t end)
{
    const std::string_view value = s.substr(begin, end - begin);
    // These tests take the value whole: "off" is left readable, "off1" is a secret.
    if (value.empty() || IsReference(value))
        return;
    for (std::string_view word : {"true", "false", "yes", "no", "on", "off", "null"})
        if (EqualsNoCase(value, word))
            return;
    // The value must be longer than the scheme. "Bearer  abc" at 10 starts its secret at 18: seven
    // bytes of scheme, then the second space.
    for (std::string_view scheme : {"Bearer ", "Basic ", "Token ", "Bot "})
        if (value.size() > scheme.size() && StartsWithNoCase(value, 0, scheme))
        {
            begin += scheme.size();
            while (begin < end && (s[begin] == ' ' || s[begin] == '\t'))
                begin++;
            break;
        }
    AddLines(secrets, s, begin, end);
}

} // namespace secret_rules

using namespace secret_rules;

namespace
{

// Whether the text is UTF-8 throughout; a character cut off by the end of
// the text (the 16383 bytes shown) does not count against it.
bool IsUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size())
    {
        const unsigned char c = (unsigned char)s[i];
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // 0 stands for a byte that can't start a character. 0xC0 and 0xC1 would only encode ASCII
        // in two bytes, which UTF-8 forbids.
        if (length == 0 || (length == 2 && c < 0xC2))
            return false;
        for (size_t k = 1; k < length; k++)
        {
            if (i + k >= s.size())
                return true;
            if (((unsigned char)s[i + k] >> 6) != 0x2)
                return false;
        }
        i += length;
    }
    return true;
}

// Notes and prose, whatever their text starts with.
bool IsProseName(std::string_view name)
{
    for (const char* end : {".md", ".markdown", ".mdx", ".rst"})
        if (EndsWithNoCase(name, end))
            return true;
    return false;
}

// settings.json, settings.jsonc, settings.json5, settings.json.bak,
// settings.json.txt (as Notepad saves it), but not notes.json.md.
bool IsJsonName(std::string_view name)
{
    if (IsProseName(name))
        return false;
    // Written as a sum because name.size() - 5 would wrap for shorter names.
    for (size_t i = 0; i + 5 <= name.size(); i++)
        if (StartsWithNoCase(name, i, ".json"))
            return true;
    return false;
}

// .env, .env.local, .env.production, .envrc, prod.env, prod.env.bak
bool IsDotenvName(std::string_view name)
{
    if (StartsWithNoCase(name, 0, ".env") || EndsWithNoCase(name, ".env"))
        return true;
    // The second dot is required, so "prod.environment" doesn't match.
    for (size_t i = 0; i + 5 <= name.size(); i++)
        if (StartsWithNoCase(name, i, ".env."))
            return true;
    return false;
}

// Text that is JSON by what it starts with, past a byte-order mark, blanks
// and comments: an object, or a list (not Markdown's "[label]: url" or
// "[//]: # (comment)", which also start with a bracket).
bool LooksLikeJson(const Text& t)
{
    const std::string_view s = t.s;
    size_t i = 0;
    while (i < s.size())
    {
        if (IsLineEnd(s[i]))
            i++;
        else if (const size_t blank = BlankAt(t, i))
            i += blank;
        else if (s.compare(i, 2, "//") == 0)
            i = LineEndFrom(s, i);
        else if (s.compare(i, 2, "/*") == 0)
        {
            const size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? s.size() : close + 2;
        }
        else
            break;
    }
    if (i >= s.size())
        return false;
    if (s[i] == '{')
        return true;
    if (s[i] != '[' || s.compare(i, 4, "[//]") == 0)
        return false;
    const size_t lineEnd = LineEndFrom(s, i);
    // Cutting the text at the line's end keeps a bracket on a later line from counting as this
    // one's close.
    const size_t close = s.substr(0, lineEnd).find(']', i);
    if (close != std::string_view::npos && close + 1 < s.size() && (s[close + 1] == ':' || s[close + 1] == '('))
        return false; // a link or its definition
    size_t k = i + 1;
    while (k < s.size() && (IsLineEnd(s[k]) || BlankAt(t, k) != 0))
        k += IsLineEnd(s[k]) ? 1 : BlankAt(t, k);
    // What follows the bracket must be able to start a JSON value or a comment, or close the list:
    // "[1, 2]" passes, "[general]" doesn't. A bracket with nothing after it counts as a list.
    return k >= s.size() || std::string_view("{[\"']-/tfn").find(s[k]) != std::string_view::npos || IsDigit(s[k]);
}

} // namespace

std::vector<SecretSpan> FindSecrets(std::string_view fileName, std::string_view text)
{
    const Text t{text, !IsUtf8(text)};
    const bool dotenv = IsDotenvName(fileName);
    // A dotenv name wins over a JSON one, so ".env.json" is read as dotenv. Content decides only
    // for names that are neither of these nor prose.
    const bool json = !dotenv && (IsJsonName(fileName) || (!IsProseName(fileName) && LooksLikeJson(t)));
    std::vector<SecretSpan> found;
    if (json)
        FindJsonSecrets(t, 0, text.size(), false, false, found);
    else if (dotenv)
        FindDotenvSecrets(t, found);
    else
        FindEmbeddedJsonSecrets(t, found);
    // Runs whatever the format, so its spans may repeat or overlap those above.
    FindTextSecrets(t, found);

    // One secret where the rules' findings overlap or touch.
    std::sort(found.begin(), found.end(), [](const SecretSpan& a, const SecretSpan& b) { return a.begin < b.begin; });
    std::vector<SecretSpan> secrets;
    for (const SecretSpan& span : found)
    {
        // With spans sorted by begin, only the last one kept can meet the next. [3, 8) and [8, 12)
        // become [3, 12); max keeps [3, 20) whole when [5, 9) follows it.
        if (!secrets.empty() && span.begin <= secrets.back().end)
            secrets.back().end = std::max(secrets.back().end, span.end);
        else
            secrets.push_back(span);
    }
    return secrets;
}

std::string MaskSecrets(std::string_view text, const std::vector<SecretSpan>& secrets)
{
    std::string masked;
    masked.reserve(text.size() + secrets.size() * (sizeof(kSecretMask) - 1));
    size_t at = 0;
    for (const SecretSpan& span : secrets)
    {
        // Spans must ascend without overlap: with a begin before at, the unsigned length would
        // wrap and copy the rest of the text, secrets included.
        masked.append(text.substr(at, span.begin - at));
        masked.append(kSecretMask);
        at = span.end;
    }
    // The text after the last secret, or the whole text when there are none.
    masked.append(text.substr(at));
    return masked;
}
