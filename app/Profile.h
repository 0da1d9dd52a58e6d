#pragma once
// The program's reads of private profile (INI) files, with the Windows rules: sections
// and keys without regard to case, the first match wins, values trimmed and
// stripped of one pair of enclosing quotes, a value longer than the buffer
// cut to fit. A missing file reads as an empty one.
#include <cstddef>
#include <string>
#include <vector>

// Copies the value (or `fallback` when the key is missing) into `out` of
// `size` characters and returns the number of characters copied.
std::size_t ProfileString(const char* section, const char* key, const char* fallback, char* out,
                          std::size_t size, const char* file);
// The leading whole number of the value (0 when it has none), or `fallback`
// when the key is missing.
int ProfileInt(const char* section, const char* key, int fallback, const char* file);
// The key names of a section as one block: each name followed by a zero and
// the block by a second zero, cut to `size` characters like the Windows call.
std::size_t ProfileKeyNames(const char* section, char* out, std::size_t size, const char* file);
