// JSON as people write it: settings files edited by hand, JSON5 and JSONC,
// snippets pasted from web pages and chats, files cut short or broken. The
// reader never fails: strings and bare words alternate as names and values,
// a word followed by a colon is a name wherever it stands, a missing or extra
// mark never turns a secret into a name, and comments are read as members too
// (an old token is often kept in one).
#include "secrets/rules.h"

namespace secret_rules
{
namespace
{

bool IsNumber(std::string_view word)
{
    if (word.empty() || !(IsDigit(word[0]) || word[0] == '-' || word[0] == '+' || word[0] == '.'))
        return false;
    bool digit = false;
    for (char c : word)
    {
        digit = digit || IsDigit(c);
        if (!(IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E' || c == '_'))
            return false;
    }
    return digit;
}

// true, false, null and numbers: what a value is when it is no string.
bool IsLiteral(std::string_view word)
{
    return word == "true" || word == "false" || word == "null" || word == "undefined" || word == "NaN" ||
           word == "Infinity" || IsNumber(word);
}

void AppendUtf8(std::string& out, unsigned long code)
{
    if (code < 0x80)
        out += (char)code;
    else if (code < 0x800)
        out += (char)(0xC0 | (code >> 6)), out += (char)(0x80 | (code & 0x3F));
    else if (code < 0x10000)
        out += (char)(0xE0 | (code >> 12)), out += (char)(0x80 | ((code >> 6) & 0x3F)),
            out += (char)(0x80 | (code & 0x3F));
    else
        out += (char)(0xF0 | (code >> 18)), out += (char)(0x80 | ((code >> 12) & 0x3F)),
            out += (char)(0x80 | ((code >> 6) & 0x3F)), out += (char)(0x80 | (code & 0x3F));
}

// A string's text with its escapes decoded: "\u0074oken" is "token".
std::string Decoded(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++)
    {
        if (s[i] != '\\' || i + 1 >= s.size())
        {
            out += s[i];
            continue;
        }
        const char e = s[++i];
        unsigned long code = 0;
        if (e == 'u' && i + 4 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2]) && IsHex(s[i + 3]) && IsHex(s[i + 4]))
        {
            code = std::stoul(std::string(s.substr(i + 1, 4)), nullptr, 16);
            i += 4;
            // A surrogate pair written as two escapes is one character.
            if (code >= 0xD800 && code < 0xDC00 && i + 6 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u' &&
                IsHex(s[i + 3]) && IsHex(s[i + 4]) && IsHex(s[i + 5]) && IsHex(s[i + 6]))
            {
                const unsigned long low = std::stoul(std::string(s.substr(i + 3, 4)), nullptr, 16);
                if (low >= 0xDC00 && low < 0xE000)
                {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
            }
            AppendUtf8(out, code);
        }
        else
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
    }
    return out;
}

// A string that meets a line break before its closing quote: JSON forbids
// that, so it is either cut off (the next line goes on with members: a name,
// a quote, a brace) or a pasted value of several lines (a private key), which
// goes on until its quote.
bool StringGoesOn(const Text& t, size_t lineEnd, size_t end)
{
    const std::string_view s = t.s;
    size_t k = lineEnd + (s[lineEnd] == '\r' && lineEnd + 1 < end && s[lineEnd + 1] == '\n' ? 2 : 1);
    k = SkipBlanks(t, k, end);
    if (k >= end || IsLineEnd(s[k]) || QuoteAt(t, k) != 0)
        return false;
    if (std::string_view("{}[],/#").find(s[k]) != std::string_view::npos)
        return false;
    size_t word = k;
    while (word < end && IsNameChar(s[word]))
        word++;
    word = SkipBlanks(t, word, end);
    return !(word > k && word < end && (s[word] == ':' || s[word] == '='));
}

struct Scope
{
    bool object;
    bool allSecret;      // every value within is a secret
    bool variables;      // env or headers, or within them: names stay, values go
    int memberIndent;    // the indentation of its first member's line, -1 if on the opener's line
    int openerIndent;    // the indentation of the line that opened it
    bool cookie = false; // a browser's cookie, exported: its "value" is the secret
};

struct Reader
{
    Reader(const Text& text, size_t stop, bool comment, std::vector<SecretSpan>& found)
        : t(text), end(stop), inComment(comment), secrets(found)
    {
    }

