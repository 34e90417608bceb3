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
     "  \"token_type\": \"Bearer\",\n"
     "  \"id_token\": \"<M>\",\n"
     "  \"expiry_date\": 1765000000000,\n"
     "  \"refresh_token\": \"<M>\"\n}"},
    {"mcp-oauth-tokens.json: everything inside a member named token", "mcp-oauth-tokens.json",
     "[{\"serverName\": \"github\", \"token\": {\"accessToken\": \"gho_abc\", \"refreshToken\": \"r1\", "
     "\"tokenType\": \"Bearer\", \"expiresAt\": 1765000000000, \"scope\": \"repo\"}, \"clientId\": \"Iv1.abc\"}]",
     "[{\"serverName\": \"github\", \"token\": {\"accessToken\": \"<M>\", \"refreshToken\": \"<M>\", "
     "\"tokenType\": \"Bearer\", \"expiresAt\": 1765000000000, \"scope\": \"repo\"}, \"clientId\": \"Iv1.abc\"}]"},
    {"a2a-oauth-tokens.json", "a2a-oauth-tokens.json",
     "{\"agent\": {\"credentials\": {\"access\": \"a1\", \"kind\": [\"x\", 2, null]}, \"updatedAt\": 17}}",
     "{\"agent\": {\"credentials\": {\"access\": \"<M>\", \"kind\": [\"x\", 2, null]}, \"updatedAt\": 17}}"},
    {"settings.json: MCP servers' headers and env at any depth, the rest shown", "settings.json",
     "{\"theme\": \"Default\", \"model\": {\"name\": \"gemini-2.5-pro\"},\n"
     " \"mcpServers\": {\"api\": {\"httpUrl\": \"https://x.example\", \"Headers\": {\"Authorization\": \"Bearer abc\", "
     "\"X-Team\": \"blue\"}},\n"
     "  \"gh\": {\"command\": \"npx\", \"args\": [\"-y\", \"server\"], \"env\": {\"GITHUB_TOKEN\": \"t\", "
     "\"LEVEL\": \"debug\", \"nested\": {\"deep\": [\"a\", 1, true]}}}}}",
     "{\"theme\": \"Default\", \"model\": {\"name\": \"gemini-2.5-pro\"},\n"
     " \"mcpServers\": {\"api\": {\"httpUrl\": \"https://x.example\", \"Headers\": {\"Authorization\": \"Bearer <M>\", "
     "\"X-Team\": \"<M>\"}},\n"
     "  \"gh\": {\"command\": \"npx\", \"args\": [\"-y\", \"server\"], \"env\": {\"GITHUB_TOKEN\": \"<M>\", "
     "\"LEVEL\": \"<M>\", \"nested\": {\"deep\": [\"<M>\", 1, true]}}}}}"},
    {"names in any case, each word of the list", "keys.json",
     "{\"AccessTOKEN\": \"1\", \"client_Secret\": \"2\", \"PASSWORD\": \"3\", \"passwd\": \"4\", "
     "\"Credential\": \"5\", \"myApiKey\": \"6\", \"API_KEY\": \"7\", \"x-api-key\": \"8\", "
     "\"proxy-authorization\": \"9\", \"Cookie\": \"10\", \"key\": \"11\"}",
     "{\"AccessTOKEN\": \"<M>\", \"client_Secret\": \"<M>\", \"PASSWORD\": \"<M>\", \"passwd\": \"<M>\", "
     "\"Credential\": \"<M>\", \"myApiKey\": \"<M>\", \"API_KEY\": \"<M>\", \"x-api-key\": \"<M>\", "
     "\"proxy-authorization\": \"<M>\", \"Cookie\": \"<M>\", \"key\": \"<M>\"}"},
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
     "{\"token\" \"<M>\" \"secret\": <M>, \"n\": 5, \"apikey\": <M>, \"theme\": \"dark\",}"},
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
    {".env: a quoted value over several lines, its line breaks kept", "x.env", "KEY=\"line1\nline2\"\nNEXT=v",
     "KEY=\"<M>\n<M>\"\nNEXT=<M>"},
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

// ---------------------------------------------------------------------------
// The files as Gemini CLI users really write them: by hand, pasted from web
// pages and chats, broken, cut off. Each table is one way secrets got shown,
// or harmless text hidden, before these rules.

