// What a name says of its value. A name is read as its words (API_KEY,
// apiKey, x-api-key and apikey alike), so that "tokenUrl" is a URL, not a
// token, "maxOutputTokens" a count, and "pat" a token but "path" not.
#include "secrets/rules.h"

namespace secret_rules
{
namespace
{

// A name's words, in lower case, as views into one buffer: split at every
// mark, and where camel case or an acronym starts a word (APIKey: api, key).
// Only a name's first 64 characters are read: no real name is longer.
struct Words
{
    char lower[64];
    size_t size = 0;
    std::string_view flat; // the name's letters and digits, in lower case: its words joined
    std::string_view word[32];
    size_t count = 0;

    explicit Words(std::string_view name)
    {
        size_t begin = 0;
        const size_t n = name.size() < sizeof(lower) ? name.size() : sizeof(lower);
        auto endWord = [&] {
            if (size > begin && count < 32)
                word[count++] = std::string_view(lower + begin, size - begin);
            begin = size;
        };
        for (size_t i = 0; i < n; i++)
        {
            const char c = name[i];
            if (!IsAlnum(c))
            {
                endWord();
                continue;
            }
            if (size > begin && IsUpper(c) &&
                (IsLower(name[i - 1]) || (IsUpper(name[i - 1]) && i + 1 < n && IsLower(name[i + 1]))))
                endWord();
            lower[size++] = Lower(c);
        }
        endWord();
        flat = std::string_view(lower, size);
    }
};

// A set of words, looked up by their first letter: names are read in every
// pass over a file, so a word is compared with few others.
class WordSet
{
  public:
    WordSet(std::initializer_list<std::string_view> words)
    {
        for (std::string_view word : words)
            buckets_[Bucket(word)].push_back(word);
    }
    bool Has(std::string_view word) const
    {
        if (word.empty())
            return false;
        for (std::string_view item : buckets_[Bucket(word)])
            if (item == word)
                return true;
        return false;
    }

