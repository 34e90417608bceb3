// The rule set that decides what the Files tab masks: each kind of secret, the
// files they live in, text that is broken or cut short, and the harmless text
// around them that must stay byte for byte.
#include <string>

#include <gtest/gtest.h>

#include "secrets/secrets.h"
#include "ui/workspace.h"

HWND g_mainWindow = nullptr; // the workspace library is linked, its window is not needed

namespace
{

// The expected text, with each "<M>" standing for one mask.
std::string Masked(std::string text)
{
    for (size_t at = text.find("<M>"); at != std::string::npos; at = text.find("<M>", at))
        text.replace(at, 3, kSecretMask);
    return text;
}

std::string Mask(const std::string& name, const std::string& text)
{
    return MaskSecrets(text, FindSecrets(name, text));
}

struct Case
{
    const char* what;
    const char* name;
    std::string text;
    std::string shown; // with <M> for each mask
};

const std::string kCutAt16383 = [] {
    std::string text = "{\"notes\": \"" + std::string(16300, 'n') + "\", \"refresh_token\": \"1//0";
    text += std::string(16383 - text.size(), 'r');
    return text;
}();

const Case kCases[] = {
    // The files the Gemini CLI keeps its sign-in in.
    {"oauth_creds.json: the tokens by name, scope and expiry shown", "oauth_creds.json",
     "{\n  \"access_token\": \"ya29.a0AfB_byC1234567890abcdefGHIJ\",\n"
     "  \"scope\": \"https://www.googleapis.com/auth/cloud-platform openid\",\n"
     "  \"token_type\": \"Bearer\",\n"
     "  \"id_token\": \"eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJl\",\n"
     "  \"expiry_date\": 1765000000000,\n"
     "  \"refresh_token\": \"1//0gAbCdEfGhIjKlMnOpQrStUvWxYz\"\n}",
     "{\n  \"access_token\": \"<M>\",\n"
     "  \"scope\": \"https://www.googleapis.com/auth/cloud-platform openid\",\n"
     "  \"token_type\": \"<M>\",\n"
     "  \"id_token\": \"<M>\",\n"
     "  \"expiry_date\": 1765000000000,\n"
     "  \"refresh_token\": \"<M>\"\n}"},
    {"mcp-oauth-tokens.json: everything inside a member named token", "mcp-oauth-tokens.json",
     "[{\"serverName\": \"github\", \"token\": {\"accessToken\": \"gho_abc\", \"refreshToken\": \"r1\", "
     "\"tokenType\": \"Bearer\", \"expiresAt\": 1765000000000, \"scope\": \"repo\"}, \"clientId\": \"Iv1.abc\"}]",
     "[{\"serverName\": \"github\", \"token\": {\"accessToken\": \"<M>\", \"refreshToken\": \"<M>\", "
     "\"tokenType\": \"<M>\", \"expiresAt\": 1765000000000, \"scope\": \"<M>\"}, \"clientId\": \"Iv1.abc\"}]"},
    {"a2a-oauth-tokens.json", "a2a-oauth-tokens.json",
     "{\"agent\": {\"credentials\": {\"access\": \"a1\", \"kind\": [\"x\", 2, null]}, \"updatedAt\": 17}}",
     "{\"agent\": {\"credentials\": {\"access\": \"<M>\", \"kind\": [\"<M>\", 2, null]}, \"updatedAt\": 17}}"},
    {"settings.json: MCP servers' headers and env at any depth, the rest shown", "settings.json",
     "{\"theme\": \"Default\", \"model\": {\"name\": \"gemini-2.5-pro\"},\n"
     " \"mcpServers\": {\"api\": {\"httpUrl\": \"https://x.example\", \"Headers\": {\"Authorization\": \"Bearer abc\", "
     "\"X-Team\": \"blue\"}},\n"
     "  \"gh\": {\"command\": \"npx\", \"args\": [\"-y\", \"server\"], \"env\": {\"GITHUB_TOKEN\": \"t\", "
     "\"LEVEL\": \"debug\", \"nested\": {\"deep\": [\"a\", 1, true]}}}}}",
     "{\"theme\": \"Default\", \"model\": {\"name\": \"gemini-2.5-pro\"},\n"
     " \"mcpServers\": {\"api\": {\"httpUrl\": \"https://x.example\", \"Headers\": {\"Authorization\": \"<M>\", "
     "\"X-Team\": \"<M>\"}},\n"
     "  \"gh\": {\"command\": \"npx\", \"args\": [\"-y\", \"server\"], \"env\": {\"GITHUB_TOKEN\": \"<M>\", "
     "\"LEVEL\": \"<M>\", \"nested\": {\"deep\": [\"<M>\", 1, true]}}}}}"},
    {"names in any case, each word of the list", "keys.json",
     "{\"AccessTOKEN\": \"1\", \"client_Secret\": \"2\", \"PASSWORD\": \"3\", \"passwd\": \"4\", "
     "\"Credential\": \"5\", \"myApiKey\": \"6\", \"API_KEY\": \"7\", \"x-api-key\": \"8\", "
     "\"proxy-authorization\": \"9\", \"Cookie\": \"10\", \"key\": \"11\"}",
     "{\"AccessTOKEN\": \"<M>\", \"client_Secret\": \"<M>\", \"PASSWORD\": \"<M>\", \"passwd\": \"<M>\", "
     "\"Credential\": \"<M>\", \"myApiKey\": \"<M>\", \"API_KEY\": \"<M>\", \"x-api-key\": \"<M>\", "
     "\"proxy-authorization\": \"<M>\", \"Cookie\": \"<M>\", \"key\": \"11\"}"},
    {"JSON by its text, whatever the file's name", "installation_data", "  {\"api_key\": \"k\"}",
     "  {\"api_key\": \"<M>\"}"},
    {"JSON after a byte-order mark", "state", "\xEF\xBB\xBF[{\"secret\": \"s\"}]",
     "\xEF\xBB\xBF[{\"secret\": \"<M>\"}]"},
    {"an empty value has nothing to hide", "a.json", "{\"token\": \"\"}", "{\"token\": \"\"}"},

    // Inside strings.
    {"escaped quotes and backslashes inside a value", "a.json",
     "{\"password\": \"a\\\"b\\\\\\\"c\\\\\", \"theme\": \"dark\"}", "{\"password\": \"<M>\", \"theme\": \"dark\"}"},
    {"UTF-8 with Japanese text around a secret", "設定.json",
     "{\"メモ\": \"日本語のテキスト\", \"パスワード_password\": \"秘密の値\", \"名前\": \"token の話\"}",
     "{\"メモ\": \"日本語のテキスト\", \"パスワード_password\": \"<M>\", \"名前\": \"token の話\"}"},
    {"bytes that are not UTF-8", "odd.json", "\xFF\xFE{\"token\": \"a\x80\xFF\", \"b\": \"\x80\"}",
     "\xFF\xFE{\"token\": \"<M>\", \"b\": \"\x80\"}"},

    // Cut short and broken: never shown because reading failed.
    {"a value cut off at the 16383-byte limit is masked to its end", "settings.json", kCutAt16383,
     kCutAt16383.substr(0, kCutAt16383.find("1//0")) + "<M>"},
    {"a value cut off in a file not named .json", "notes", "{\"theme\": \"x\", \"token\": \"abc",
     "{\"theme\": \"x\", \"token\": \"<M>"},
    {"broken JSON: no colon, no comma, a bare word, a trailing comma", "broken.json",
     "{\"token\" \"abc\" \"secret\": xyz, \"n\": 5, \"apikey\": 12345, \"theme\": \"dark\",}",
     "{\"token\" \"<M>\" \"secret\": <M>, \"n\": 5, \"apikey\": 12345, \"theme\": \"dark\",}"},
    {"broken JSON: a string left open ends at its line's end", "broken.json",
     "{\"token\": \"abc\n, \"theme\": \"dark\", \"cookie\": \"c\"}",
     "{\"token\": \"<M>\n, \"theme\": \"dark\", \"cookie\": \"<M>\"}"},
    {"comments holding quotes are skipped", "settings.json",
     "{\n// say \"hi\n\"token\": \"t\", /* \"x\": \"y\" */ \"a\": \"b\"}",
     "{\n// say \"hi\n\"token\": \"<M>\", /* \"x\": \"y\" */ \"a\": \"b\"}"},
    {"CRLF JSON", "a.json", "{\r\n  \"token\": \"t\",\r\n  \"theme\": \"dark\"\r\n}\r\n",
     "{\r\n  \"token\": \"<M>\",\r\n  \"theme\": \"dark\"\r\n}\r\n"},

    // .env files.
    {".env: every NAME=value line's value, LF", ".env",
     "GEMINI_API_KEY=AIzaSyA1234567890\nexport MODEL=gemini-2.5-pro\n# comment=kept\nQUOTED=\"some value\"\n"
     "SINGLE='x'\nEMPTY=\n  SPACED = value  \nnot a pair\n=no name\n",
     "GEMINI_API_KEY=<M>\nexport MODEL=<M>\n# comment=kept\nQUOTED=\"<M>\"\nSINGLE='<M>'\nEMPTY=\n  SPACED = <M>  \n"
     "not a pair\n=no name\n"},
    {".env: CRLF line ends stay", "prod.ENV", "A=1\r\nB=two\r\n", "A=<M>\r\nB=<M>\r\n"},
    {".env: a quoted value over several lines", "x.env", "KEY=\"line1\nline2\"\nNEXT=v", "KEY=\"<M>\"\nNEXT=<M>"},
    {".env: a quoted value cut off at the end", ".env", "A=b\nKEY=\"abc", "A=<M>\nKEY=\"<M>"},
    {"a .env rule does not reach other files", "notes.txt", "NAME=value\n", "NAME=value\n"},

    // Shapes, in any file.
    {"credentials' shapes anywhere in any file", "GEMINI.md",
     "- key AIzaSyA1234567890abcdefghijklmnopqrstu here\n"
     "- Bearer ya29.a0AfB_byC1234567890abcdef.x\n"
     "- refresh 1//0gAbCdEfGhIjKlMnOpQrSt\n"
     "- jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig_nature-1\n"
     "- gh ghp_abcdefghijklmnopqrstuvwxyz0123456789, gho_abcdefghijklmnopqrstuv, "
     "github_pat_11ABCDEFG0123456789_abcdefghijklmnop\n"
     "- openai sk-proj-abcdefghijklmnopqrstuvwxyz\n"
     "- slack xoxb-123456789012-abcdef, xoxp-1234567890-x, xoxa-2-abcdefghij\n",
     "- key <M> here\n- Bearer <M>\n- refresh <M>\n- jwt <M>\n- gh <M>, <M>, <M>\n- openai <M>\n- slack <M>, <M>, "
     "<M>\n"},
    {"the shapes in an unreadable JSON value and in a name", "x.json",
     "{\"ya29.abcdefghijklmnopqrst\": [sk-abcdefghijklmnopqrstuvwxyz", "{\"<M>\": [<M>"},

    // Harmless text around them stays.
    {"harmless settings are shown as they are", "settings.json",
     "{\"theme\": \"GitHub\", \"model\": \"gemini-2.5-pro\", \"selectedAuthType\": \"oauth-personal\", "
     "\"tokenLimit\": 5, \"headers\": 3}",
     "{\"theme\": \"GitHub\", \"model\": \"gemini-2.5-pro\", \"selectedAuthType\": \"oauth-personal\", "
     "\"tokenLimit\": 5, \"headers\": 3}"},
    {"a memory that mentions tokens and keys", "GEMINI.md",
     "# Gemini Added Memories\n- The session token expires hourly; the api_key is in the vault.\n"
     "- \"token\": \"not JSON here\"\n- password=hunter2 is a joke\n- ask-me-1234567890abcdefghij, task-force, "
     "sk-learn, ya29.short, AIza_short, eyJ.x.y\n- 日本語のメモ\r\n",
     "# Gemini Added Memories\n- The session token expires hourly; the api_key is in the vault.\n"
     "- \"token\": \"not JSON here\"\n- password=hunter2 is a joke\n- ask-me-1234567890abcdefghij, task-force, "
     "sk-learn, ya29.short, AIza_short, eyJ.x.y\n- 日本語のメモ\r\n"},
    {"empty text", "oauth_creds.json", "", ""},
};

TEST(SecretsTest, WhatIsMaskedAndWhatStays)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        const std::string expected = Masked(c.shown);
        EXPECT_EQ(Mask(c.name, c.text), expected) << "from " << c.name;
        // A file with nothing to mask is shown byte for byte, and has no secrets to ask for.
        EXPECT_EQ(FindSecrets(c.name, c.text).empty(), expected == c.text);
    }
}

