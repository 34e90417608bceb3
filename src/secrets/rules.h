#pragma once
// What the rules of secrets.cpp share: how the bytes of a file's text are
// read (blanks, quotes, lines, either encoding) and what a name says of the
// value it names. Internal to src/secrets/; pure functions, each linear in
// the text it is given.
#include <string>
#include <string_view>
#include <vector>

#include "secrets/secrets.h"

namespace secret_rules
{

// The text and how its bytes are read. Text that is not UTF-8 is read as
// Shift-JIS, Windows' Japanese code page, whose two-byte characters can end in
// a backslash or a quote's byte.
struct Text
{
    std::string_view s;
    bool sjis = false;
};

inline char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}
inline bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}
inline bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
inline bool IsAlnum(char c)
{
    return IsLower(c) || IsUpper(c) || IsDigit(c);
}
inline bool IsHex(char c)
{
    return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f');
}
inline bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}
// Letters, digits and the marks names are joined with: API_KEY, x-api-key, db.password.
inline bool IsNameChar(char c)
{
    return IsAlnum(c) || c == '_' || c == '-' || c == '.';
}

bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view start);
bool EndsWithNoCase(std::string_view text, std::string_view end);

// The length of the blank at i, or 0: a space, a tab, a form feed, a vertical
// tab, and in UTF-8 text the no-break, zero-width and ideographic spaces, the
// word joiner and a byte-order mark, which hand-written and pasted files carry.
size_t WideBlankAt(const Text& t, size_t i);
inline size_t BlankAt(const Text& t, size_t i)
{
    const char c = t.s[i];
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v')
        return 1;
    return (unsigned char)c < 0x80 ? 0 : WideBlankAt(t, i);
}
// i past the blanks (not line ends) from i, before end.
size_t SkipBlanks(const Text& t, size_t i, size_t end);
// The length of the quotation mark at i, or 0: " and ', and in UTF-8 text the
// curly “ and ” that word processors and chat windows put in.
inline size_t QuoteAt(const Text& t, size_t i)
{
    const std::string_view s = t.s;
    if (s[i] == '"' || s[i] == '\'')
        return 1;
    if ((unsigned char)s[i] != 0xE2 || t.sjis || i + 2 >= s.size() || (unsigned char)s[i + 1] != 0x80)
        return 0;
    return (unsigned char)s[i + 2] == 0x9C || (unsigned char)s[i + 2] == 0x9D ? 3 : 0;
}
// Whether the byte at i is the first of a Shift-JIS two-byte character.
inline bool SjisLead(const Text& t, size_t i)
{
    const unsigned char c = (unsigned char)t.s[i];
    return t.sjis && i + 1 < t.s.size() && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
}
// The index of the line end at or after i (the \r of a \r\n), or the text's end.
size_t LineEndFrom(std::string_view s, size_t i);
// The start of the line holding i.
size_t LineStartOf(std::string_view s, size_t i);

// Adds [begin, end) as a secret, or nothing when it is empty.
void AddSpan(std::vector<SecretSpan>& secrets, size_t begin, size_t end);
// Adds each line of [begin, end) as a secret of its own, so that a masked
// value of several lines keeps its line breaks.
void AddLines(std::vector<SecretSpan>& secrets, std::string_view s, size_t begin, size_t end);
// Adds the value [begin, end) given to a secret's name, but what in it is no
// secret: a reference (${NAME}), true or false, an authorization's scheme
// (the "Bearer " before the token).
void AddSecretValue(std::vector<SecretSpan>& secrets, std::string_view s, size_t begin, size_t end);

// What a name (a member's, a variable's, a parameter's) says of its value.
struct NameRule
{
    bool secret = false;    // its value is a secret
    bool numbers = false;   // a number as its value is one too (a password, a PIN), not a count
    bool container = false; // an object or a list under it holds nothing but secrets
    bool variables = false; // env or headers: every value in it is a secret, and so is a lone string
};
// A secret's word with another such as url, type, expiry or limit says the
// value is not the secret: those names are no secrets.
NameRule RuleOfName(std::string_view name);
// A name with a word such as url, type, expiry or limit: inside a member that
// holds secrets, its value is what the word says, not a secret.
bool IsHarmlessName(std::string_view name);
// A name that is an identifier rather than a word of prose: API_KEY, apiKey,
// PASSWORD, db.password; not "password" or "token" alone.
bool IsIdentifierLike(std::string_view name);
// A string a person would not have chosen: a key, a token, a hash.
bool LooksRandom(std::string_view s);
// A value that only names where the secret comes from: ${NAME}, $NAME, %NAME%.
bool IsReference(std::string_view value);

// The rules, each adding what it finds (unordered; FindSecrets merges them).
// JSON, read leniently, in [begin, end); asObject reads it as the inside of
// an object (a snippet of members, a comment's text). Returns where reading
// stopped: end, or with stopWhenClosed the end of the first value read whole.
size_t FindJsonSecrets(const Text& t, size_t begin, size_t end, bool asObject, bool stopWhenClosed,
                       std::vector<SecretSpan>& secrets);
// NAME=value lines of a .env file: every value.
void FindDotenvSecrets(const Text& t, std::vector<SecretSpan>& secrets);
// Text in any file: the shapes of keys and tokens, private keys, bearer
// tokens, credentials in URLs, secret-named assignments, flags and headers.
void FindTextSecrets(const Text& t, std::vector<SecretSpan>& secrets);
// JSON in Markdown and other text: fenced code blocks and lines that open an object.
void FindEmbeddedJsonSecrets(const Text& t, std::vector<SecretSpan>& secrets);

} // namespace secret_rules
