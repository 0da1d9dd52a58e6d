#pragma once
// Private profile (INI) files read with the Windows rules:
// - section and key names match without regard to case; the first section
//   of a name is the one read, and in it the first key of a name;
// - names and values are trimmed; one pair of enclosing quotes ('...' or
//   "...") is taken off a value;
// - a line whose first character is ';' is a comment; a ';' later in a line
//   belongs to the value;
// - a line without '=' inside a section is ignored, as is anything before
//   the first section; a zero byte ends its line's text;
// - a missing or unreadable file reads as an empty one.
// A key that is present with an empty value reads as empty (count 0), not
// as the default: "nothing read" covers both a missing key and an empty one.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Copies the value of `key` (or `fallback`, trailing blanks removed, when
// the key is missing) into `out` of `size` characters, cut to size - 1 and
// zero-ended, and returns the number of characters copied.
// With `key` null: the key names of the section; with `section` null: the
// section names. Each name is followed by a zero and the block by a second
// zero; a block too long for `size` is cut and its last name ended with two
// zeros, and size - 2 is returned.
std::size_t GetPrivateProfileString(const char* section, const char* key, const char* fallback, char* out,
                                     std::size_t size, const char* file);

// The whole number at the start of the value (leading blanks skipped, an
// optional sign, decimal or 0x hexadecimal digits; 0 when there are none),
// wrapping at 32 bits; `fallback` when the key is missing.
int GetPrivateProfileInt(const char* section, const char* key, int fallback, const char* file);

// The same reads for callers that do not need fixed buffers.
std::optional<std::string> ProfileValue(const std::string& section, const std::string& key,
                                        const std::string& file);
std::vector<std::string> ProfileKeyNames(const std::string& section, const std::string& file);
