// Secrets in any text, whatever the file: the shapes the providers give their
// keys and tokens, private keys, bearer tokens, passwords in URLs and
// connection strings, and values given to secret names in the ways commands,
// scripts and notes give them (NAME=value, --api-key value, "X-Api-Key: value").
#include "secrets/rules.h"

#include <cstring>

namespace secret_rules
{
namespace
{

// ---------------------------------------------------------------------------
// Shapes: a prefix at the start of a word, then at least so many characters
// of the token's alphabet (real ones are far longer; the least keeps words
// like "task-force" out). Taken from what the providers publish of their
// formats and what public secret scanners list.

enum Alphabet
{
    kWord,     // letters and digits, and the marks in `also`
    kUpperKey, // upper-case letters and digits
    kAwsKeyId, // the same, exactly `least` of them, a secret access key near it
};

struct Shape
{
    const char* prefix;
    const char* also;
    size_t least;     // characters after the prefix
    bool distinctive; // no word starts so: found after _ or - too (cfg_ghp_..., x-AIza...)
    bool keyLike;     // a common start of words too (sk-): the rest must look like a key
    Alphabet alphabet;
};

const Shape kShapes[] = {
    {"ya29.", "_-.", 16, true, false, kWord},     // Google access tokens
    {"1//0", "_-", 16, true, false, kWord},       // Google refresh tokens
    {"AIza", "_-", 30, true, false, kWord},       // Google API keys
    {"GOCSPX-", "_-", 20, true, false, kWord},    // Google OAuth client secrets
    {"ghp_", "", 20, true, false, kWord},         // GitHub: personal access,
    {"gho_", "", 20, true, false, kWord},         // OAuth,
    {"ghs_", "", 20, true, false, kWord},         // app installation,
    {"ghu_", "", 20, true, false, kWord},         // user-to-server
    {"ghr_", "", 20, true, false, kWord},         // and refresh tokens
    {"github_pat_", "_", 20, true, false, kWord}, // GitHub fine-grained tokens
    {"glpat-", "_-", 20, true, false, kWord},     // GitLab personal,
    {"glptt-", "_-", 20, true, false, kWord},     // pipeline trigger,
    {"gldt-", "_-", 20, true, false, kWord},      // deploy,
    {"glrt-", "_-", 20, true, false, kWord},      // runner
    {"gloas-", "_-", 20, true, false, kWord},     // and OAuth application tokens
    {"hf_", "", 30, false, false, kWord},         // Hugging Face tokens
    {"api_org_", "", 30, false, false, kWord},    // and organisation tokens
    {"xoxa-", "_-", 10, true, false, kWord},      // Slack tokens
    {"xoxb-", "_-", 10, true, false, kWord},
    {"xoxp-", "_-", 10, true, false, kWord},
    {"xoxr-", "_-", 10, true, false, kWord},
    {"xoxs-", "_-", 10, true, false, kWord},
    {"xoxe-", "_-", 10, true, false, kWord},
    {"xapp-", "_-", 10, true, false, kWord},       // Slack app-level tokens
    {"sk-proj-", "_-", 20, true, false, kWord},    // OpenAI project,
    {"sk-svcacct-", "_-", 20, true, false, kWord}, // service account
    {"sk-admin-", "_-", 20, true, false, kWord},   // and admin keys
    {"sk-ant-", "_-", 20, true, false, kWord},     // Anthropic
    {"sk-", "_-", 20, false, true, kWord},         // OpenAI, Anthropic, DeepSeek and others' secret keys
    {"sk_live_", "", 16, true, false, kWord},      // Stripe
    {"sk_test_", "", 16, true, false, kWord},
    {"rk_live_", "", 16, true, false, kWord},
    {"rk_test_", "", 16, true, false, kWord},
    {"whsec_", "", 24, true, false, kWord},
    {"AKIA", "", 16, false, false, kAwsKeyId}, // AWS access key ids
    {"ASIA", "", 16, false, false, kAwsKeyId},
    {"ABIA", "", 16, false, false, kAwsKeyId},
    {"ACCA", "", 16, false, false, kAwsKeyId},
    {"npm_", "", 36, true, false, kWord},
    {"dckr_pat_", "_-", 20, true, false, kWord},            // Docker
    {"ATATT", "_-=", 60, true, false, kWord},               // Atlassian API tokens                   // npm
    {"pypi-AgEIcHlwaS5vcmc", "_-", 40, true, false, kWord}, // PyPI
    {"SG.", "_-.", 60, false, false, kWord},                // SendGrid
    {"dop_v1_", "", 60, true, false, kWord},                // DigitalOcean
    {"doo_v1_", "", 60, true, false, kWord},
    {"shpat_", "", 32, true, false, kWord}, // Shopify
    {"shpss_", "", 32, true, false, kWord},
    {"AGE-SECRET-KEY-1", "", 50, true, false, kUpperKey}, // age
};

bool InAlphabet(char c, const Shape& shape)
{
    if (shape.alphabet == kUpperKey || shape.alphabet == kAwsKeyId)
        return IsUpper(c) || IsDigit(c);
    return IsAlnum(c) || (c != '\0' && std::strchr(shape.also, c) != nullptr);
}

// Whether a token may start at i: not inside a word. A JSON escape (\n, \t,
// \u0022) or a URL's %-escape (%3D, %22) before it ends the word before it.
bool StartsWord(std::string_view s, size_t i, bool distinctive)
{
    if (i == 0)
        return true;
    const char before = s[i - 1];
    if (!IsAlnum(before))
        return distinctive || (before != '_' && before != '-');
    if (i >= 2 && s[i - 2] == '\\' && std::strchr("ntrbfv", before) != nullptr)
        return true;
    if (i >= 3 && s[i - 3] == '%' && IsHex(s[i - 2]) && IsHex(before))
        return true;
    return i >= 6 && s[i - 6] == '\\' && s[i - 5] == 'u' && IsHex(s[i - 4]) && IsHex(s[i - 3]) && IsHex(s[i - 2]) &&
           IsHex(before);
}

// A run after sk- that is a key, not words joined by hyphens (sk-learn,
// sk-image-processing-toolkit): a long stretch of letters and digits, or one
// mixing them. Only its first characters are looked at.
bool KeyLike(std::string_view run)
{
    size_t longest = 0, length = 0;
    bool mixed = false, letters = false, digits = false;
    for (size_t i = 0; i < run.size() && i < 64; i++)
    {
        if (IsAlnum(run[i]))
        {
            length++;
            letters = letters || !IsDigit(run[i]);
            digits = digits || IsDigit(run[i]);
        }
        else
        {
            length = 0;
            letters = digits = false;
        }
        longest = std::max(longest, length);
        mixed = mixed || (length >= 8 && letters && digits);
    }
    return longest >= 16 || mixed;
}

// The end of the run of shape's alphabet from i.
size_t RunEnd(std::string_view s, size_t i, const Shape& shape)
{
    while (i < s.size() && InAlphabet(s[i], shape))
        i++;
    return i;
}

// The end of a JSON web token starting at i (three base64url parts joined by
// dots, the first beginning "eyJ", the signature possibly empty), or i. Cut
// off by the end of the text, what there is of it.
size_t JsonWebTokenEnd(std::string_view s, size_t i)
{
    if (s.compare(i, 3, "eyJ") != 0)
        return i;
    static const Shape part{"", "_-", 0, true, false, kWord};
    const size_t header = RunEnd(s, i, part);
    if (header == s.size() && header >= i + 4)
        return header;
    if (header < i + 7 || header >= s.size() || s[header] != '.')
        return i;
    const size_t payload = RunEnd(s, header + 1, part);
    if (payload == s.size())
        return payload;
    if (payload < header + 5 || s[payload] != '.')
        return i;
    return RunEnd(s, payload + 1, part);
}

// A Telegram bot's token: its id, a colon, then "AA" and the key.
size_t BotTokenEnd(std::string_view s, size_t i)
{
    size_t j = i;
    while (j < s.size() && j < i + 11 && IsDigit(s[j]))
        j++;
    if (j - i < 8 || j + 3 >= s.size() || s[j] != ':' || s[j + 1] != 'A' || s[j + 2] != 'A')
        return i;
    static const Shape key{"", "_-", 0, true, false, kWord};
    const size_t end = RunEnd(s, j + 1, key);
    return end - (j + 1) >= 32 ? end : i;
}

// Where a chat webhook's secret part begins, from i at its address, or i.
size_t WebhookPath(std::string_view s, size_t i)
{
    static const char* const kHooks[] = {"hooks.slack.com/services/", "discord.com/api/webhooks/",
                                         "discordapp.com/api/webhooks/"};
    for (const char* hook : kHooks)
        if (s.compare(i, std::strlen(hook), hook) == 0)
            return i + std::strlen(hook);
    return i;
}

// The end of a chat webhook's secret part from path, where WebhookPath found
// it begins: all a sender needs. path if it is too short to be one.
size_t WebhookEnd(std::string_view s, size_t path)
{
    size_t j = path;
    while (j < s.size() && (IsAlnum(s[j]) || s[j] == '/' || s[j] == '_' || s[j] == '-'))
        j++;
    return j - path >= 8 ? j : path;
}

// An AWS secret access key near its key id: forty characters of base64.
void AddAwsSecretNear(std::string_view s, size_t from, std::vector<SecretSpan>& secrets)
{
    const size_t limit = std::min(s.size(), from + 200);
    size_t i = from;
    while (i < limit && !IsLineEnd(s[i]))
    {
        size_t j = i;
        while (j < s.size() && (IsAlnum(s[j]) || s[j] == '/' || s[j] == '+'))
            j++;
        if (j - i == 40 && (i == 0 || s[i - 1] != '='))
        {
            AddSpan(secrets, i, j);
            return;
        }
        i = j > i ? j : i + 1;
    }
}

void FindShapes(std::string_view s, std::vector<SecretSpan>& secrets)
{
    // The shapes by the byte they start with, and the bytes that start a web
    // token, a bot's token or a webhook: the rest of the text, and every
    // byte inside a word, is passed over at a glance.
    struct Starts
    {
        bool any[256] = {};
        unsigned char shapes[256][8] = {}; // indices into kShapes, plus one; 0 ends
        Starts()
        {
            for (size_t k = 0; k < sizeof(kShapes) / sizeof(kShapes[0]); k++)
            {
                unsigned char* list = shapes[(unsigned char)kShapes[k].prefix[0]];
                size_t n = 0;
                while (list[n] != 0)
                    n++;
                list[n] = (unsigned char)(k + 1);
                any[(unsigned char)kShapes[k].prefix[0]] = true;
            }
            for (char c : std::string_view("eh0123456789d"))
                any[(unsigned char)c] = true;
        }
    };
    static const Starts starts;

    size_t i = 0;
    while (i < s.size())
    {
        const unsigned char c = (unsigned char)s[i];
        const bool afterBot = IsDigit(s[i]) && i >= 3 && s.compare(i - 3, 3, "bot") == 0; // api.telegram.org/bot<token>
        if (!starts.any[c] || (i > 0 && IsAlnum(s[i - 1]) && !StartsWord(s, i, true) && !afterBot))
        {
            i++;
            continue;
        }
        size_t end = i;
        if (StartsWord(s, i, false) || afterBot)
        {
            end = std::max(JsonWebTokenEnd(s, i), BotTokenEnd(s, i));
        }
        size_t begin = i; // where the secret starts: a webhook's address is shown up to its secret part
        if (end == i)
        {
            const size_t path = WebhookPath(s, i);
            const size_t hookEnd = path > i ? WebhookEnd(s, path) : path;
            if (hookEnd > path)
                begin = path, end = hookEnd;
        }
        for (const unsigned char* k = starts.shapes[c]; *k != 0 && end == i; k++)
        {
            const Shape& shape = kShapes[*k - 1];
            const size_t prefix = std::char_traits<char>::length(shape.prefix);
            if (i + 1 >= s.size() || s[i + 1] != shape.prefix[1] || s.compare(i, prefix, shape.prefix) != 0 ||
                !StartsWord(s, i, shape.distinctive))
                continue;
            // Looked at only as far as the least needs, so a long run that
            // is no key costs no more than a short one.
            const size_t from = i + prefix;
            size_t j = from;
            while (j < s.size() && j < from + std::max<size_t>(shape.least, 64) && InAlphabet(s[j], shape))
                j++;
            const size_t length = j - from;
            // Cut off by the end of the text (the 16383 bytes shown), what
            // is left of a key is hidden: enough of one to matter.
            const bool cut = j == s.size() && length >= (shape.distinctive ? 1u : 8u);
            if (length < shape.least && !cut)
                continue;
            if (shape.keyLike && !cut && !KeyLike(s.substr(from, length)))
                continue;
            if (shape.alphabet == kAwsKeyId && length != shape.least && !cut)
                continue;
            end = RunEnd(s, j, shape);
            if (shape.alphabet == kAwsKeyId)
                AddAwsSecretNear(s, end, secrets);
        }
        AddSpan(secrets, begin, end);
        i = end > i ? end : i + 1;
    }
}

// ---------------------------------------------------------------------------
// Private keys in PEM, from "-----BEGIN ... PRIVATE KEY-----" to the line
// that ends them, or to the end of the text when it is cut off.

void FindPrivateKeys(std::string_view s, std::vector<SecretSpan>& secrets)
{
    size_t i = 0;
    while ((i = s.find("-----BEGIN", i)) != std::string_view::npos)
    {
        // The label, on the same line, as far as labels go.
        size_t lineEnd = i + 10;
        while (lineEnd < s.size() && lineEnd < i + 80 && !IsLineEnd(s[lineEnd]))
            lineEnd++;
        const size_t labelEnd = s.substr(0, lineEnd).find("-----", i + 10);
        const std::string_view label = s.substr(i, (labelEnd == std::string_view::npos ? lineEnd : labelEnd) - i);
        if (label.find("PRIVATE KEY") == std::string_view::npos &&
            !(labelEnd == std::string_view::npos && lineEnd == s.size()))
        {
            i += 10;
            continue;
        }
        const size_t endMark = s.find("-----END", labelEnd == std::string_view::npos ? lineEnd : labelEnd + 5);
        if (endMark == std::string_view::npos)
        {
            AddLines(secrets, s, i, s.size());
            return;
        }
        size_t endLine = endMark + 8;
        while (endLine < s.size() && endLine < endMark + 80 && !IsLineEnd(s[endLine]))
            endLine++;
        const size_t close = s.substr(0, endLine).find("-----", endMark + 8);
        const size_t end = close == std::string_view::npos ? endLine : close + 5;
        AddLines(secrets, s, i, end);
        i = end;
    }
}

// ---------------------------------------------------------------------------
// "Bearer <token>" wherever it stands: a header pasted into notes, a command,
// an argument. Prose ("Bearer tokens expire") is no token.

void FindBearerTokens(std::string_view s, std::vector<SecretSpan>& secrets)
{
    for (size_t i = 0; i + 7 < s.size(); i++)
    {
        if (Lower(s[i]) != 'b' || (i > 0 && IsAlnum(s[i - 1])) || !StartsWithNoCase(s, i, "bearer"))
            continue;
        size_t j = i + 6;
        if (s[j] == ' ' || s[j] == '\t' || s[j] == '+')
            j++;
        else if (s.compare(j, 3, "%20") == 0)
            j += 3;
        else
            continue;
        while (j < s.size() && (s[j] == ' ' || s[j] == '\t'))
            j++;
        size_t end = j;
        bool marks = false, digits = false, inner = false;
        while (end < s.size() && (IsAlnum(s[end]) || std::strchr("-._~+/=", s[end]) != nullptr) && s[end] != '\0')
        {
            marks = marks || !IsAlnum(s[end]);
            digits = digits || IsDigit(s[end]);
            inner = inner || (end > j && IsUpper(s[end]));
            end++;
        }
        const size_t length = end - j;
        if (length >= 20 || (length >= 6 && (marks || digits || inner)) || (end == s.size() && length > 0))
            AddSpan(secrets, j, end);
        i = end > i ? end - 1 : i;
    }
}

// ---------------------------------------------------------------------------
// A URL's password: scheme://user:password@host.

void FindUrlPasswords(const Text& t, std::vector<SecretSpan>& secrets)
{
    const std::string_view s = t.s;
    size_t i = 0;
    while ((i = s.find("://", i)) != std::string_view::npos)
    {
        const size_t begin = i + 3;
        size_t j = begin, at = std::string_view::npos;
        while (j < s.size() && !IsLineEnd(s[j]) && BlankAt(t, j) == 0 && QuoteAt(t, j) == 0 &&
               std::strchr("/?#\\<>`", s[j]) == nullptr && s[j] != '\0')
        {
            if (s[j] == '@')
                at = j;
            j++;
        }
        if (at != std::string_view::npos)
        {
            const std::string_view user = s.substr(begin, at - begin);
            const size_t colon = user.find(':');
            if (colon != std::string_view::npos)
            {
                if (!IsReference(user.substr(colon + 1)))
                    AddSpan(secrets, begin + colon + 1, at);
            }
            else if (LooksRandom(user))
                AddSpan(secrets, begin, at); // a token given as the user: https://<token>@host
        }
        i = j > begin ? j : begin;
    }
}

// ---------------------------------------------------------------------------
// Values given to secret names inside a line: a URL's query (?key=...,
// &access_token=...), a connection string (;Password=...), a flag
// (--token=...), a variable set before a command (GITHUB_TOKEN=... npx ...).

// The end of an unquoted value from i: at a blank, a quote, or a mark that
// separates values in commands, connection strings and JSON strings, and in
// a URL's query (query) its & and #.
size_t BareValueEnd(const Text& t, size_t i, bool query = false)
{
    const std::string_view s = t.s;
    while (i < s.size() && !IsLineEnd(s[i]) && BlankAt(t, i) == 0 && QuoteAt(t, i) == 0 &&
           std::strchr(query ? "&#;<>|)]}`" : ";<>|)]}`", s[i]) == nullptr && s[i] != '\0')
    {
        if (s[i] == '\\' && i + 1 < s.size() && std::strchr("\"untr", s[i + 1]) != nullptr)
            break; // a JSON string's escaped quote, ampersand or line break
        if (s[i] == '%' && i + 2 < s.size() && s[i + 1] == '2' && s[i + 2] == '6')
            break; // an encoded &
        if (s[i] == '&' && i + 1 < s.size() && s[i + 1] == '&')
            break; // the command after it: set KEY=value&& npx ...'
        i += SjisLead(t, i) ? 2 : 1;
    }
    return i;
}

// A quoted value at i on its line: [begin, end) inside the quotes, or to the
// line's end when it is never closed.
bool QuotedValue(const Text& t, size_t i, size_t& begin, size_t& end)
{
    const std::string_view s = t.s;
    const size_t quote = i < s.size() ? QuoteAt(t, i) : 0;
    if (quote == 0 && !(i < s.size() && s[i] == '`'))
        return false;
    const char open = s[i];
    begin = i + (quote != 0 ? quote : 1);
    end = begin;
    while (end < s.size() && !IsLineEnd(s[end]))
    {
        if (s[end] == '\\' && end + 1 < s.size() && !IsLineEnd(s[end + 1]))
            end += 2;
        else if (SjisLead(t, end))
            end += 2;
        else if (s[end] == open || (open != '"' && open != '\'' && open != '`' && QuoteAt(t, end) != 0))
            break;
        else
            end++;
    }
    end = std::min(end, s.size());
    return true;
}

void FindAssignments(const Text& t, std::vector<SecretSpan>& secrets)
{
    const std::string_view s = t.s;
    size_t e = 0;
    while ((e = s.find('=', e)) != std::string_view::npos)
    {
        const size_t equals = e++;
        if (equals == 0 || (equals + 1 < s.size() && (s[equals + 1] == '=' || s[equals + 1] == '>')) ||
            std::strchr("=!<>", s[equals - 1]) != nullptr)
            continue;
        size_t nameEnd = equals;
        while (nameEnd > 0 && equals - nameEnd < 4 && s[nameEnd - 1] == ' ')
            nameEnd--;
        size_t name = nameEnd;
        while (name > 0 && nameEnd - name < 128 && IsNameChar(s[name - 1]))
            name--;
        size_t dashes = name;
        while (dashes < nameEnd && s[dashes] == '-')
            dashes++;
        if (dashes >= nameEnd || !RuleOfName(s.substr(dashes, nameEnd - dashes)).secret)
            continue;

        // What stands before the name says whether this is an assignment.
        bool assigns = false, query = false;
        if (name == 0 || IsLineEnd(s[name - 1]))
            assigns = true;
        else
        {
            const char before = s[name - 1];
            if (std::strchr("?&;#\"'`([{,|", before) != nullptr || (name >= 3 && QuoteAt(t, name - 3) == 3))
                assigns = true, query = before == '?' || before == '&' || before == '#';
            else if (before == ':' && name >= 5 && StartsWithNoCase(s, name - 5, "$env:"))
                assigns = true; // PowerShell: $env:GEMINI_API_KEY="..."
            else if (name >= 3 && (s.compare(name - 3, 3, "%26") == 0 || s.compare(name - 3, 3, "%3F") == 0))
                assigns = query = true;
            else if (name >= 6 && s.compare(name - 6, 6, "\\u0026") == 0)
                assigns = query = true;
            else if (before == ' ' || before == '\t')
            {
                // After a blank: a flag, an identifier (API_KEY=, apiKey=), or
                // a connection string's next key ("Server=x; Password=y").
                size_t b = name - 1;
                while (b > 0 && name - b < 8 && (s[b - 1] == ' ' || s[b - 1] == '\t'))
                    b--;
                assigns =
                    dashes > name || IsIdentifierLike(s.substr(dashes, nameEnd - dashes)) || (b > 0 && s[b - 1] == ';');
            }
        }
        if (!assigns)
            continue;
        size_t value = equals + 1, end = value;
        if (!QuotedValue(t, value, value, end))
            end = BareValueEnd(t, value, query);
        AddSecretValue(secrets, s, value, end);
        e = std::max(e, end);
    }
}

// ---------------------------------------------------------------------------
// A flag with its value after it: --api-key KEY, "--token", "KEY".

void FindFlags(const Text& t, std::vector<SecretSpan>& secrets)
{
    const std::string_view s = t.s;
    for (size_t i = 0; i + 2 < s.size(); i++)
    {
        if (s[i] != '-' || (i > 0 && !(IsLineEnd(s[i - 1]) || BlankAt(t, i - 1) != 0 || QuoteAt(t, i - 1) != 0 ||
                                       std::strchr("([,=", s[i - 1]) != nullptr)))
            continue;
        const size_t dashes = s[i + 1] == '-' ? 2 : 1;
        size_t end = i + dashes;
        if (end >= s.size() || !(IsLower(s[end]) || IsUpper(s[end])))
            continue;
        while (end < s.size() && IsNameChar(s[end]))
            end++;
        const std::string_view flag = s.substr(i + dashes, end - i - dashes);
        // curl's -u and --user take user:password: the password is the secret.
        const bool user = (dashes == 1 && flag == "u") || (dashes == 2 && flag == "user");
        if (!user && ((dashes == 1 && flag.size() < 3) || !RuleOfName(flag).secret))
        {
            i = end - 1;
            continue;
        }
        // Its value: after blanks, or as the next quoted item of a list.
        size_t j = end;
        bool listed = false;
        if (j < s.size() && QuoteAt(t, j) != 0)
        {
            j += QuoteAt(t, j);
            listed = true;
        }
        size_t k = SkipBlanks(t, j, s.size());
        if (listed && k < s.size() && s[k] == ',')
        {
            k++;
            while (k < s.size() && (IsLineEnd(s[k]) || BlankAt(t, k) != 0))
                k += IsLineEnd(s[k]) ? 1 : BlankAt(t, k);
        }
        else if (listed || k == j)
        {
            i = end - 1;
            continue; // "--token" alone in a string, or --token=, which is an assignment
        }
        size_t begin = k, valueEnd = k;
        if (!QuotedValue(t, k, begin, valueEnd))
        {
            if (listed)
            {
                i = end - 1;
                continue;
            }
            valueEnd = BareValueEnd(t, k);
        }
        if (user)
        {
            const size_t colon = s.substr(0, valueEnd).find(':', begin);
            begin = colon == std::string_view::npos ? valueEnd : colon + 1;
        }
        if (begin < valueEnd && s[begin] != '-')
            AddSecretValue(secrets, s, begin, valueEnd);
        i = std::max(end, valueEnd) - 1;
    }
}

// ---------------------------------------------------------------------------
// A header given as one string: "Authorization: Bearer ...", 'X-Api-Key: ...',
// as in an MCP server's --header argument.

void FindHeaderStrings(const Text& t, std::vector<SecretSpan>& secrets)
{
    const std::string_view s = t.s;
    size_t i = 0;
    while (i < s.size())
    {
        const size_t quote = QuoteAt(t, i);
        if (quote == 0)
        {
            i++;
            continue;
        }
        size_t name = SkipBlanks(t, i + quote, s.size());
        size_t nameEnd = name;
        while (nameEnd < s.size() && nameEnd - name < 128 &&
               (IsAlnum(s[nameEnd]) || s[nameEnd] == '-' || s[nameEnd] == '_'))
            nameEnd++;
        const size_t colon = SkipBlanks(t, nameEnd, s.size());
        if (nameEnd == name || colon >= s.size() || s[colon] != ':' ||
            !RuleOfName(s.substr(name, nameEnd - name)).secret)
        {
            i += quote;
            continue;
        }
        size_t value = SkipBlanks(t, colon + 1, s.size());
        size_t end = value;
        while (end < s.size() && !IsLineEnd(s[end]))
        {
            if (quote > 1 ? QuoteAt(t, end) != 0 : (s[end] == s[i] && s[end - 1] != '\\'))
                break;
            end += SjisLead(t, end) ? 2 : 1;
        }
        end = std::min(end, s.size());
        AddSecretValue(secrets, s, value, end);
        i = end > i ? end : i + quote;
    }
}

// ---------------------------------------------------------------------------
// A variable's name quoted, and its value as the next quoted argument, as
// scripts set them: SetEnvironmentVariable("API_KEY", "..."),
// os.environ["GITHUB_TOKEN"] = "...". Only names written as variables are
// (API_KEY), so that a list of words is not read as names and values.

void FindNamedArguments(const Text& t, std::vector<SecretSpan>& secrets)
{
    const std::string_view s = t.s;
    size_t i = 0;
    while (i < s.size())
    {
        const size_t quote = QuoteAt(t, i);
        if (quote != 1)
        {
            i++;
            continue;
        }
        size_t nameEnd = i + 1;
        while (nameEnd < s.size() && (IsUpper(s[nameEnd]) || IsDigit(s[nameEnd]) || s[nameEnd] == '_'))
            nameEnd++;
        const std::string_view name = s.substr(i + 1, nameEnd - i - 1);
        if (nameEnd >= s.size() || s[nameEnd] != s[i] || name.size() < 3 || !IsIdentifierLike(name) ||
            !RuleOfName(name).secret)
        {
            i = nameEnd > i + 1 ? nameEnd : i + 1;
            continue;
        }
        size_t before = i;
        while (before > 0 && (s[before - 1] == ' ' || s[before - 1] == '\t'))
            before--;
        const bool argument = before > 0 && s[before - 1] == '('; // f("NAME", "value"), not ["-e", "NAME", "image"]
        size_t k = SkipBlanks(t, nameEnd + 1, s.size());
        if (argument && k < s.size() && s[k] == ',')
            k = SkipBlanks(t, k + 1, s.size());
        else if (k + 1 < s.size() && s[k] == ']')
        {
            k = SkipBlanks(t, k + 1, s.size());
            if (k >= s.size() || s[k] != '=')
            {
                i = nameEnd + 1;
                continue;
            }
            k = SkipBlanks(t, k + 1, s.size());
        }
        else
        {
            i = nameEnd + 1;
            continue;
        }
        size_t begin = k, end = k;
        if (QuotedValue(t, k, begin, end))
            AddSecretValue(secrets, s, begin, end);
        i = std::max(nameEnd + 1, end);
    }
}

// ---------------------------------------------------------------------------
// JSON written inside a JSON string (settings logged as one value): its
// quotes escaped, \"apiKey\":\"...\".

void FindEscapedMembers(const Text& t, std::vector<SecretSpan>& secrets)
{
    const std::string_view s = t.s;
    size_t i = 0;
    while ((i = s.find("\\\"", i)) != std::string_view::npos)
    {
        const size_t name = i + 2;
        size_t nameEnd = name;
        while (nameEnd < s.size() && nameEnd - name < 128 && (IsNameChar(s[nameEnd]) || s[nameEnd] == ' '))
            nameEnd++;
        if (nameEnd + 1 >= s.size() || s[nameEnd] != '\\' || s[nameEnd + 1] != '"')
        {
            i = name;
            continue;
        }
        size_t k = SkipBlanks(t, nameEnd + 2, s.size());
        const NameRule rule = k < s.size() && s[k] == ':' ? RuleOfName(s.substr(name, nameEnd - name)) : NameRule();
        k = SkipBlanks(t, k + 1, s.size());
        if (!rule.secret || k + 1 >= s.size() || s[k] != '\\' || s[k + 1] != '"')
        {
            i = nameEnd + 2;
            continue;
        }
        const size_t begin = k + 2;
        size_t end = begin;
        while (end + 1 < s.size() && !IsLineEnd(s[end]) && !(s[end] == '\\' && s[end + 1] == '"'))
            end += s[end] == '\\' && s[end + 1] == '\\' ? 2 : 1;
        AddSecretValue(secrets, s, begin, std::min(end, s.size()));
        i = std::max(begin, end);
    }
}

// ---------------------------------------------------------------------------
// A Markdown table of variables: | DB_PASSWORD | value | note |.

void FindTableSecrets(const Text& t, std::vector<SecretSpan>& secrets)
{
    const std::string_view s = t.s;
    size_t line = 0;
    while (line < s.size())
    {
        const size_t lineEnd = LineEndFrom(s, line);
        const size_t first = SkipBlanks(t, line, lineEnd);
        line = lineEnd + 1;
        if (first >= lineEnd || s[first] != '|')
            continue;
        // A header row: its separator row (|---|:---:|) follows it.
        const size_t nextEnd = line < s.size() ? LineEndFrom(s, line) : line;
        const size_t nextFirst = line < s.size() ? SkipBlanks(t, line, nextEnd) : nextEnd;
        if (nextFirst < nextEnd && s[nextFirst] == '|' &&
            s.substr(nextFirst, nextEnd - nextFirst).find_first_not_of("|-: \t") == std::string_view::npos)
            continue;
        bool secretNext = false;
        size_t cell = first + 1;
        while (cell < lineEnd)
        {
            size_t bar = cell;
            while (bar < lineEnd && s[bar] != '|')
                bar += s[bar] == '\\' && bar + 1 < lineEnd ? 2 : 1;
            size_t begin = SkipBlanks(t, cell, bar), end = std::min(bar, lineEnd);
            while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t'))
                end--;
            if (end - begin >= 2 && s[begin] == '`' && s[end - 1] == '`')
                begin++, end--;
            const std::string_view content = s.substr(begin, end - begin);
            if (secretNext)
                AddSecretValue(secrets, s, begin, end);
            secretNext = !content.empty() && (IsIdentifierLike(content) || (unsigned char)content[0] >= 0x80) &&
                         content.find(' ') == std::string_view::npos && RuleOfName(content).secret;
            cell = bar + 1;
        }
    }
}

// ---------------------------------------------------------------------------
// Lines that set a secret-named variable or key: NAME=value and NAME: value,
// with export, set, setx or $env: before it, or commented out; as in a .env,
// a shell script, an INI, YAML or TOML file, or a code block in notes.

void FindSecretLines(const Text& t, std::vector<SecretSpan>& secrets)
{
    const std::string_view s = t.s;
    size_t line = 0;
    while (line < s.size())
    {
        const size_t lineEnd = LineEndFrom(s, line);
        size_t i = SkipBlanks(t, line, lineEnd);
        if (i == lineEnd)
        {
            line = lineEnd + 1;
            continue;
        }
        bool commented = false, setx = false;
        if (i < lineEnd && (s[i] == '#' || s[i] == ';'))
            commented = true, i = SkipBlanks(t, i + 1, lineEnd);
        else if (s.compare(i, 2, "//") == 0)
            commented = true, i = SkipBlanks(t, i + 2, lineEnd);
        for (std::string_view prefix : {"export ", "set ", "setx "})
            if (i < lineEnd && Lower(s[i]) == prefix[0] && StartsWithNoCase(s, i, prefix))
            {
                setx = prefix == "setx ";
                i = SkipBlanks(t, i + prefix.size(), lineEnd);
            }
        if (i < lineEnd && s[i] == '$' && StartsWithNoCase(s, i, "$env:"))
            i += 5;
        // A list's item in notes: "- Password: ...", "・パスワード：...".
        bool item = false;
        if (!commented && i + 1 < lineEnd && std::strchr("-*+", s[i]) != nullptr && BlankAt(t, i + 1) != 0)
            item = true, i = SkipBlanks(t, i + 1, lineEnd);
        else if (!commented && s.compare(i, 3, "\xE3\x83\xBB") == 0)
            item = true, i = SkipBlanks(t, i + 3, lineEnd);
        // The name: an identifier, or a word in Japanese, Chinese or Korean.
        size_t nameEnd = i;
        bool wide = false;
        while (nameEnd < lineEnd && nameEnd - i < 64 &&
               (IsNameChar(s[nameEnd]) || ((unsigned char)s[nameEnd] >= 0x80 && BlankAt(t, nameEnd) == 0 &&
                                           s.compare(nameEnd, 3, "\xEF\xBC\x9A") != 0)))
        {
            wide = wide || (unsigned char)s[nameEnd] >= 0x80;
            nameEnd++;
        }
        if (wide && t.sjis)
            nameEnd = i; // no telling words apart in another encoding
        size_t mark = SkipBlanks(t, nameEnd, lineEnd);
        const std::string_view name = s.substr(i, nameEnd - i);
        line = lineEnd < s.size() ? lineEnd + 1 : s.size();
        if (nameEnd == i || mark >= lineEnd || !RuleOfName(name).secret)
            continue;
        const bool wideColon = s.compare(mark, 3, "\xEF\xBC\x9A") == 0; // ：
        size_t value = 0;
        if (s[mark] == '=' && !item)
            value = mark + 1;
        else if (wideColon && !commented && !setx)
            value = mark + 3;
        else if (s[mark] == ':' && !commented && !setx && (mark + 1 >= lineEnd || BlankAt(t, mark + 1) != 0))
            value = mark + 1;
        else if (setx && mark > nameEnd)
            value = mark;
        else
            continue;
        const bool spaced = value < lineEnd && BlankAt(t, value) != 0;
        value = SkipBlanks(t, value, lineEnd);
        size_t begin = value, end = lineEnd;
        if (!QuotedValue(t, value, begin, end))
        {
            // NAME=value before a command ends at its blank, as the shell
            // reads it; "name = value" and "name: value" run to the line's end.
            if (s[mark] == '=' && !spaced && mark == nameEnd)
                end = BareValueEnd(t, value);
            while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t'))
                end--;
            if (end > begin && s[end - 1] == ',')
                end--; // a list's comma, as in JSON5 and YAML's flow style
            const std::string_view v = s.substr(begin, end - begin);
            if (v == "{" || v == "[" || v == "|" || v == ">" || v == "|-" || v == ">-")
                continue; // what follows is the value, read as JSON or YAML
            // In a list of notes, a value of one word is a credential; words
            // make a sentence ("- Token: renewed every month").
            if (item && (v.find(' ') != std::string_view::npos || v.find('\t') != std::string_view::npos))
                continue;
        }
        AddSecretValue(secrets, s, begin, end);
    }
}

} // namespace

void FindTextSecrets(const Text& t, std::vector<SecretSpan>& secrets)
{
    FindShapes(t.s, secrets);
    FindPrivateKeys(t.s, secrets);
    FindBearerTokens(t.s, secrets);
    FindUrlPasswords(t, secrets);
    FindAssignments(t, secrets);
    FindFlags(t, secrets);
    FindHeaderStrings(t, secrets);
    FindNamedArguments(t, secrets);
    FindEscapedMembers(t, secrets);
    FindTableSecrets(t, secrets);
    FindSecretLines(t, secrets);
}

// ---------------------------------------------------------------------------
// JSON in notes: the settings pasted into a fenced code block, or a line that
// opens an object, as GEMINI.md and chats carry them.

void FindEmbeddedJsonSecrets(const Text& t, std::vector<SecretSpan>& secrets)
{
    const std::string_view s = t.s;
    size_t line = 0, paragraphEnd = 0;
    while (line < s.size())
    {
        const size_t lineEnd = LineEndFrom(s, line);
        const size_t next = lineEnd < s.size() ? lineEnd + 1 : s.size();
        const size_t first = SkipBlanks(t, line, lineEnd);
        const bool fence = first + 3 <= lineEnd && (s.compare(first, 3, "```") == 0 || s.compare(first, 3, "~~~") == 0);
        if (fence)
        {
            size_t marks = first;
            while (marks < lineEnd && s[marks] == s[first])
                marks++;
            std::string info;
            for (size_t k = SkipBlanks(t, marks, lineEnd); k < lineEnd && IsNameChar(s[k]); k++)
                info += Lower(s[k]);
            // The block runs to a fence of the same mark at least as long.
            const size_t contentBegin = next;
            size_t closeLine = contentBegin, after = s.size();
            size_t contentEnd = s.size();
            while (closeLine < s.size())
            {
                const size_t le = LineEndFrom(s, closeLine);
                const size_t f = SkipBlanks(t, closeLine, le);
                size_t m = f;
                while (m < le && s[m] == s[first])
                    m++;
                if (m - f >= marks - first && SkipBlanks(t, m, le) == le)
                {
                    contentEnd = closeLine;
                    after = le < s.size() ? le + 1 : s.size();
                    break;
                }
                closeLine = le < s.size() ? le + 1 : s.size();
            }
            size_t k = contentBegin;
            while (k < contentEnd && (IsLineEnd(s[k]) || BlankAt(t, k) != 0))
                k += IsLineEnd(s[k]) ? 1 : BlankAt(t, k);
            const bool jsonInfo = info == "json" || info == "jsonc" || info == "json5" || info == "js" ||
                                  info == "javascript" || info == "ts" || info == "typescript" || info == "yaml" ||
                                  info == "yml" || info == "hjson";
            const bool jsonText = k < contentEnd && (s[k] == '{' || s[k] == '"' || (s[k] == '[' && info.empty()));
            if (jsonInfo || jsonText)
                FindJsonSecrets(t, contentBegin, contentEnd, true, false, secrets);
            line = after;
            continue;
        }
        // A quoted name, a colon and a brace: members pasted without their
        // object ("github": { ... }), read as the inside of one.
        bool members = false;
        if (first < lineEnd && QuoteAt(t, first) != 0)
        {
            size_t k = first + QuoteAt(t, first);
            while (k < lineEnd && QuoteAt(t, k) == 0)
                k++;
            k = k < lineEnd ? SkipBlanks(t, k + QuoteAt(t, k), lineEnd) : lineEnd;
            if (k < lineEnd && s[k] == ':')
            {
                k = SkipBlanks(t, k + 1, lineEnd);
                members = k < lineEnd && (s[k] == '{' || s[k] == '[');
            }
        }
        if (first < lineEnd && (s[first] == '{' || members))
        {
            // To the object's end, or the paragraph's: an object left open
            // takes no more of the notes than its own lines. The paragraph's
            // end is found once for all the objects that start in it.
            if (paragraphEnd <= line)
            {
                paragraphEnd = next;
                while (paragraphEnd < s.size())
                {
                    const size_t le = LineEndFrom(s, paragraphEnd);
                    const size_t f = SkipBlanks(t, paragraphEnd, le);
                    if (f == le || s.compare(f, 3, "```") == 0 || s.compare(f, 3, "~~~") == 0)
                        break;
                    paragraphEnd = le < s.size() ? le + 1 : s.size();
                }
            }
            const size_t end = paragraphEnd;
            const size_t stop = FindJsonSecrets(t, first, end, members, true, secrets);
            if (stop >= end)
                line = end; // the blank line or the fence that ended it is read as usual
            else
                line = std::min(LineEndFrom(s, stop) + 1, s.size());
            continue;
        }
        line = next;
    }
}

} // namespace secret_rules