    const Text& t;
    size_t end;
    bool inComment; // reading a comment's text: no comments within it
    std::vector<SecretSpan>& secrets;

    std::vector<Scope> scopes;
    size_t baseDepth = 0;                  // scopes below it are never closed: the object a snippet is read in
    size_t openObjects = 0, openLists = 0; // above baseDepth
    bool expectName = false;

    // The member whose value comes next.
    bool havePending = false;
    NameRule pending;
    bool pendingInherits = false; // its value is secret because of where it stands
    bool pendingVariables = false;
    int pendingIndent = 0;

    bool flagNext = false; // the last value was a secret's flag (--api-key): the next is the secret

    // A scope of secrets closed by a brace on a line of its own members (a
    // stray }): members after it, indented as its own were, are taken as its.
    bool echo = false;
    Scope echoed{};
    size_t echoDepth = 0;

    size_t lineStart = 0;
    bool firstOnLine = true;
    int lineIndent = 0;

    bool InObject() const { return !scopes.empty() && scopes.back().object; }
    // Whether a comment starts at i: // or /*, outside a comment's own text.
    bool StartsComment(size_t i) const
    {
        return !inComment && t.s[i] == '/' && i + 1 < end && (t.s[i + 1] == '/' || t.s[i + 1] == '*');
    }

    // Reads from the inside of an object that is never closed: members
    // without their braces, a comment's text.
    void StartInsideAnObject()
    {
        scopes.push_back({true, false, false, -1, 0});
        baseDepth = 1;
        expectName = true;
    }

    void ClearPending()
    {
        havePending = pendingInherits = pendingVariables = false;
        pending = NameRule();
    }