  private:
    static size_t Bucket(std::string_view word) { return (unsigned char)word[0] % 32; }
    std::vector<std::string_view> buckets_[32];
};

bool In(std::string_view word, std::initializer_list<std::string_view> list)
{
    for (std::string_view item : list)
        if (word == item)
            return true;
    return false;
}

// A word without its plural's s: tokens, keys, credentials.
std::string_view Singular(std::string_view word)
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
bool IsHarmlessWord(std::string_view word)
{
    static const WordSet kWords = {
        "url",      "uri",      "endpoint",    "host",        "hostname",  "domain",      "issuer",    "path",
        "file",     "filename", "dir",         "directory",   "folder",    "type",        "kind",      "limit",
        "budget",   "max",      "min",         "maximum",     "minimum",   "count",       "total",     "num",
        "number",   "size",     "length",      "len",         "usage",     "used",        "remaining", "ttl",
        "expiry",   "expires",  "expire",      "expiration",  "lifetime",  "duration",    "issued",    "name",
        "env",      "var",      "variable",    "prefix",      "format",    "storage",     "provider",  "location",
        "mode",     "method",   "enabled",     "enable",      "disabled",  "required",    "version",   "command",
        "helper",   "field",    "hint",        "placeholder", "label",     "description", "ref",       "reference",
        "scheme",   "public",   "publishable", "primary",     "sort",      "partition",   "foreign",   "hot",
        "shortcut", "scope",    "scopes",      "audience",    "algorithm", "alg",         "strength",  "policy",
        "rotation", "manager",  "order",       "set",         "sets"};
    return kWords.Has(word) || Contains(word, "tokeniz"); // tokenizer, tokenize: text into tokens
}

// Words that name a secret on their own, as a whole word: "pat" but not
// "path", "auth" but not "author" or "oauth".
bool IsSecretWord(std::string_view word)
{
    static const WordSet kWords = {"pass", "pwd", "auth", "pat",    "bearer", "jwt",  "sig",     "signature",
                                   "pin",  "otp", "totp", "apikey", "creds",  "cred", "passcode"};
    return kWords.Has(word);
}

// Parts that make a name secret wherever they stand in it, joined or not:
// accessToken, access_token, ACCESSTOKEN.
const std::string_view kSecretParts[] = {
    "token",  "secret",     "password",  "passwd",     "passphrase",    "credential",       "cookie",
    "apikey", "privatekey", "accesskey", "signingkey", "authorization", "connectionstring", "sessionid",
    "bearer", "jwt",        "pwd",       "clientkey",  "masterkey",     "encryptionkey",    "licensekey"};

// A name in Japanese, Chinese or Korean that says the same.
const std::string_view kJapaneseParts[] = {
    "パスワード", "暗証番号", "トークン", "シークレット", "秘密鍵", "認証情報", "アクセスキー", "APIキー", "ＡＰＩキー",
    "密码",       "口令",     "令牌",     "密钥",         "秘钥",   "私钥",     "密碼",         "密鑰",    "비밀번호",
    "암호",       "토큰",     "시크릿",   "인증키",       "API 키", "API키",    "액세스 키"};

// Words that may stand beside a secret's word in a name whose whole value is
// secret: "oauth_tokens", "access_credentials", "apiKeys"; not
// "design-tokens" or "secret-manager", whose other word makes them a name of
// something else.
bool IsNeutralWord(std::string_view word)
{
    static const WordSet kWords = {
        "access",  "refresh", "id",       "oauth",   "oauth2", "client",  "api",    "auth",   "user",
        "service", "account", "app",      "mcp",     "a2a",    "session", "stored", "cached", "saved",
        "my",      "google",  "gemini",   "github",  "gitlab", "aws",     "azure",  "openai", "anthropic",
        "bearer",  "private", "personal", "default", "all",    "the",     "gcp",    "cloud",  "x"};
    return kWords.Has(word);
}

bool IsContainerWord(std::string_view word)
{
    return In(Singular(word), {"token", "secret", "credential", "cred", "password", "passwd", "passphrase", "cookie",
                               "key", "apikey", "privatekey", "accesskey"});
}

} // namespace

NameRule RuleOfName(std::string_view name)
{
    NameRule rule;
    if (name.size() < 3)
        return rule; // no secret's name, nor env, is shorter
    if (name.find_first_of("/\\") != std::string_view::npos)
        return rule; // a path or an address used as a name (a trusted folder, a server): what it names is no secret
    const Words words(name);
    const size_t count = words.count;

    // env and headers hold variables and headers, every one a secret as far
    // as anyone can tell; given as one string, that string is.
    if (count > 0)
    {
        const std::string_view last = words.word[count - 1];
        rule.variables = (count == 1 && In(last, {"env", "environment", "headers"})) ||
                         (count > 1 && last == "headers") || words.flat == "envvars";
    }
    if (rule.variables)
        return rule;

    bool onlyTokens = true; // a name whose one secret part is "token": with other words, a count of tokens
    // Each part looked for where its first letter stands.
    struct ByLetter
    {
        std::vector<std::string_view> parts[26];
        ByLetter()
        {
            for (std::string_view part : kSecretParts)
                parts[part[0] - 'a'].push_back(part);
        }
    };
    static const ByLetter byLetter;
    const std::string_view flat = words.flat;
    for (size_t at = 0; at < flat.size(); at++)
        if (IsLower(flat[at]))
            for (std::string_view part : byLetter.parts[flat[at] - 'a'])
                if (at + part.size() <= flat.size() && flat[at + 1] == part[1] &&
                    flat.compare(at, part.size(), part) == 0)
                {
                    rule.secret = true;
                    onlyTokens = onlyTokens && part == "token";
                }
    bool ascii = true;
    for (char c : name)
        ascii = ascii && (unsigned char)c < 0x80;
    for (size_t k = 0; !ascii && k < sizeof(kJapaneseParts) / sizeof(kJapaneseParts[0]); k++)
        if (Contains(name, kJapaneseParts[k]))
        {
            rule.secret = true;
            onlyTokens = false;
        }
    for (size_t i = 0; i < count; i++)
    {
        const std::string_view word = words.word[i];
        // "key" ends a key's name (api key, signing key, MY_KEY); elsewhere
        // it is a key of something else (a key name, a key map).
        const bool keyWord = Singular(word) == "key";
        if ((IsSecretWord(word) && !keyWord) || (keyWord && i + 1 == count))
        {
            rule.secret = true;
            onlyTokens = false;
        }
    }
    if (!rule.secret)
        return rule;
    for (size_t i = 0; i < count; i++)
        if (IsHarmlessWord(words.word[i]))
            return NameRule(); // tokenUrl, token_type, maxOutputTokens: not the secret itself
    rule.numbers = !(onlyTokens && count > 1);

    bool anyContainerWord = false, allKnown = count > 0;
    for (size_t i = 0; i < count; i++)
    {
        if (IsContainerWord(words.word[i]))
            anyContainerWord = true;
        else if (!IsNeutralWord(words.word[i]))
            allKnown = false;
    }
    rule.container = anyContainerWord && allKnown;
    return rule;
}

bool IsHarmlessName(std::string_view name)
{
    const Words words(name);
    for (size_t i = 0; i < words.count; i++)
        if (IsHarmlessWord(words.word[i]))
            return true;
    return false;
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