// Where MCP servers carry their secrets: in arguments and URLs.
const Case kMcpCases[] = {
    {"a header given as an argument", "settings.json",
     R"({
  "mcpServers": {
    "remote": {
      "command": "npx",
      "args": ["-y", "mcp-remote", "https://mcp.example.com/sse", "--header", "Authorization: Bearer 9f8e7d6c5b4a"],
      "cwd": "C:\\Users\\taro\\mcp"
    }
  }
})",
     R"({
  "mcpServers": {
    "remote": {
      "command": "npx",
      "args": ["-y", "mcp-remote", "https://mcp.example.com/sse", "--header", "Authorization: Bearer <M>"],
      "cwd": "C:\\Users\\taro\\mcp"
    }
  }
})"},
    {"a key as the argument after its flag, and flags joined to their values", "settings.json",
     R"({"mcpServers":{"brave":{"command":"uvx","args":["brave-search-mcp","--api-key","BSAx7Kq2mP9","--token=t0k3n-41","--password=hunter2","--verbose","--port","8080"]}}})",
     R"({"mcpServers":{"brave":{"command":"uvx","args":["brave-search-mcp","--api-key","<M>","--token=<M>","--password=<M>","--verbose","--port","8080"]}}})"},
    {"a key in a URL's query, the rest of the URL shown", "settings.json",
     R"({"mcpServers": {
  "a": {"httpUrl": "https://a.example.com/mcp?access_token=at-9Qx2&team=blue"},
  "b": {"url": "https://b.example.com/sse?key=k-77Zp"},
  "c": {"url": "https://c.example.com/sse?region=eu&token=tk-31&api_key=ak-55"},
  "d": {"url": "https://store.blob.core.windows.net/mcp?sv=2022-11-02&ss=b&sp=r&sig=Zm9v%2BYmFy%3D"}
}})",
     R"({"mcpServers": {
  "a": {"httpUrl": "https://a.example.com/mcp?access_token=<M>&team=blue"},
  "b": {"url": "https://b.example.com/sse?key=<M>"},
  "c": {"url": "https://c.example.com/sse?region=eu&token=<M>&api_key=<M>"},
  "d": {"url": "https://store.blob.core.windows.net/mcp?sv=2022-11-02&ss=b&sp=r&sig=<M>"}
}})"},
    {"a password in a URL's user part", "settings.json",
     R"({"mcpServers": {"db": {"command": "npx", "args": ["-y", "@x/postgres-mcp", "postgresql://app:Pa55w0rd!@db.internal:5432/prod"]},
  "sse": {"url": "https://bot:s3cr3t@mcp.example.com/sse"}}})",
     R"({"mcpServers": {"db": {"command": "npx", "args": ["-y", "@x/postgres-mcp", "postgresql://app:<M>@db.internal:5432/prod"]},
  "sse": {"url": "https://bot:<M>@mcp.example.com/sse"}}})"},
    {"Password= in a connection string", "settings.json",
     R"({"mcpServers": {"sql": {"command": "dotnet", "args": ["SqlMcp.dll", "--connection", "Server=tcp:db.example.net,1433;Database=app;User ID=admin;Password=Tr0ub4dor&3;Encrypt=True"]}}})",
     R"({"mcpServers": {"sql": {"command": "dotnet", "args": ["SqlMcp.dll", "--connection", "Server=tcp:db.example.net,1433;Database=app;User ID=admin;Password=<M>;Encrypt=True"]}}})"},
    {"a whole command line in one string", "settings.json",
     R"({"mcpServers": {"x": {"command": "uvx weather-mcp --api-key wk_5511aa --units metric"}}})",
     R"({"mcpServers": {"x": {"command": "uvx weather-mcp --api-key <M> --units metric"}}})"},
};

// Names outside the first word list, and numbers under secret names.
const Case kNameCases[] = {
    {"a service-account key kept in the folder", "service-account.json",
     R"({
  "type": "service_account",
  "project_id": "my-project-4711",
  "private_key_id": "4c1a2b3d5e6f708192a3b4c5d6e7f8091a2b3c4d",
  "private_key": "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----\n",
  "client_email": "bot@my-project-4711.iam.gserviceaccount.com",
  "client_id": "104857600123456789012",
  "auth_uri": "https://accounts.google.com/o/oauth2/auth",
  "token_uri": "https://oauth2.googleapis.com/token"
})",
     R"({
  "type": "service_account",
  "project_id": "my-project-4711",
  "private_key_id": "<M>",
  "private_key": "<M>",
  "client_email": "bot@my-project-4711.iam.gserviceaccount.com",
  "client_id": "104857600123456789012",
  "auth_uri": "https://accounts.google.com/o/oauth2/auth",
  "token_uri": "https://oauth2.googleapis.com/token"
})"},
    {"the other names of passwords, keys and tokens", "settings.json",
     R"({"passphrase": "correct horse", "pwd": "p1", "pass": "p2", "auth": "dXNlcjpw", "bearer": "b3",
 "privateKey": "pk4", "jwt": "j5", "signingKey": "s6", "sessionId": "s7", "pat": "p8", "key": "k9",
 "connectionString": "Host=h;Username=u;Password=p", "github_pat": "g10", "DB_PASS": "d11"})",
     R"({"passphrase": "<M>", "pwd": "<M>", "pass": "<M>", "auth": "<M>", "bearer": "<M>",
 "privateKey": "<M>", "jwt": "<M>", "signingKey": "<M>", "sessionId": "<M>", "pat": "<M>", "key": "<M>",
 "connectionString": "<M>", "github_pat": "<M>", "DB_PASS": "<M>"})"},
    {"numbers under secret names, counts under others", "settings.json",
     R"({"password": 20240615, "pin": 4711, "apiKey": 123456789, "port": 8080, "maxOutputTokens": 8192,
 "tokenLimit": 5, "outputTokens": 12, "expires_in": 3599})",
     R"({"password": <M>, "pin": <M>, "apiKey": <M>, "port": 8080, "maxOutputTokens": 8192,
 "tokenLimit": 5, "outputTokens": 12, "expires_in": 3599})"},
    {"Japanese names", "メモ.json", R"({"パスワード": "ひみつ", "APIキー": "abc", "名前": "太郎"})",
     R"({"パスワード": "<M>", "APIキー": "<M>", "名前": "太郎"})"},
    {"a browser's cookies, exported", "cookies.json",
     R"([{"domain": ".example.com", "httpOnly": true, "name": "SID", "path": "/", "value": "g.a000_Zx9-Kq2mP7"}])",
     R"([{"domain": ".example.com", "httpOnly": true, "name": "SID", "path": "/", "value": "<M>"}])"},
};

