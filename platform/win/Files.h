#pragma once
// File services the program took from Windows: free space, modification
// times and files written whole or not at all.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>

// Bytes free for this user in the folder's file system; nullopt when the
// folder cannot be asked.
std::optional<uint64_t> FolderFreeSpace(const std::filesystem::path& folder);
// Last modification, seconds since 1970; nullopt when the file is missing.
std::optional<std::time_t> FileModificationTime(const std::filesystem::path& file);

// Writes the bytes to a new file beside `target`, syncs it and renames it
// over `target` (then syncs the folder): a reader sees the old file or the
// whole new one, never a part. False (and `target` untouched) on any failure.
bool WriteFileReplacing(const std::filesystem::path& target, std::string_view bytes);
// The same for a copy of `source`. Copying a file onto itself is refused.
bool CopyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target);
// Whether two paths name the same file (both existing, after links).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Appends the bytes to the file (created when missing), syncs the file (and,
// when the file was created, its folder) and closes it: a line appended is
// on disk when the call returns, and whole. False when the file cannot be
// opened or written.
bool AppendDurably(const std::filesystem::path& file, std::string_view bytes);
