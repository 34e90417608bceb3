// What a name says of its value. A name is read as its words (API_KEY,
// apiKey, x-api-key and apikey alike), so that "tokenUrl" is a URL, not a
// token, "maxOutputTokens" a count, and "pat" a token but "path" not.
#include "secrets/rules.h"

namespace secret_rules
{
namespace
{

// The words of a name, in lower case: split at every mark, and where camel
// case or an acronym starts a word (APIKey: api, key).
std::vector<std::string> WordsOf(std::string_view name)
{
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < name.size(); i++)
    {
        const char c = name[i];
        if (!IsAlnum(c))
        {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            continue;
        }
        const bool startsWord =
            !word.empty() && IsUpper(c) &&
            (IsLower(name[i - 1]) || (IsUpper(name[i - 1]) && i + 1 < name.size() && IsLower(name[i + 1])));
        if (startsWord)
        {
            words.push_back(word);
            word.clear();
        }
        word += Lower(c);
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

bool In(const std::string& word, std::initializer_list<const char*> list)
{
    for (const char* item : list)
        if (word == item)
            return true;
    return false;
}

// A word without its plural's s: tokens, keys, credentials.
std::string Singular(const std::string& word)
{
    return word.size() > 3 && word.back() == 's' && word[word.size() - 2] != 's' ? word.substr(0, word.size() - 1)
                                                                                 : word;
}

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// Words that say the value is about a secret, not the secret: where it is
// fetched or kept, its kind, its lifetime, how many there are.
bool IsHarmlessWord(const std::string& word)
{
    return In(word, {"url",        "uri",      "endpoint",  "host",        "hostname",  "domain",      "issuer",
                     "path",       "file",     "filename",  "dir",         "directory", "folder",      "type",
                     "kind",       "limit",    "budget",    "max",         "min",       "maximum",     "minimum",
                     "count",      "total",    "num",       "number",      "size",      "length",      "len",
                     "usage",      "used",     "remaining", "ttl",         "expiry",    "expires",     "expire",
                     "expiration", "lifetime", "duration",  "issued",      "name",      "env",         "var",
                     "variable",   "prefix",   "format",    "storage",     "provider",  "location",    "mode",
                     "method",     "enabled",  "enable",    "disabled",    "required",  "version",     "command",
                     "helper",     "field",    "hint",      "placeholder", "label",     "description", "ref",
                     "reference",  "scheme",   "public",    "publishable", "primary",   "sort",        "partition",
                     "foreign",    "hot",      "shortcut",  "scope",       "scopes",    "audience",    "algorithm",
                     "alg",        "strength", "policy",    "rotation",    "manager"}) ||
           Contains(word, "tokeniz"); // tokenizer, tokenize: text into tokens
}

// Words that name a secret on their own, as a whole word: "pat" but not
// "path", "auth" but not "author" or "oauth".
bool IsSecretWord(const std::string& word)
{
    return In(word, {"pass", "pwd", "auth", "pat", "bearer", "jwt", "sig", "signature", "pin", "otp", "totp", "dsn",
                     "key", "keys", "apikey", "creds", "cred", "passcode"});
}

// Parts that make a name secret wherever they stand in it, joined or not:
// accessToken, access_token, ACCESSTOKEN.
const char* const kSecretParts[] = {
    "token",  "secret",     "password",  "passwd",     "passphrase",    "credential",       "cookie",
    "apikey", "privatekey", "accesskey", "signingkey", "authorization", "connectionstring", "sessionid",
    "bearer", "jwt",        "pwd",       "clientkey",  "masterkey",     "encryptionkey",    "licensekey"};

// A name in Japanese that says the same.
const char* const kJapaneseParts[] = {"パスワード", "暗証番号",     "トークン", "シークレット", "秘密鍵",
                                      "認証情報",   "アクセスキー", "APIキー",  "ＡＰＩキー"};

// Words that may stand beside a secret's word in a name whose whole value is
// secret: "oauth_tokens", "access_credentials", "apiKeys"; not
// "design-tokens" or "secret-manager", whose other word makes them a name of
// something else.
bool IsNeutralWord(const std::string& word)
{
    return In(word, {"access",  "refresh", "id",       "oauth",   "oauth2", "client",  "api",    "auth",   "user",
                     "service", "account", "app",      "mcp",     "a2a",    "session", "stored", "cached", "saved",
                     "my",      "google",  "gemini",   "github",  "gitlab", "aws",     "azure",  "openai", "anthropic",
                     "bearer",  "private", "personal", "default", "all",    "the",     "gcp",    "cloud",  "x"});
}

bool IsContainerWord(const std::string& word)
{
    return In(Singular(word), {"token", "secret", "credential", "cred", "password", "passwd", "passphrase", "cookie",
                               "key", "apikey", "privatekey", "accesskey"});
}

} // namespace

NameRule RuleOfName(std::string_view name)
{
    NameRule rule;
    const std::vector<std::string> words = WordsOf(name);
    std::string flat; // the name's letters and digits, in lower case
    for (char c : name)
        if (IsAlnum(c))
            flat += Lower(c);

    // env and headers hold variables and headers, every one a secret as far
    // as anyone can tell; given as one string, that string is.
    if (!words.empty())
    {
        const std::string& last = words.back();
        rule.variables = (words.size() == 1 && In(last, {"env", "environment", "headers"})) ||
                         (words.size() > 1 && last == "headers") || flat == "envvars";
    }
    if (rule.variables)
        return rule;
    for (const std::string& word : words)
        if (IsHarmlessWord(word))
            rule.harmless = true;
    if (rule.harmless)
        return rule;

    bool onlyTokens = true; // a name whose one secret part is "token": with other words, a count of tokens
    for (const char* part : kSecretParts)
        if (Contains(flat, part))
        {
            rule.secret = true;
            onlyTokens = onlyTokens && std::string_view(part) == "token";
        }
    for (const char* part : kJapaneseParts)
        if (Contains(name, part))
        {
            rule.secret = true;
            onlyTokens = false;
        }
    for (size_t i = 0; i < words.size(); i++)
    {
        const std::string& word = words[i];
        const bool keyWord = Singular(word) == "key";
        // "key" ends a key's name (api key, signing key, MY_KEY); elsewhere
        // it is a key of something else (keyboard aside, a key name, a key map).
        if ((IsSecretWord(word) && !keyWord) || (keyWord && i + 1 == words.size()))
        {
            rule.secret = true;
            onlyTokens = false;
        }
    }
    if (!rule.secret)
        return rule;
    rule.numbers = !(onlyTokens && words.size() > 1);

    bool anyContainerWord = false, allKnown = !words.empty();
    for (const std::string& word : words)
    {
        if (IsContainerWord(word))
            anyContainerWord = true;
        else if (!IsNeutralWord(word))
            allKnown = false;
    }
    rule.container = anyContainerWord && allKnown;
    return rule;
}

bool IsIdentifierLike(std::string_view name)
{
    bool lower = false, upper = false, joined = false, camel = false;
    for (size_t i = 0; i < name.size(); i++)
    {
        const char c = name[i];
        lower = lower || IsLower(c);
        upper = upper || IsUpper(c);
        if ((c == '_' || c == '.' || c == '-') && i > 0 && i + 1 < name.size())
            joined = true;
        if (i > 0 && IsLower(name[i - 1]) && IsUpper(c))
            camel = true;
    }
    return joined || camel || (upper && !lower && name.size() >= 2);
}

bool LooksRandom(std::string_view s)
{
    size_t i = 0;
    while (i < s.size())
    {
        while (i < s.size() && !IsAlnum(s[i]))
            i++;
        const size_t begin = i;
        bool letters = false, digits = false;
        int changes = 0; // between letters and digits, or lower and upper case
        for (; i < s.size() && IsAlnum(s[i]); i++)
        {
            letters = letters || !IsDigit(s[i]);
            digits = digits || IsDigit(s[i]);
            if (i > begin)
            {
                const char a = s[i - 1], b = s[i];
                if (IsDigit(a) != IsDigit(b) || (IsLower(a) && IsUpper(b)) ||
                    (IsUpper(a) && IsLower(b) && i > begin + 1))
                    changes++;
            }
        }
        const size_t length = i - begin;
        if (length >= 32 || (length >= 16 && ((letters && digits) || changes >= 4)) || (length >= 10 && changes >= 5))
            return true;
    }
    return false;
}

bool IsReference(std::string_view value)
{
    size_t begin = 0, end = value.size();
    while (begin < end && (value[begin] == ' ' || value[begin] == '\t'))
        begin++;
    while (end > begin && (value[end - 1] == ' ' || value[end - 1] == '\t'))
        end--;
    const std::string_view v = value.substr(begin, end - begin);
    auto allOf = [](std::string_view part, bool anyCase) {
        if (part.empty())
            return false;
        for (char c : part)
            if (!(IsDigit(c) || c == '_' || IsUpper(c) || (anyCase && IsLower(c))))
                return false;
        return true;
    };
    if (v.size() > 3 && v.compare(0, 2, "${") == 0 && v.back() == '}')
        return allOf(v.substr(2, v.size() - 3), true);
    if (v.size() > 5 && StartsWithNoCase(v, 0, "$env:"))
        return allOf(v.substr(5), true);
    if (v.size() > 1 && v[0] == '$')
        return allOf(v.substr(1), false); // $GITHUB_TOKEN; a password may well start with $
    if (v.size() > 2 && v[0] == '%' && v.back() == '%')
        return allOf(v.substr(1, v.size() - 2), true);
    return false;
}

} // namespace secret_rules
