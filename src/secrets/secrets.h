#pragma once
// The sign-in secrets in a file's text, and the text with each one hidden.
// The Gemini CLI keeps its tokens and keys in the same folder as its settings
// and notes, and people paste more into them; the Files tab shows this masked
// text unless asked for the whole.
//
// A secret is
// - in JSON (a name with .json in it, .jsonc and .json.bak too, or text that
//   begins with an object or a list, after comments; JSON pasted into notes'
//   code blocks): the value of a member whose name says it is one (token,
//   secret, password, passphrase, credential, cookie, api key, private key,
//   auth, bearer, jwt, pat, pwd, key, session id, connection string, ... in
//   any case and spelling; not tokenUrl, token_type or maxOutputTokens, whose
//   other word says what they are), a number there too where it can be a
//   password; everything inside env, headers and members that hold only
//   secrets (token, credentials); the value after a secret's flag in a list
//   ("--api-key", "..."). Names are read with their escapes decoded;
//   comments are read as members too.
// - in a .env file (.env, .env.*, .envrc, *.env): every NAME=value or
//   NAME: value line's value, and commented-out assignments' values.
// - anywhere: the shapes providers give their keys and tokens (Google's ya29.,
//   1//0, AIza, GOCSPX-; GitHub's, GitLab's, Hugging Face's, Slack's, AWS's
//   and others'; sk- keys; JSON web tokens), private keys in PEM, a token after
//   "Bearer", a URL's password, and values given to secret names: in a URL's
//   query (?key=, &access_token=, ?sig=), a connection string (;Password=), a
//   flag (--token=, --api-key value), a header string ("Authorization: ..."),
//   and NAME=value lines (export, set, $env:, commented out).
//
// Broken text never shows a secret because it could not be read: JSON is read
// leniently, a value cut off at the end of the text is hidden to the end, and
// text that is not UTF-8 is read as Shift-JIS. A value that only names where a
// secret comes from (${GITHUB_TOKEN}) is no secret. Everything else stays byte
// for byte: names, quotes, punctuation, line ends, text in any language.
// Pure functions: no state, no system calls; each linear in the text.
#include <string>
#include <string_view>
#include <vector>

// What each secret is replaced by, whatever its length: eight bullets, in UTF-8.
extern const char kSecretMask[];
const size_t kSecretMaskSize = 8 * 3;

// A secret: the bytes [begin, end) of the text.
struct SecretSpan
{
    size_t begin;
    size_t end;
};

// The most text masking can make of a file's first 16383 bytes, with its
// terminator: secrets never touch, so there are at most 8192 of them, each at
// least one byte, with a byte between each two.
const size_t kShownFileBytes = 16383;
const size_t kMaskedTextSize = (kShownFileBytes + 1) / 2 * kSecretMaskSize + kShownFileBytes / 2 + 1;

// The secrets of a file's text, in order, none overlapping or touching another.
// fileName is the file's plain name in UTF-8; it decides which rules apply.
std::vector<SecretSpan> FindSecrets(std::string_view fileName, std::string_view text);

// The text with each secret replaced by kSecretMask.
std::string MaskSecrets(std::string_view text, const std::vector<SecretSpan>& secrets);