// The shapes of keys that no name gives away, in notes.
const Case kShapeCases[] = {
    {"Google, GitHub, GitLab, Hugging Face and Slack keys in notes", "GEMINI.md",
     "- oauth client: GOCSPX-1a2B3c4D5e6F7g8H9i0JkLmNoPq\n"
     "- app token ghs_16C7e42F292c6912E7710c838347Ae178B4a\n"
     "- user token ghu_R2d2C3poBb8Yoda1Luke2Leia3Han4Solo5Chw\n"
     "- refresh ghr_1B4a2e77838347a7E420ce178F2E7c6912E1aB2c\n"
     "- gitlab glpat-xK9mQ2vL7pR4sT1wY6zB\n"
     "- hugging face hf_AbCdEfGhIjKlMnOpQrStUvWxYzAbCdEfGh\n"
     "- slack app xapp-1-A0123BCDEF-1234567890123-abcdef0123456789\n",
     "- oauth client: <M>\n- app token <M>\n- user token <M>\n- refresh <M>\n- gitlab <M>\n- hugging face <M>\n"
     "- slack app <M>\n"},
    {"an AWS access key id with its secret key", "GEMINI.md",
     "aws: AKIAIOSFODNN7EXAMPLE wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY (us-east-1)\n", "aws: <M> <M> (us-east-1)\n"},
    {"a bearer token anywhere", "notes.txt",
     "curl -H 'Content-Type: application/json' https://api.example.com -H Bearer\\ 1\n"
     "Authorization header was Bearer eyJraWQiOiIx.dGVzdA or Bearer 8c1f0e2d-33aa-4b5c\n"
     "Bearer tokens expire after an hour.\n",
     "curl -H 'Content-Type: application/json' https://api.example.com -H Bearer\\ 1\n"
     "Authorization header was Bearer <M> or Bearer <M>\nBearer tokens expire after an hour.\n"},
    {"a private key block anywhere, its lines kept", "deploy-notes.md",
     "Key for the runner:\n-----BEGIN OPENSSH PRIVATE "
     "KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmU\nAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtz\n"
     "-----END OPENSSH PRIVATE KEY-----\nThe public half is on GitHub.\n",
     "Key for the runner:\n<M>\n<M>\n<M>\n<M>\nThe public half is on GitHub.\n"},
    {"more providers' shapes, and a webhook's secret part", "GEMINI.md",
     "- slack refresh xoxe-1-My4xLTM4NDA_ZmQ5YjE2NTE0OWUz-Y2Y3\n"
     "- docker dckr_pat_Qx8mZ2vL7pR4sT1wY6zB0cD\n"
     "- jira ATATT3xFfGF0aB7cD9eF1gH3iJ5kL7mN9oP1qR3sT5uV7wX9yZ1aB3cD5eF7gH9iJ1kL3mN5oP7qR9=A1B2C3D4\n"
     "- bot https://api.telegram.org/bot7312345678:AAFq2xZ9mK4vL7pR1sT8wY3zB6cD0eFgHiJ/getMe\n"
     "- hook https://hooks.slack.com/services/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\n",
     "- slack refresh <M>\n- docker <M>\n- jira <M>\n- bot https://api.telegram.org/bot<M>/getMe\n"
     "- hook https://hooks.slack.com/services/<M>\n"},
};

// A key cut off by the 16383 bytes shown: what is left of it is hidden.
// before and filler make the rest of the text; secret is what is left of the
// key at its end, shown as secretShown.
Case CutAtTheLimit(const char* what, const char* name, const std::string& before, const std::string& secret,
                   const std::string& secretShown)
{
    const std::string filler = before + std::string(16383 - before.size() - secret.size() - 1, '.') + " ";
    return {what, name, filler + secret, filler + secretShown};
}
const Case kCutCases[] = {
    CutAtTheLimit("an API key cut after 33 of its 39 characters", "GEMINI.md", "- notes\n",
                  "AIzaSyDx3kW9u2QeR7tYh6nJm1pZs0vXc", "<M>"),
    CutAtTheLimit("a GitHub token cut after its prefix and two characters", "GEMINI.md", "- notes\n", "ghp_R2", "<M>"),
    CutAtTheLimit("an OpenAI key cut early", "GEMINI.md", "- notes\n", "sk-proj-Ab3dE", "<M>"),
    CutAtTheLimit("a web token cut inside its header", "a2a-oauth-tokens.json", "{\"x\": \"", "eyJhbGciOiJSUzI1",
                  "<M>"),
    CutAtTheLimit("a private key cut inside its body", "notes.md", "k\n",
                  "-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA", "<M>\n<M>"),
};

