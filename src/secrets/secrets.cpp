#include "secrets/secrets.h"

#include <algorithm>

const char kSecretMask[] = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
                           "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"; // U+2022 eight times

static char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

static bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

static bool EndsWithNoCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && EqualsNoCase(text.substr(text.size() - end.size()), end);
}

static bool ContainsNoCase(std::string_view text, std::string_view word)
{
    for (size_t i = 0; i + word.size() <= text.size(); i++)
        if (EqualsNoCase(text.substr(i, word.size()), word))
            return true;
    return false;
}

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

static bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

static bool IsAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

static void AddSpan(std::vector<SecretSpan>& secrets, size_t begin, size_t end)
{
    if (end > begin)
        secrets.push_back({begin, end});
}

// ---------------------------------------------------------------------------
// JSON, read leniently: strings and bare words alternate as names and values in
// an object, whether or not the colons and commas between them are there, so
// that a missing or extra mark never turns a secret into a name. Comments are
// skipped: settings files often carry them.

static bool IsSecretName(std::string_view name)
{
    static const char* const kWords[] = {"token",  "secret",  "password", "passwd",        "credential",
                                         "apikey", "api_key", "api-key",  "authorization", "cookie"};
    for (const char* word : kWords)
        if (ContainsNoCase(name, word))
            return true;
    return false;
}

// true, false, null and numbers: a bare word that is not a string in valid JSON.
static bool IsJsonLiteral(std::string_view word)
{
    if (word == "true" || word == "false" || word == "null")
        return true;
    if (word.empty() || !((word[0] >= '0' && word[0] <= '9') || word[0] == '-'))
        return false;
    for (char c : word)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
            return false;
    return true;
}

static bool StartsComment(std::string_view text, size_t i)
{
    return text[i] == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*');
}

static bool LooksLikeJson(std::string_view text)
{
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; // a byte-order mark
    while (i < text.size() && (IsBlank(text[i]) || IsLineEnd(text[i])))
        i++;
    return i < text.size() && (text[i] == '{' || text[i] == '[');
}

static void FindJsonSecrets(std::string_view text, std::vector<SecretSpan>& secrets)
{
    struct Scope
    {
        bool object;
        bool secret; // every string within is a secret
    };
    std::vector<Scope> scopes;
    bool expectName = false; // in an object, the next string is a member's name
    bool haveName = false;   // the innermost object's member whose value comes next
    std::string_view name;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n)
    {
        const char c = text[i];
        const bool inObject = !scopes.empty() && scopes.back().object;
        const bool inSecret = !scopes.empty() && scopes.back().secret;
        if (IsBlank(c) || IsLineEnd(c))
        {
            i++;
        }
        else if (StartsComment(text, i))
        {
            const size_t end = text[i + 1] == '/' ? text.find_first_of("\r\n", i) : text.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + (text[i + 1] == '/' ? 0 : 2);
        }
        else if (c == '{' || c == '[')
        {
            const bool named = inObject && haveName;
            const bool secret =
                inSecret ||
                (named && (IsSecretName(name) || EqualsNoCase(name, "headers") || EqualsNoCase(name, "env")));
            scopes.push_back({c == '{', secret});
            expectName = c == '{';
            haveName = false;
            i++;
        }
        else if (c == '}' || c == ']' || c == ',')
        {
            if (c != ',' && !scopes.empty())
                scopes.pop_back();
            expectName = !scopes.empty() && scopes.back().object;
            haveName = false;
            i++;
        }
        else if (c == ':')
        {
            expectName = false;
            i++;
        }
        else
        {
            // A string, to its closing quote or its line's end, whichever comes
            // first (JSON strings never hold a raw line end); or a bare word.
            const bool quoted = c == '"';
            size_t begin = i, end = i, next = i;
            if (quoted)
            {
                begin = end = i + 1;
                while (end < n && text[end] != '"' && !IsLineEnd(text[end]))
                    end += text[end] == '\\' && end + 1 < n && !IsLineEnd(text[end + 1]) ? 2 : 1;
                end = std::min(end, n);
                next = end < n && text[end] == '"' ? end + 1 : end;
            }
            else
            {
                while (end < n && !IsBlank(text[end]) && !IsLineEnd(text[end]) &&
                       std::string_view("{}[]:,\"").find(text[end]) == std::string_view::npos &&
                       !StartsComment(text, end))
                    end++;
                next = end;
            }
            const std::string_view word = text.substr(begin, end - begin);
            if (inObject && expectName)
            {
                name = word;
                haveName = true;
                expectName = false;
            }
            else
            {
                const bool secret = inSecret || (inObject && haveName && IsSecretName(name));
                if (secret && (quoted || !IsJsonLiteral(word)))
                    AddSpan(secrets, begin, end);
                expectName = inObject;
                haveName = false;
            }
            i = next > i ? next : i + 1; // (every mark that ends a word is read above, but never loop on one)
        }
    }
}

// ---------------------------------------------------------------------------
// .env: NAME=value lines. A quoted value keeps its quotes and may go on over
// several lines to its closing quote; any other value runs to its line's end.