    size_t ReadComment(size_t i);
    void OpenScope(char c);
    void CloseScope(char c);
    size_t ReadToken(size_t i, int indent);
    size_t Read(size_t i, bool stopWhenClosed);
};

size_t Reader::ReadComment(size_t i)
{
    const std::string_view s = t.s;
    const size_t bodyBegin = i + 2; // past // or /*
    size_t bodyEnd = end, next = end;
    if (s[i + 1] == '*')
    {
        const size_t close = s.substr(0, end).find("*/", bodyBegin);
        if (close != std::string_view::npos)
            bodyEnd = close, next = close + 2;
    }
    else
        bodyEnd = next = std::min(LineEndFrom(s, bodyBegin), end);
    Reader comment(t, bodyEnd, true, secrets);
    comment.lineStart = bodyBegin;
    comment.StartInsideAnObject();
    comment.Read(bodyBegin, false);
    return next;
}

void Reader::OpenScope(char c)
{
    const Scope* parent = scopes.empty() ? nullptr : &scopes.back();
    Scope scope{c == '{', false, false, -1, havePending ? pendingIndent : lineIndent};
    if (havePending)
    {
        scope.allSecret = pendingInherits || pending.container || pending.variables || (c == '[' && pending.secret);
        scope.variables = pending.variables || pendingVariables;
    }
    else if (parent != nullptr)
    {
        scope.allSecret = parent->allSecret;
        scope.variables = parent->variables;
    }
    scopes.push_back(scope);
    (scope.object ? openObjects : openLists)++;
    expectName = scope.object;
    ClearPending();
    flagNext = false;
}

// Closes the scope c closes: the innermost, or where a list or an object was
// left open, the one it closes beneath it. A closer with nothing to close is
// passed over.
void Reader::CloseScope(char c)
{
    const bool object = c == '}';
    // Counted, so that a closer with nothing to close costs nothing to find
    // out; one that closes beneath takes what it passes with it.
    if ((object ? openObjects : openLists) == 0)
        return;
    size_t depth = scopes.size();
    while (scopes[depth - 1].object != object)
        depth--;
    for (size_t k = depth - 1; k < scopes.size(); k++)
        (scopes[k].object ? openObjects : openLists)--;
    const Scope closed = scopes[depth - 1];
    scopes.resize(depth - 1);
    if (closed.allSecret && closed.memberIndent >= 0)
    {
        echo = true;
        echoed = closed;
        echoDepth = scopes.size();
    }
    expectName = InObject();
    ClearPending();
    flagNext = false;
}

size_t Reader::ReadToken(size_t i, int indent)
{
    const std::string_view s = t.s;
    const size_t quote = QuoteAt(t, i);
    size_t begin = i, contentEnd = i, next = i;
    if (quote != 0)
    {
        const char open = s[i];
        begin = i + quote;
        size_t j = begin;
        while (j < end)
        {
            if (s[j] == '\\' && j + 1 < end && !IsLineEnd(s[j + 1]))
            {
                j += 2;
                continue;
            }
            if (SjisLead(t, j))
            {
                j += 2;
                continue;
            }
            // A curly quote is closed by either curly quote or a straight one,
            // as chat windows mix them; a straight quote only by its own.
            const size_t closing = QuoteAt(t, j);
            const bool curly = open != '"' && open != '\'';
            if (closing != 0 && (s[j] == open || (curly && s[j] != '\'')))
            {
                contentEnd = j;
                next = j + closing;
                break;
            }
            if (IsLineEnd(s[j]) && !StringGoesOn(t, j, end))
                break;
            j++;
        }
        if (next == i) // no closing quote: the string ends at the line's end or the text's
            contentEnd = next = std::min(j, end);
    }
    else
    {
        size_t j = i;
        while (j < end && !IsLineEnd(s[j]) && BlankAt(t, j) == 0 && QuoteAt(t, j) == 0 &&
               std::string_view("{}[]:=,").find(s[j]) == std::string_view::npos && !StartsComment(j))
            j += SjisLead(t, j) ? 2 : 1;
        contentEnd = next = std::min(j, end);
    }

    // A name: where the object expects one, or wherever a colon follows.
    size_t after = SkipBlanks(t, next, end);
    bool isName = InObject() && expectName;
    if (!isName && after < end && (s[after] == ':' || s[after] == '='))
    {
        const size_t k = after + 1;
        isName = quote != 0 || k >= end || IsLineEnd(s[k]) || BlankAt(t, k) != 0 || QuoteAt(t, k) != 0 || s[k] == '{' ||
                 s[k] == '[';
    }
    if (isName && next > i)
    {
        const std::string_view written = s.substr(begin, contentEnd - begin);
        std::string decoded;
        if (written.find('\\') != std::string_view::npos)
            decoded = Decoded(written);
        const std::string_view name = decoded.empty() ? written : std::string_view(decoded);
        const NameRule rule = RuleOfName(name);
        // A member at a line's start indented less than the members of the
        // scope of secrets it is in, and no deeper than the line that opened
        // it: that scope was left open (a brace missing), and this member
        // belongs to one around it.
        while (indent >= 0 && scopes.size() > baseDepth && scopes.back().allSecret &&
               (scopes.back().memberIndent < 0 || indent < scopes.back().memberIndent) &&
               indent <= scopes.back().openerIndent)
        {
            (scopes.back().object ? openObjects : openLists)--;
            scopes.pop_back();
        }
        if (InObject() && (name == "httpOnly" || name == "hostOnly" || name == "sameSite"))
            scopes.back().cookie = true;
        bool inherits = !scopes.empty() && scopes.back().allSecret;
        if (InObject() && scopes.back().cookie && name == "value")
            inherits = true;
        bool variables = inherits && scopes.back().variables;
        if (!scopes.empty() && indent >= 0 && scopes.back().memberIndent < 0)
            scopes.back().memberIndent = indent;
        if (echo && indent >= 0)
        {
            if (scopes.size() == echoDepth && indent >= echoed.memberIndent && indent > echoed.openerIndent)
                inherits = true, variables = echoed.variables;
            else
                echo = false;
        }
        if (inherits && !variables && IsHarmlessName(name))
            inherits = false; // a token's type, expiry or endpoint: no secret of its own
        if ((inherits || rule.variables) && LooksRandom(name))
            AddSpan(secrets, begin, contentEnd); // a key kept as a name, as in a map of keys
        havePending = true;
        pending = rule;
        pendingInherits = inherits;
        pendingVariables = variables;
        pendingIndent = lineIndent;
        expectName = false;
        return next;
    }

    // A value. A bare one runs on over blanks, colons and slashes to the
    // mark that ends it: JSON5 and hand-written files leave words unquoted.
    if (quote == 0)
    {
        size_t j = i;
        while (j < end && !IsLineEnd(s[j]) && std::string_view(",}]\"").find(s[j]) == std::string_view::npos)
            j += SjisLead(t, j) ? 2 : 1;
        contentEnd = next = std::min(j, end);
        while (contentEnd > begin && (s[contentEnd - 1] == ' ' || s[contentEnd - 1] == '\t'))
            contentEnd--;
    }
    const std::string_view value = s.substr(begin, contentEnd - begin);
    const bool literal = quote == 0 && IsLiteral(value);
    const bool inScope = !havePending && !scopes.empty() && scopes.back().allSecret;
    const bool secret =
        flagNext || inScope || (havePending && (pendingInherits || pending.secret || pending.variables));
    if (secret && !literal && scopes.size() > 0 && scopes.back().variables && !havePending)
    {
        // A variable given as NAME=value in a list of them: its name stays.
        size_t name = begin;
        while (name < contentEnd && (IsAlnum(s[name]) || s[name] == '_'))
            name++;
        if (name > begin && name < contentEnd && s[name] == '=')
            begin = name + 1;
    }
    if ((secret && !literal) || (literal && havePending && pending.secret && pending.numbers && IsNumber(value)))
        AddSecretValue(secrets, s, begin, contentEnd);

    // A flag whose value follows it as the next item of a list: "--api-key", "...".
    flagNext = false;
    if (value.size() > 1 && value[0] == '-' && value.find('=') == std::string_view::npos)
    {
        size_t dashes = 0;
        while (dashes < value.size() && value[dashes] == '-')
            dashes++;
        const std::string_view flag = value.substr(dashes);
        flagNext = !flag.empty() && flag.find(' ') == std::string_view::npos && RuleOfName(flag).secret;
    }
    expectName = InObject();
    ClearPending();
    return next > i ? next : i + 1;
}

size_t Reader::Read(size_t i, bool stopWhenClosed)
{
    const std::string_view s = t.s;
    bool opened = false;
    while (i < end)
    {
        const char c = s[i];
        if (IsLineEnd(c))
        {
            i++;
            lineStart = i;
            firstOnLine = true;
            continue;
        }
        if (const size_t blank = BlankAt(t, i))
        {
            i += blank;
            continue;
        }
        int indent = -1;
        if (firstOnLine)
        {
            indent = lineIndent = (int)(i - lineStart);
            firstOnLine = false;
        }
        if (StartsComment(i))
        {
            i = ReadComment(i);
        }
        else if (c == '{' || c == '[')
        {
            OpenScope(c);
            opened = true;
            i++;
        }
        else if (c == '}' || c == ']')
        {
            CloseScope(c);
            i++;
            if (stopWhenClosed && opened && scopes.size() == baseDepth)
                return i;
        }
        else if (c == ',')
        {
            expectName = InObject();
            ClearPending();
            i++;
        }
        else if (c == ':' || c == '=')
        {
            expectName = false;
            i++;
        }
        else
        {
            i = ReadToken(i, indent);
        }
    }
    return end;
}

} // namespace

size_t FindJsonSecrets(const Text& t, size_t begin, size_t end, bool asObject, bool stopWhenClosed,
                       std::vector<SecretSpan>& secrets)
{
    Reader reader(t, end, false, secrets);
    if (asObject)
        reader.StartInsideAnObject();
    reader.lineStart = LineStartOf(t.s, begin);
    return reader.Read(begin, stopWhenClosed);
}

} // namespace secret_rules