// Shapes after an escape or an encoding, or after a mark within a name.
const Case kEscapeCases[] = {
    {"after \\n and \\t written in a JSON string", "settings.json",
     R"({"notes": "old key:\nAIzaSyDx3kW9u2QeR7tYh6nJm1pZs0vXc4bNq8f\tghp_R2d2C3poBb8Yoda1Luke2Leia3Han4Solo5Chw"})",
     R"({"notes": "old key:\n<M>\t<M>"})"},
    {"after %3D and %22 in a URL", "settings.json",
     R"({"url": "https://x.example.com/cb?state=%22ya29.a0AfB_byC1234567890abcdef%22&next=%3DAIzaSyDx3kW9u2QeR7tYh6nJm1pZs0vXc4bNq8f"})",
     R"({"url": "https://x.example.com/cb?state=%22<M>%22&next=%3D<M>"})"},
    {"after _ or - where the prefix is distinctive", "GEMINI.md",
     "cfg_ghp_R2d2C3poBb8Yoda1Luke2Leia3Han4Solo5Chw and x-AIzaSyDx3kW9u2QeR7tYh6nJm1pZs0vXc4bNq8f\n",
     "cfg_<M> and x-<M>\n"},
    {"a distinctive prefix after an underscore in a log", "debug.log",
     "[10:22:32] DEBUG key=PROD_sk-proj-Ab3dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3zA5bC7dE9\n",
     "[10:22:32] DEBUG key=PROD_<M>\n"},
    {"settings logged as one JSON string, their quotes escaped", "cli-debug.log",
     "{\"msg\":\"loaded\",\"settings\":\"{\\\"mcpServers\\\":{\\\"w\\\":{\\\"headers\\\":{\\\"X-API-Key\\\":\\\"wk-"
     "41a9\\\"},"
     "\\\"cwd\\\":\\\"C:\\\\\\\\work\\\"}}}\"}\n",
     "{\"msg\":\"loaded\",\"settings\":\"{\\\"mcpServers\\\":{\\\"w\\\":{\\\"headers\\\":{\\\"X-API-Key\\\":\\\"<M>"
     "\\\"},"
     "\\\"cwd\\\":\\\"C:\\\\\\\\work\\\"}}}\"}\n"},
};

// Secrets in Markdown and other text.
const Case kTextCases[] = {
    {"NAME=value and export lines in a code block", "GEMINI.md",
     "# Setup\n```bash\nexport GEMINI_API_KEY=my-own-key-1\nGITHUB_TOKEN=tok-2 npx server\nset OPENAI_API_KEY=ok3\n"
     "$env:GEMINI_API_KEY=\"pw-4\"\nMODEL=gemini-2.5-pro\n```\n",
     "# Setup\n```bash\nexport GEMINI_API_KEY=<M>\nGITHUB_TOKEN=<M> npx server\nset OPENAI_API_KEY=<M>\n"
     "$env:GEMINI_API_KEY=\"<M>\"\nMODEL=gemini-2.5-pro\n```\n"},
    {"settings with env and headers pasted into a code block", "GEMINI.md",
     "Use this:\n\n```json\n\"github\": {\n  \"command\": \"npx\",\n  \"env\": {\"GITHUB_PERSONAL_ACCESS_TOKEN\": "
     "\"my-pat\"},\n"
     "  \"headers\": {\"X-Team\": \"blue-4\"}\n}\n```\nThen restart.\n",
     "Use this:\n\n```json\n\"github\": {\n  \"command\": \"npx\",\n  \"env\": {\"GITHUB_PERSONAL_ACCESS_TOKEN\": "
     "\"<M>\"},\n"
     "  \"headers\": {\"X-Team\": \"<M>\"}\n}\n```\nThen restart.\n"},
    {"an object pasted into notes without a fence", "notes.md",
     "Paste into settings:\n{ \"mcpServers\": { \"x\": { \"env\": { \"API_KEY\": \"k-123\" } } } }\n\nDone.\n",
     "Paste into settings:\n{ \"mcpServers\": { \"x\": { \"env\": { \"API_KEY\": \"<M>\" } } } }\n\nDone.\n"},
    {"YAML and TOML in code blocks", "GEMINI.md",
     "```yaml\ndatabase:\n  host: db.local\n  password: s3cret-yaml\n```\n```toml\n[auth]\napi_key = "
     "\"toml-key\"\n```\n",
     "```yaml\ndatabase:\n  host: db.local\n  password: <M>\n```\n```toml\n[auth]\napi_key = \"<M>\"\n```\n"},
    {"scripts that set a variable from a call or an index", "GEMINI.md",
     "```powershell\n[Environment]::SetEnvironmentVariable('DEEPL_AUTH_KEY', 'dk-81f0:fx', 'User')\n```\n"
     "```python\nos.environ[\"OPENAI_API_KEY\"] = \"pk-7733\"\n```\n",
     "```powershell\n[Environment]::SetEnvironmentVariable('DEEPL_AUTH_KEY', '<M>', 'User')\n```\n"
     "```python\nos.environ[\"OPENAI_API_KEY\"] = \"<M>\"\n```\n"},
    {"cmd's set before another command, curl's -u", "GEMINI.md",
     "cmd /c \"set GITHUB_TOKEN=gt-5&& npx -y server\"\ncurl -u admin:Pw0rd-9 https://api.example.com/x\n",
     "cmd /c \"set GITHUB_TOKEN=<M>&& npx -y server\"\ncurl -u admin:<M> https://api.example.com/x\n"},
    {"a list of accounts in Japanese, Chinese and Korean, prose left alone", "GEMINI.md",
     "- ユーザー名：taro\n- パスワード：Xk9-pQ2m\n- 密码：Lp3@zz\n- 비밀번호: Qa7!mm\n- Token: renewed every month\n"
     "- APIキー：0f9e8d7c6b5a\n",
     "- ユーザー名：taro\n- パスワード：<M>\n- 密码：<M>\n- 비밀번호: <M>\n- Token: renewed every month\n- "
     "APIキー：<M>\n"},
    {"a table of variables, its header row kept", "GEMINI.md",
     "| 変数 | トークン | 備考 |\n|---|---|---|\n| DB_HOST | db.local | |\n| DB_PASSWORD | Tb4#x1 | 半年ごと |\n",
     "| 変数 | トークン | 備考 |\n|---|---|---|\n| DB_HOST | db.local | |\n| DB_PASSWORD | <M> | 半年ごと |\n"},
};

// Hand-written and broken JSON.
const Case kBrokenJsonCases[] = {
    {"names written with \\u escapes", "settings.json",
     R"({"\u0074oken": "t1", "api\u005Fkey": "t2", "\u0070\u0061\u0073\u0073\u0077\u006f\u0072\u0064": "t3", "th\u0065me": "dark"})",
     R"({"\u0074oken": "<M>", "api\u005Fkey": "<M>", "\u0070\u0061\u0073\u0073\u0077\u006f\u0072\u0064": "<M>", "th\u0065me": "dark"})"},
    {"no-break and zero-width spaces, form feeds and vertical tabs as blanks", "settings.json",
     "{\xC2\xA0\"token\":\xC2\xA0\"t1\",\xE2\x80\x8B\"secret\"\f:\v\"t2\",\xE3\x80\x80\"theme\": \"dark\"}",
     "{\xC2\xA0\"token\":\xC2\xA0\"<M>\",\xE2\x80\x8B\"secret\"\f:\v\"<M>\",\xE3\x80\x80\"theme\": \"dark\"}"},
    {"curly quotes as quotes", "settings.json",
     "{\xE2\x80\x9C"
     "apiKey\xE2\x80\x9D: \xE2\x80\x9C"
     "my curly key\xE2\x80\x9D, \xE2\x80\x9Ctheme\xE2\x80\x9D: \xE2\x80\x9C"
     "dark\xE2\x80\x9D}",
     "{\xE2\x80\x9C"
     "apiKey\xE2\x80\x9D: \xE2\x80\x9C<M>\xE2\x80\x9D, \xE2\x80\x9Ctheme\xE2\x80\x9D: \xE2\x80\x9C"
     "dark\xE2\x80\x9D}"},
    {"bare values of several words, JSON5 quotes, a value cut by // or : inside a bare word", "settings.json",
     "{\n  password: correct horse battery staple,\n  'apiKey': 'single-quoted-key',\n"
     "  token: abc//def,\n  secret: abc:def:ghi,\n  cookie: a/*b*/c,\n  theme: dark\n}",
     "{\n  password: <M>,\n  'apiKey': '<M>',\n  token: <M>,\n  secret: <M>,\n  cookie: <M>,\n  theme: dark\n}"},
    {"a private key pasted with its line breaks", "service-account.json",
     "{\n  \"private_key\": \"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\nBKcwggSjAgEAAoIBAQC7\n"
     "-----END PRIVATE KEY-----\n\",\n  \"client_email\": \"bot@x.iam.gserviceaccount.com\"\n}",
     "{\n  \"private_key\": \"<M>\n<M>\n<M>\n<M>\n\",\n  \"client_email\": \"bot@x.iam.gserviceaccount.com\"\n}"},
    {"env opened in a list left open", "settings.json",
     "{\"mcpServers\": {\"gh\": {\"command\": \"npx\", \"args\": [\"-y\", \"server\",\n"
     "  \"env\": {\"GH_HOST\": \"ghe.example.com\", \"ORG\": \"acme-inner\"}}}}",
     "{\"mcpServers\": {\"gh\": {\"command\": \"npx\", \"args\": [\"-y\", \"server\",\n"
     "  \"env\": {\"GH_HOST\": \"<M>\", \"ORG\": \"<M>\"}}}}"},
    {"a stray brace closing env early", "settings.json",
     "{\n  \"mcpServers\": {\n    \"gh\": {\n      \"env\": {\n        \"GH_HOST\": \"ghe.example.com\" },\n"
     "        \"ORG\": \"acme-9\",\n        \"REGION\": \"eu-1\"\n      },\n      \"cwd\": \"C:\\\\work\"\n"
     "    }\n  }\n}",
     "{\n  \"mcpServers\": {\n    \"gh\": {\n      \"env\": {\n        \"GH_HOST\": \"<M>\" },\n"
     "        \"ORG\": \"<M>\",\n        \"REGION\": \"<M>\"\n      },\n      \"cwd\": \"C:\\\\work\"\n"
     "    }\n  }\n}"},
    {"headers and env given as one string", "settings.json",
     R"({"a": {"headers": "X-Api-Key: hk-1; X-Team: blue"}, "b": {"env": "API_KEY=ek-2 MODE=fast"}})",
     R"({"a": {"headers": "<M>"}, "b": {"env": "<M>"}})"},
    {"a Shift-JIS string ending in a byte 0x5C", "settings.json",
     // "表" in Shift-JIS is 95 5C: the 5C is no escape of the quote after it.
     "{\"memo\": \"\x95\x5C\", \"token\": \"sjis-secret\", \"theme\": \"\x83\x5C\x83\x74\x83\x67\"}",
     "{\"memo\": \"\x95\x5C\", \"token\": \"<M>\", \"theme\": \"\x83\x5C\x83\x74\x83\x67\"}"},
    {"a secret as a member's name inside a secret member", "mcp-oauth-tokens.json",
     R"({"tokens": {"a8Kd92jLmQ0pXz7RtY5vB3nC": {"expiresAt": 1765000000000}}, "env": {"Zm9vYmFyYmF6cXV4MTIzNDU2": "x"}})",
     R"({"tokens": {"<M>": {"expiresAt": 1765000000000}}, "env": {"<M>": "<M>"}})"},
    {"old tokens kept in comments", "settings.json",
     "{\n  // \"apiKey\": \"old-key-1\",\n  /* token: old-token-2 */\n  \"theme\": \"dark\" // TODO: a note\n}",
     "{\n  // \"apiKey\": \"<M>\",\n  /* token: <M> */\n  \"theme\": \"dark\" // TODO: a note\n}"},
    {"env left open: the next member at its parent's indentation is not in it", "settings.json",
     "{\n  \"mcpServers\": {\n    \"maps\": {\n      \"env\": { \"MAPS_KEY\": \"mk-1\"\n  \"model\": { \"name\": "
     "\"gemini-2.5-pro\" }\n}",
     "{\n  \"mcpServers\": {\n    \"maps\": {\n      \"env\": { \"MAPS_KEY\": \"<M>\"\n  \"model\": { \"name\": "
     "\"gemini-2.5-pro\" }\n}"},
};

// JSON in files not named .json.
const Case kJsonNameCases[] = {
    {"settings.jsonc, starting with a comment", "settings.jsonc",
     "// Gemini CLI settings\n{\"token\": \"j1\", \"theme\": \"dark\"}",
     "// Gemini CLI settings\n{\"token\": \"<M>\", \"theme\": \"dark\"}"},
    {"settings.json.bak, cut before its first brace", "settings.json.bak",
     "  \"model\": \"x\",\n  \"apiKey\": \"j2\"\n}", "  \"model\": \"x\",\n  \"apiKey\": \"<M>\"\n}"},
    {"JSON that starts with a comment", "settings", "// my settings\n/* kept */\n{\"password\": \"j3\"}",
     "// my settings\n/* kept */\n{\"password\": \"<M>\"}"},
    {"settings.json.txt, as Notepad saves it", "settings.json.txt",
     "\xEF\xBB\xBF// saved by Notepad\n{\"x\": {\"token\": \"tt-2\"}}",
     "\xEF\xBB\xBF// saved by Notepad\n{\"x\": {\"token\": \"<M>\"}}"},
};

// .env files and their variants.
const Case kDotenvCases[] = {
    {".env.local, .env.production and .envrc", ".env.local", "API_KEY=e1\n", "API_KEY=<M>\n"},
    {".env.production", ".env.production", "export DB_PASSWORD='e2'\n", "export DB_PASSWORD='<M>'\n"},
    {".envrc", ".envrc", "export GEMINI_API_KEY=e3\nuse nix\n", "export GEMINI_API_KEY=<M>\nuse nix\n"},
    {"a byte-order mark before a first comment", ".env",
     "\xEF\xBB\xBF# Get a key at https://aistudio.google.com/apikey?hl=ja\nGEMINI_API_KEY=e4\n",
     "\xEF\xBB\xBF# Get a key at https://aistudio.google.com/apikey?hl=ja\nGEMINI_API_KEY=<M>\n"},
    {"a byte-order mark before a first comment whose quote is never closed", ".env",
     "\xEF\xBB\xBF# values may be quoted: NAME=\"...\nGITHUB_TOKEN=e5\nMODEL=m\n",
     "\xEF\xBB\xBF# values may be quoted: NAME=\"...\nGITHUB_TOKEN=<M>\nMODEL=<M>\n"},
    {"commented-out assignments; a comment with = in prose kept", ".env",
     "# GITHUB_TOKEN=e5\n#OLD_KEY=\"e6\"\n# see https://x.example.com/?a=b\n# comment=kept\n",
     "# GITHUB_TOKEN=<M>\n#OLD_KEY=\"<M>\"\n# see https://x.example.com/?a=b\n# comment=kept\n"},
    {"NAME: value", ".env", "API_KEY: e7\nMODEL: gemini-2.5-pro\n", "API_KEY: <M>\nMODEL: <M>\n"},
    {"escaped quotes inside quoted values", ".env", "PASSWORD=\"a\\\"b c\\\"d\"\nNEXT=n\n",
     "PASSWORD=\"<M>\"\nNEXT=<M>\n"},
    {"an unclosed quote ends at its line's end, not swallowing the next line", ".env",
     "TOKEN=\"e8 never closed\nGITHUB_HOST=ghe.example.com\n", "TOKEN=\"<M>\nGITHUB_HOST=<M>\n"},
    {"backtick-quoted values over several lines", ".env", "KEY=`line one\nline two`\nMODE=m\n",
     "KEY=`<M>\n<M>`\nMODE=<M>\n"},
    {"text after the closing quote", ".env", "API_KEY=\"e9\"tail-part\n", "API_KEY=\"<M>\"<M>\n"},
    {"an unquoted private key over several lines", ".env",
     "PRIVATE_KEY=-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEIBkg4LVWM9nuwNSk3yByxZpYRTBnVJk5oJ\n-----END EC PRIVATE "
     "KEY-----\n"
     "PORT=8080\n",
     "PRIVATE_KEY=<M>\n<M>\n<M>\nPORT=<M>\n"},
    {"a comment after a closing quote stays", ".env", "API_KEY=\"e12\" # rotated in June\n",
     "API_KEY=\"<M>\" # rotated in June\n"},
};

// Harmless text that must stay readable.
const Case kHarmlessCases[] = {
    {"public endpoints under token and auth names", "settings.json",
     R"({"mcpServers": {"x": {"oauth": {"enabled": true, "clientId": "my-client",
  "authorizationUrl": "https://auth.example.com/authorize", "tokenUrl": "https://auth.example.com/token",
  "scopes": ["read"]}}}})",
     R"({"mcpServers": {"x": {"oauth": {"enabled": true, "clientId": "my-client",
  "authorizationUrl": "https://auth.example.com/authorize", "tokenUrl": "https://auth.example.com/token",
  "scopes": ["read"]}}}})"},
    {"the CLI's own token file's endpoints and kinds", "mcp-oauth-tokens.json",
     R"([{"serverName": "notion", "token": {"accessToken": "at-1", "tokenType": "Bearer", "expiresAt": 1765000000000},
  "clientId": "c-1", "tokenUrl": "https://api.notion.com/v1/oauth/token", "mcpServerUrl": "https://mcp.notion.com/mcp"}])",
     R"([{"serverName": "notion", "token": {"accessToken": "<M>", "tokenType": "Bearer", "expiresAt": 1765000000000},
  "clientId": "c-1", "tokenUrl": "https://api.notion.com/v1/oauth/token", "mcpServerUrl": "https://mcp.notion.com/mcp"}])"},
    {"token_uri and auth_uri", "client_secret.json",
     R"({"installed": {"client_id": "1.apps.googleusercontent.com", "auth_uri": "https://accounts.google.com/o/oauth2/auth", "token_uri": "https://oauth2.googleapis.com/token", "client_secret": "GOCSPX-abc"}})",
     R"({"installed": {"client_id": "1.apps.googleusercontent.com", "auth_uri": "https://accounts.google.com/o/oauth2/auth", "token_uri": "https://oauth2.googleapis.com/token", "client_secret": "<M>"}})"},
    {"MCP servers whose names hold secret words", "settings.json",
     R"({"mcpServers": {
  "1password": {"command": "op", "args": ["mcp", "--vault", "Work"], "cwd": "C:\\tools"},
  "design-tokens": {"command": "npx", "args": ["-y", "design-tokens-mcp"], "url": "https://tokens.example.com/mcp"},
  "secret-manager": {"command": "gcloud-mcp", "args": ["--project", "p1"], "env": {"GOOGLE_CLOUD_PROJECT": "p1"}}
}})",
     R"({"mcpServers": {
  "1password": {"command": "op", "args": ["mcp", "--vault", "Work"], "cwd": "C:\\tools"},
  "design-tokens": {"command": "npx", "args": ["-y", "design-tokens-mcp"], "url": "https://tokens.example.com/mcp"},
  "secret-manager": {"command": "gcloud-mcp", "args": ["--project", "p1"], "env": {"GOOGLE_CLOUD_PROJECT": "<M>"}}
}})"},
    {"Markdown that starts with a link definition or a comment line", "GEMINI.md",
     "[//]: # (project notes)\n\n- \"token\": \"the word\" is how the API names it\n",
     "[//]: # (project notes)\n\n- \"token\": \"the word\" is how the API names it\n"},
    {"Markdown that starts with a link", "notes", "[docs]: https://example.com/docs\n- \"secret\": \"our word\"\n",
     "[docs]: https://example.com/docs\n- \"secret\": \"our word\"\n"},
    {"sk- inside a path or a word", "GEMINI.md",
     "- run C:\\skills\\sk-image-processing-toolkit\\run.py and /opt/sk-learn-examples-for-beginners/a.py\n",
     "- run C:\\skills\\sk-image-processing-toolkit\\run.py and /opt/sk-learn-examples-for-beginners/a.py\n"},
    {"paths and settings named like secrets", "trustedFolders.json",
     R"({"C:\\Users\\sato\\token-service": "TRUST_FOLDER", "D:/work/password-reset": "TRUST_PARENT"})",
     R"({"C:\\Users\\sato\\token-service": "TRUST_FOLDER", "D:/work/password-reset": "TRUST_PARENT"})"},
    {"design tokens and switches", "design-tokens.json",
     R"({"$metadata": {"tokenSetOrder": ["global", "dark"]}, "always-auth": true})",
     R"({"$metadata": {"tokenSetOrder": ["global", "dark"]}, "always-auth": true})"},
    {"an npm configuration's switch", ".npmrc", "always-auth=true\nregistry=https://registry.example.com/\n",
     "always-auth=true\nregistry=https://registry.example.com/\n"},
    {"a docker argument that passes a variable on by name", "settings.json",
     R"({"args": ["run", "-e", "GITHUB_PERSONAL_ACCESS_TOKEN", "ghcr.io/github/github-mcp-server"]})",
     R"({"args": ["run", "-e", "GITHUB_PERSONAL_ACCESS_TOKEN", "ghcr.io/github/github-mcp-server"]})"},
};