static void FindEnvSecrets(std::string_view text, std::vector<SecretSpan>& secrets)
{
    const size_t n = text.size();
    size_t line = 0;
    while (line < n)
    {
        size_t lineEnd = text.find('\n', line);
        lineEnd = lineEnd == std::string_view::npos ? n : lineEnd;
        size_t valueEnd = lineEnd > line && text[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
        size_t i = line;
        while (i < valueEnd && IsBlank(text[i]))
            i++;
        const size_t equals = text.find('=', i);
        size_t next = lineEnd + 1;
        if (i < valueEnd && text[i] != '#' && equals < valueEnd && equals > i)
        {
            size_t begin = equals + 1;
            while (begin < valueEnd && IsBlank(text[begin]))
                begin++;
            while (valueEnd > begin && IsBlank(text[valueEnd - 1]))
                valueEnd--;
            const char quote = begin < valueEnd ? text[begin] : '\0';
            if (quote == '"' || quote == '\'')
            {
                const size_t close = text.find(quote, begin + 1);
                const size_t end = close == std::string_view::npos ? n : close;
                AddSpan(secrets, begin + 1, end);
                if (end >= lineEnd) // the value went on past its first line
                {
                    const size_t after = text.find('\n', end);
                    next = after == std::string_view::npos ? n : after + 1;
                }
            }
            else
            {
                AddSpan(secrets, begin, valueEnd);
            }
        }
        line = next;
    }
}

// ---------------------------------------------------------------------------
// The shapes credentials come in, wherever they stand: a prefix at the start
// of a word, then at least so many characters of the token's alphabet (real
// ones are far longer; the least keeps words like "task-force" or "sk-learn"
// out).

struct Shape
{
    const char* prefix;
    const char* alsoAllowed; // besides letters and digits
    size_t least;            // characters after the prefix
};
static const Shape kShapes[] = {
    {"ya29.", "_-.", 16},     // Google access tokens
    {"1//0", "_-", 16},       // Google refresh tokens
    {"AIza", "_-", 30},       // Google API keys
    {"ghp_", "_", 20},        // GitHub personal access tokens
    {"gho_", "_", 20},        // GitHub OAuth tokens
    {"github_pat_", "_", 20}, // GitHub fine-grained tokens
    {"sk-", "_-", 20},        // OpenAI, Anthropic and others' secret keys
    {"xoxa-", "-", 10},       // Slack tokens
    {"xoxb-", "-", 10},       {"xoxp-", "-", 10},
};

static size_t RunOf(std::string_view text, size_t i, const char* alsoAllowed)
{
    const std::string_view also(alsoAllowed);
    size_t end = i;
    while (end < text.size() && (IsAlnum(text[end]) || also.find(text[end]) != std::string_view::npos))
        end++;
    return end;
}

// The end of a JSON web token starting at i (three base64url parts joined by
// dots, the first beginning "eyJ", the signature possibly empty), or i.
static size_t JsonWebTokenEnd(std::string_view text, size_t i)
{
    if (text.compare(i, 3, "eyJ") != 0)
        return i;
    const size_t header = RunOf(text, i, "_-");
    if (header < i + 7 || header >= text.size() || text[header] != '.')
        return i;
    const size_t payload = RunOf(text, header + 1, "_-");
    if (payload < header + 5 || payload >= text.size() || text[payload] != '.')
        return i;
    return RunOf(text, payload + 1, "_-");
}

static void FindShapedSecrets(std::string_view text, std::vector<SecretSpan>& secrets)
{
    size_t i = 0;
    while (i < text.size())
    {
        size_t end = i;
        if (i == 0 || !(IsAlnum(text[i - 1]) || text[i - 1] == '_' || text[i - 1] == '-'))
        {
            end = JsonWebTokenEnd(text, i);
            for (const Shape& shape : kShapes)
            {
                const size_t prefix = std::char_traits<char>::length(shape.prefix);
                if (end == i && text.compare(i, prefix, shape.prefix) == 0)
                {
                    const size_t run = RunOf(text, i + prefix, shape.alsoAllowed);
                    if (run - (i + prefix) >= shape.least)
                        end = run;
                }
            }
        }
        AddSpan(secrets, i, end);
        i = end > i ? end : i + 1;
    }
}

// ---------------------------------------------------------------------------

std::vector<SecretSpan> FindSecrets(std::string_view fileName, std::string_view text)
{
    std::vector<SecretSpan> found;
    if (EndsWithNoCase(fileName, ".json") || LooksLikeJson(text))
        FindJsonSecrets(text, found);
    if (EndsWithNoCase(fileName, ".env"))
        FindEnvSecrets(text, found);
    FindShapedSecrets(text, found);

    // One secret where the rules' findings overlap or touch.
    std::sort(found.begin(), found.end(), [](const SecretSpan& a, const SecretSpan& b) { return a.begin < b.begin; });
    std::vector<SecretSpan> secrets;
    for (const SecretSpan& span : found)
    {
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
        masked.append(text.substr(at, span.begin - at));
        masked.append(kSecretMask);
        at = span.end;
    }
    masked.append(text.substr(at));
    return masked;
}
