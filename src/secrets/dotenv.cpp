// .env files: NAME=value lines, each value a secret whatever its name (the
// file exists to hold them). As dotenv loaders read them: export before a
// name, NAME: value, quoted values with escapes, over several lines to their
// closing quote; and as people leave them: assignments commented out, a quote
// never closed, a value after its closing quote.
#include "secrets/rules.h"

namespace secret_rules
{
namespace
{

size_t NextLine(std::string_view s, size_t lineEnd)
{
    if (lineEnd >= s.size())
        return s.size();
    return lineEnd + (s[lineEnd] == '\r' && lineEnd + 1 < s.size() && s[lineEnd + 1] == '\n' ? 2 : 1);
}

// An environment variable's name as people write it: GITHUB_TOKEN.
bool IsUpperName(std::string_view name)
{
    bool letter = false;
    for (char c : name)
    {
        if (!(IsUpper(c) || IsDigit(c) || c == '_'))
            return false;
        letter = letter || IsUpper(c);
    }
    return letter && name.size() >= 2;
}

// Where a line's assignment is: the name [name, nameEnd) and the mark after it.
struct Assignment
{
    bool found = false;
    bool commented = false;
    size_t name = 0, nameEnd = 0, mark = 0;
};

Assignment AssignmentOn(const Text& t, size_t line, size_t lineEnd)
{
    const std::string_view s = t.s;
    Assignment a;
    size_t i = SkipBlanks(t, line, lineEnd);
    if (i == lineEnd)
        return a;
    if (s[i] == '#')
    {
        a.commented = true;
        i = SkipBlanks(t, i + 1, lineEnd);
    }
    for (std::string_view prefix : {"export", "set"})
        if (i < lineEnd && Lower(s[i]) == prefix[0] && StartsWithNoCase(s, i, prefix) && i + prefix.size() < lineEnd &&
            BlankAt(t, i + prefix.size()) != 0)
            i = SkipBlanks(t, i + prefix.size(), lineEnd);
    if (i < lineEnd && s[i] == '$' && StartsWithNoCase(s, i, "$env:"))
        i += 5; // PowerShell's way, pasted in
    size_t j = i;
    while (j < lineEnd && IsNameChar(s[j]))
        j++;
    if (j == i)
        return a;
    const size_t mark = SkipBlanks(t, j, lineEnd);
    if (mark >= lineEnd)
        return a;
    if (s[mark] == '=')
        a.found = mark + 1 >= lineEnd || s[mark + 1] != '='; // not a base64 line's padding
    else if (s[mark] == ':' && !a.commented)                 // NAME: value; a comment's "Note: ..." is no assignment
        a.found = mark + 1 >= lineEnd || (s[mark + 1] != '/' && s[mark + 1] != '\\'); // not a URL's or a path's
    a.name = i;
    a.nameEnd = j;
    a.mark = mark;
    return a;
}

// The closing quote of a value opened at open, in [from, lineEnd), or npos.
size_t ClosingQuote(const Text& t, size_t open, size_t from, size_t lineEnd)
{
    const std::string_view s = t.s;
    for (size_t j = from; j < lineEnd; j++)
    {
        if (s[j] == '\\' && j + 1 < lineEnd)
            j++;
        else if (SjisLead(t, j))
            j++;
        else if (s[j] == s[open])
            return j;
    }
    return std::string_view::npos;
}

// The text after a closing quote, up to the line's end: part of the value
// as some loaders read it, so hidden too.
void AddRest(const Text& t, size_t from, size_t lineEnd, std::vector<SecretSpan>& secrets)
{
    size_t begin = SkipBlanks(t, from, lineEnd), end = lineEnd;
    if (begin > from && begin < lineEnd && t.s[begin] == '#')
        return; // a comment after the value
    while (end > begin && (t.s[end - 1] == ' ' || t.s[end - 1] == '\t'))
        end--;
    AddSpan(secrets, begin, end);
}

} // namespace

void FindDotenvSecrets(const Text& t, std::vector<SecretSpan>& secrets)
{
    const std::string_view s = t.s;
    const size_t n = s.size();
    size_t line = 0;
    while (line < n)
    {
        const size_t lineEnd = LineEndFrom(s, line);
        size_t next = NextLine(s, lineEnd);
        const Assignment a = AssignmentOn(t, line, lineEnd);
        const std::string_view name = s.substr(a.name, a.nameEnd - a.name);
        // Commented out, only what looks like a variable's assignment: an
        // old token kept for later, not a comment that happens to hold "=".
        if (!a.found || (a.commented && !IsUpperName(name) && !RuleOfName(name).secret))
        {
            line = next;
            continue;
        }
        const size_t value = SkipBlanks(t, a.mark + 1, lineEnd);
        const char quote = value < lineEnd ? s[value] : '\0';
        if (quote == '"' || quote == '\'' || quote == '`')
        {
            size_t close = ClosingQuote(t, value, value + 1, lineEnd);
            if (close != std::string_view::npos)
            {
                AddSecretValue(secrets, s, value + 1, close);
                AddRest(t, close + 1, lineEnd, secrets);
            }
            else if (a.commented)
            {
                AddRest(t, value + 1, lineEnd, secrets);
            }
            else
            {
                // A value over several lines, to the line that closes it; a
                // quote never closed ends at its own line's end, and the
                // next assignment or comment is read as one.
                size_t last = lineEnd; // the end of the value's lines read so far
                size_t l = next;
                bool closed = false;
                while (l < n)
                {
                    const size_t le = LineEndFrom(s, l);
                    const Assignment b = AssignmentOn(t, l, le);
                    const size_t first = SkipBlanks(t, l, le);
                    if (b.found || (first < le && s[first] == '#'))
                        break;
                    close = ClosingQuote(t, value, l, le);
                    if (close != std::string_view::npos)
                    {
                        AddLines(secrets, s, value + 1, close);
                        AddRest(t, close + 1, le, secrets);
                        next = NextLine(s, le);
                        closed = true;
                        break;
                    }
                    last = le;
                    l = NextLine(s, le);
                }
                if (!closed)
                {
                    AddLines(secrets, s, value + 1, last);
                    next = l;
                }
            }
        }
        else
        {
            size_t end = lineEnd;
            while (end > value && (s[end - 1] == ' ' || s[end - 1] == '\t'))
                end--;
            AddSecretValue(secrets, s, value, end);
        }
        line = next;
    }
}

} // namespace secret_rules
