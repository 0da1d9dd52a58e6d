#pragma once
// Companion programs: started detached (own session, standard input from
// /dev/null, no descriptors of ours but standard output and error), never
// through a shell. A handle may be copied; all copies speak of the same
// process and may be used from any thread.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The exit code read while the process still runs.
constexpr int kStillActive = 259;

class Process {
public:
    // argv[0] is searched on PATH unless it holds a '/'. A program that is
    // not found or cannot be executed gives nullopt and the reason in `error`.
    static std::optional<Process> Start(const std::vector<std::string>& argv, std::string* error = nullptr);
    // The same for a command line split as Windows splits one
    // (SplitCommandLine); a program given with a drive or backslashes is
    // found through ConfigPath. The arguments are passed as they stand.
    static std::optional<Process> StartCommandLine(const std::string& line, std::string* error = nullptr);

    pid_t Pid() const;
    bool Running() const;
    // kStillActive while it runs; then its exit status, 128 + the signal
    // when a signal ended it, or the code given to Terminate.
    int ExitCode() const;
    // True when the process has ended within `timeoutMs` (negative: no limit).
    bool Wait(int timeoutMs) const;
    // Ends the process at once (SIGKILL) and waits for it; false when it had
    // already ended.
    bool Terminate(int exitCode = 1) const;

private:
    struct State;
    explicit Process(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// The full path of a program name as PATH finds it; empty when not found.
std::string FindOnPath(const std::string& program);

// Opens a text file for the navigator with the command of platform.ini
// (OpenText), detached. False, with the reason, when it could not start.
bool OpenTextFileForNavigator(const std::string& file, std::string* error = nullptr);

enum class ShutdownResult {
    NotConfigured,  // no command in platform.ini: the request is only reported
    Accepted,       // the command ran and succeeded
    Refused,        // the command could not start, failed or did not finish
};
// Runs the shut-down command of platform.ini (Shutdown) and waits for its
// answer, at most `timeoutMs`.
ShutdownResult RequestShutdown(std::string* detail = nullptr, int timeoutMs = 10000);
