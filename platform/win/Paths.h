#pragma once
// The program's folders and the one turn of a configured path value (written
// for Windows: backslashes, drive letters) into a path of this system.
#include <filesystem>
#include <string>

// The current directory when the program started (taken before main runs).
std::filesystem::path StartDir();
// Replaces it (the program itself never needs to; tests and tools do).
void SetStartDir(const std::filesystem::path& dir);
// The "data" and "log" subfolders of the start directory.
std::filesystem::path DataDir();
std::filesystem::path LogDir();

// A configured value as a path: backslashes are separators, and a drive
// prefix ("C:\charts\", "A:duruvi.txt") is replaced by the folder behind that
// drive (DriveFolder, platform.ini). A relative value stays relative, to the
// current directory, as it would on Windows.
std::filesystem::path ConfigPath(const std::string& value);