TEST(SecretsTest, SecretsComeInOrderAndNeverTouch)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<SecretSpan> secrets = FindSecrets(c.name, c.text);
        for (size_t i = 0; i < secrets.size(); i++)
        {
            EXPECT_LT(secrets[i].begin, secrets[i].end);
            EXPECT_LE(secrets[i].end, c.text.size());
            if (i > 0)
            {
                EXPECT_GT(secrets[i].begin, secrets[i - 1].end);
            }
        }
    }
}

// Eight bullets, whatever the secret's length.
TEST(SecretsTest, EachSecretBecomesEightBullets)
{
    EXPECT_EQ(std::string(kSecretMask), "••••••••");
    for (size_t length : {1, 8, 24, 2000})
        EXPECT_EQ(Mask(".env", "K=" + std::string(length, 'v')), "K=••••••••") << length;
}

// The masked text can be longer than the file's: the text box's buffer holds
// that of the densest 16383 bytes of secrets there can be.
TEST(SecretsTest, TheDensestSecretsFitTheShownText)
{
    std::string dense;
    while (dense.size() + 4 <= 16383)
        dense += "a=b\n";
    const std::string masked = Mask(".env", dense);
    EXPECT_EQ(masked.size(), dense.size() / 4 * (4 - 1 + std::string(kSecretMask).size()));
    EXPECT_LT(masked.size(), kShownTextSize);
    std::string json = "{\"env\": [";
    while (json.size() + 4 <= 16383)
        json += "\"b\",";
    EXPECT_LT(Mask("a.json", json).size(), kShownTextSize);
}

} // namespace