// Every table, for the checks that hold for any text.
struct Table
{
    const Case* cases;
    size_t count;
};
template <size_t N> constexpr Table TableOf(const Case (&cases)[N])
{
    return {cases, N};
}
const Table kTables[] = {TableOf(kCases),       TableOf(kMcpCases),        TableOf(kNameCases),
                         TableOf(kShapeCases),  TableOf(kCutCases),        TableOf(kEscapeCases),
                         TableOf(kTextCases),   TableOf(kBrokenJsonCases), TableOf(kJsonNameCases),
                         TableOf(kDotenvCases), TableOf(kHarmlessCases)};

void ExpectShown(const Table& table)
{
    for (size_t i = 0; i < table.count; i++)
    {
        const Case& c = table.cases[i];
        SCOPED_TRACE(c.what);
        const std::string expected = Masked(c.shown);
        EXPECT_EQ(Mask(c.name, c.text), expected) << "from " << c.name;
        // A file with nothing to mask is shown byte for byte, and has no secrets to ask for.
        EXPECT_EQ(FindSecrets(c.name, c.text).empty(), expected == c.text);
    }
}

TEST(SecretsTest, WhatIsMaskedAndWhatStays)
{
    ExpectShown(TableOf(kCases));
}
TEST(SecretsTest, WhereMcpServersCarrySecrets)
{
    ExpectShown(TableOf(kMcpCases));
}
TEST(SecretsTest, SecretNamesAndNumbers)
{
    ExpectShown(TableOf(kNameCases));
}
TEST(SecretsTest, ShapesOfKeys)
{
    ExpectShown(TableOf(kShapeCases));
}
TEST(SecretsTest, AKeyCutByTheLimit)
{
    ExpectShown(TableOf(kCutCases));
}
TEST(SecretsTest, ShapesAfterAnEscapeOrAnEncoding)
{
    ExpectShown(TableOf(kEscapeCases));
}
TEST(SecretsTest, SecretsInMarkdownAndOtherText)
{
    ExpectShown(TableOf(kTextCases));
}
TEST(SecretsTest, HandWrittenAndBrokenJson)
{
    ExpectShown(TableOf(kBrokenJsonCases));
}
TEST(SecretsTest, JsonNotNamedJson)
{
    ExpectShown(TableOf(kJsonNameCases));
}
TEST(SecretsTest, DotenvFiles)
{
    ExpectShown(TableOf(kDotenvCases));
}
TEST(SecretsTest, HarmlessTextStaysReadable)
{
    ExpectShown(TableOf(kHarmlessCases));
}

