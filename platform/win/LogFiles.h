#pragma once
// The text files of the log folder as the navigator lists, shows and
// deletes them, the files of a drive folder by a name matched as Windows
// matches it, and the text viewer started on one of them.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/Process.h"

// The names of the folder's entries ending in ".txt" (matched without
// regard to case) that are files or links to files, in name order. Empty when
// the folder cannot be read.
std::vector<std::string> ListLogFiles(const std::filesystem::path& folder);

enum class LogDeleteResult {
    Deleted,
    NotAPlainName,  // empty, ".", "..", or holding a separator or a zero byte
    Missing,
    NotAFile,       // a directory or a special file
    Failed,         // the system refused (the reason in `detail`)
};
// Deletes the entry `name` of the folder: a file, or a link itself (never
// what it points to); never a directory.
LogDeleteResult DeleteLogFile(const std::filesystem::path& folder, const std::string& name,
                              std::string* detail = nullptr);

// The entry of the folder whose name equals `name` without regard to case
// (the exact name first); nothing when there is none or the folder cannot be
// read.
std::optional<std::filesystem::path> FindFileNoCase(const std::filesystem::path& folder, const std::string& name);
// True when the folder exists and holds no entry; nothing when it cannot be
// read.
std::optional<bool> FolderIsEmpty(const std::filesystem::path& folder);

// A text file shown with the command of platform.ini (OpenText), the file's
// path as its last argument.
class TextViewer {
public:
    bool Start(const std::filesystem::path& file, std::string* error = nullptr);
    // Still open: its process runs, or a window of it is still on the screen.
    bool Open() const;
    // Brings its window to the front, restored when minimised; false when no
    // window of it was found.
    bool BringForward() const;
    pid_t Pid() const { return process_ ? process_->Pid() : 0; }
    const std::filesystem::path& File() const { return file_; }

private:
    // The X window of the viewer: by its process, else by a title or a
    // command that names the file; 0 when none.
    uint32_t FindWindow() const;
    std::optional<Process> process_;
    std::filesystem::path file_;
};
