#pragma once
// Top-level windows found by their title across processes. A process that
// shows a window under a title holds that title: a lock file per title
// (flock, released by the system when the holder ends, however it ends) and
// a local socket on which other processes ask the window to come to the
// front, restore or minimise. Both live in a folder of this user only:
// $XDG_RUNTIME_DIR/quillmap, or /tmp/quillmap-<uid> without one.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class WindowCommand : unsigned char { Front = 1, Restore = 2, Minimize = 3 };

class TitleHolder {
public:
    // Called on the holder's own listener thread, one command at a time.
    using Handler = std::function<void(WindowCommand)>;

    // Holds `title`; null (and the reason in `error`) when another holder,
    // in this process or another, has it, or the registry folder is unusable.
    // Without a handler the commands queue for TakeCommands.
    static std::unique_ptr<TitleHolder> Claim(const std::string& title, Handler handler = {},
                                              std::string* error = nullptr);
    ~TitleHolder();  // releases the title
    TitleHolder(const TitleHolder&) = delete;
    TitleHolder& operator=(const TitleHolder&) = delete;

    const std::string& Title() const;
    // The commands received and not yet taken, oldest first (for a
    // user-interface thread that polls).
    std::vector<WindowCommand> TakeCommands();

private:
    struct Impl;
    explicit TitleHolder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// True when a window with exactly this title exists (a holder is alive).
bool WindowTitleExists(const std::string& title);
// Hands a command to the holder of `title`; true when the holder took it.
bool SendWindowCommand(const std::string& title, WindowCommand command);
// The registry folder, created for this user when missing; empty when it
// cannot be made safe.
std::filesystem::path TitleRegistryDir();
