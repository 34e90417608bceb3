#pragma once
// The sign-in secrets in a file's text, and the text with each one hidden.
// The Gemini CLI keeps its tokens and keys in the same folder as its settings
// and notes; the Files tab shows this masked text unless asked for the whole.
//
// A secret is
// - in JSON text (a file named *.json, or whose text begins with { or [, as
//   all JSON does, whole, cut short or broken): the string value of every
//   member whose name, in any case, contains "token", "secret", "password",
//   "passwd", "credential", "apikey", "api_key", "api-key", "authorization" or
//   "cookie", and every string value inside such a member or inside a member
//   named "headers" or "env", at any depth;
// - in a .env file (named .env or *.env): the value of every NAME=value line;
// - anywhere: text of the shapes Google and the common providers give their
//   credentials: ya29. and 1//0 tokens, AIza keys, JSON web tokens (eyJ...),
//   ghp_, gho_ and github_pat_ tokens, sk- keys and xoxa-, xoxb-, xoxp- tokens.
//
// Broken text never shows a secret because it could not be read: JSON is read
// leniently (a bare word where a string belongs counts as one, a string ends at
// its line's end at the latest), and a value cut off at the end of the text is
// hidden to the end. Everything else stays byte for byte: names, quotes,
// punctuation, line ends, text in any language, bytes that are not UTF-8.
// Pure functions: no state, no system calls.
#include <string>
#include <string_view>
#include <vector>

// What each secret is replaced by, whatever its length: eight bullets, in UTF-8.
extern const char kSecretMask[];

// A secret: the bytes [begin, end) of the text.
struct SecretSpan
{
    size_t begin;
    size_t end;
};

// The secrets of a file's text, in order, none overlapping or touching another.
// fileName is the file's plain name in UTF-8; it decides which rules apply.
std::vector<SecretSpan> FindSecrets(std::string_view fileName, std::string_view text);

// The text with each secret replaced by kSecretMask.
std::string MaskSecrets(std::string_view text, const std::vector<SecretSpan>& secrets);