TEST(SecretsTest, SecretsComeInOrderAndNeverTouch)
{
    for (const Table& table : kTables)
        for (size_t c = 0; c < table.count; c++)
        {
            SCOPED_TRACE(table.cases[c].what);
            const std::string& text = table.cases[c].text;
            const std::vector<SecretSpan> secrets = FindSecrets(table.cases[c].name, text);
            for (size_t i = 0; i < secrets.size(); i++)
            {
                EXPECT_LT(secrets[i].begin, secrets[i].end);
                EXPECT_LE(secrets[i].end, text.size());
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
// that of the densest 16383 bytes of secrets there can be, a one-byte secret
// every two bytes, each whole.
TEST(SecretsTest, TheDensestSecretsFitTheShownText)
{
    auto Filled = [](std::string text, const std::string& unit) {
        while (text.size() + unit.size() <= kShownFileBytes)
            text += unit;
        return text;
    };
    const struct
    {
        const char* name;
        std::string text;
    } dense[] = {
        {"settings.json", Filled("{\"env\":[", "a,")},    // a bare word every two bytes
        {"settings.json", Filled("{\"env\":[", "\"\",")}, // empty strings: nothing to hide
        {".env", Filled("", "a=b\n")},
        {"notes.md", Filled("", "?key=v&key=w")},
    };
    for (const auto& d : dense)
    {
        SCOPED_TRACE(d.text.substr(0, 12));
        const std::vector<SecretSpan> secrets = FindSecrets(d.name, d.text);
        const std::string masked = MaskSecrets(d.text, secrets);
        EXPECT_LT(masked.size(), kShownTextSize);
        EXPECT_EQ(
            masked.size(), d.text.size() + secrets.size() * kSecretMaskSize - [&] {
                size_t hidden = 0;
                for (const SecretSpan& span : secrets)
                    hidden += span.end - span.begin;
                return hidden;
            }());
    }
    // The most there can be: 8192 secrets of one byte, 8191 bytes between them.
    EXPECT_EQ(kShownTextSize, 8192 * kSecretMaskSize + 8191 + 1);
    EXPECT_EQ(std::string(kSecretMask).size(), kSecretMaskSize);
    const std::string worst = dense[0].text;
    EXPECT_GE(FindSecrets("settings.json", worst).size(), 8180u);
}

} // namespace
