#include "platform/win/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/win/Paths.h"
#include "platform/win/PlatformSettings.h"

extern char** environ;

struct Process::State {
    pid_t pid = -1;
    mutable std::mutex mutex;
    bool reaped = false;
    int exitCode = kStillActive;
    int terminateCode = -1;  // set by Terminate before the kill

    // Caller holds the mutex. The pid stays ours until it is reaped here, so
    // a signal to it can never reach a stranger.
    bool Reap(bool block) {
        if (reaped) return true;
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid, &status, block ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == 0) return false;
        reaped = true;
        if (r < 0) {
            exitCode = -1;  // reaped elsewhere (SIGCHLD ignored): the end is all we know
        } else if (WIFSIGNALED(status)) {
            exitCode = terminateCode >= 0 ? terminateCode : 128 + WTERMSIG(status);
        } else {
            exitCode = WEXITSTATUS(status);
        }
        return true;
    }
};

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Runs in the child between fork and exec: `limit` is found beforehand.
void CloseFrom(int first, long limit) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, unsigned(first), ~0u, 0u) == 0) return;
#endif
    for (long fd = first; fd < limit; ++fd) close(int(fd));
}

}  // namespace

std::string FindOnPath(const std::string& program) {
    if (program.empty()) return {};
    if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : std::string();
    const char* env = getenv("PATH");
    const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find(':', pos);
        if (end == std::string::npos) end = path.size();
        std::string candidate = end > pos ? path.substr(pos, end - pos) : std::string(".");
        candidate.push_back('/');
        candidate.append(program);
        if (IsExecutableFile(candidate)) return candidate;
        pos = end + 1;
    }
    return {};
}

Process::Process(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::optional<Process> Process::StartCommandLine(const std::string& line, std::string* error) {
    auto argv = SplitCommandLine(line);
    // A program named the Windows way ("C:\dir\prog.exe") is looked up where
    // that path leads here.
    if (!argv.empty()) {
        const std::string& program = argv[0];
        const bool drive = program.size() >= 2 && program[1] == ':' && std::isalpha(static_cast<unsigned char>(program[0]));
        if (drive || program.find('\\') != std::string::npos) argv[0] = ConfigPath(program).string();
    }
    return Start(argv, error);
}

std::optional<Process> Process::Start(const std::vector<std::string>& argv, std::string* error) {
    auto fail = [error](const std::string& why) -> std::optional<Process> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (argv.empty() || argv[0].empty()) return fail("no program given");
    const std::string program = FindOnPath(argv[0]);
    if (program.empty()) return fail(argv[0] + ": not found");

    // Everything the child needs is made before the fork: after it only
    // async-signal-safe calls may run.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const long openMax = sysconf(_SC_OPEN_MAX);
    const long fdLimit = openMax > 0 ? std::min(openMax, 1L << 20) : 4096;

    const pid_t pid = fork();
    if (pid < 0) {
        const int e = errno;
        close(report[0]);
        close(report[1]);
        if (devnull >= 0) close(devnull);
        return fail(std::string("fork: ") + std::strerror(e));
    }
    if (pid == 0) {
        setsid();
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
        if (devnull >= 0) dup2(devnull, 0);
        // The report pipe goes to descriptor 3 (close-on-exec); all others
        // above the standard three are closed.
        int fd = report[1];
        if (fd != 3) {
            fd = fcntl(report[1], F_DUPFD_CLOEXEC, 3);
            if (fd != 3) {
                dup2(fd, 3);
                fcntl(3, F_SETFD, FD_CLOEXEC);
                fd = 3;
            }
        }
        CloseFrom(4, fdLimit);
        execve(program.c_str(), args.data(), environ);
        const int e = errno;
        (void)!write(3, &e, sizeof e);
        _exit(127);
    }
    close(report[1]);
    if (devnull >= 0) close(devnull);
    int childErrno = 0;
    ssize_t n;
    do {
        n = read(report[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    auto state = std::make_shared<State>();
    state->pid = pid;
    if (n == ssize_t(sizeof childErrno)) {
        std::lock_guard lock(state->mutex);
        state->Reap(true);
        return fail(program + ": " + std::strerror(childErrno));
    }
    return Process(state);
}

pid_t Process::Pid() const { return state_->pid; }

bool Process::Running() const {
    std::lock_guard lock(state_->mutex);
    return !state_->Reap(false);
}

int Process::ExitCode() const {
    std::lock_guard lock(state_->mutex);
    state_->Reap(false);
    return state_->exitCode;
}

bool Process::Wait(int timeoutMs) const {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    auto pause = milliseconds(1);
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->Reap(false)) return true;
        }
        if (timeoutMs >= 0 && steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, milliseconds(20));
    }
}

bool Process::Terminate(int exitCode) const {
    std::lock_guard lock(state_->mutex);
    if (state_->Reap(false)) return false;
    state_->terminateCode = exitCode;
    kill(state_->pid, SIGKILL);
    state_->Reap(true);
    return true;
}

bool OpenTextFileForNavigator(const std::string& file, std::string* error) {
    auto argv = TextViewerCommand();
    argv.push_back(file);
    return Process::Start(argv, error).has_value();
}

ShutdownResult RequestShutdown(std::string* detail, int timeoutMs) {
    const auto argv = ShutdownCommand();
    if (argv.empty()) {
        if (detail) *detail = "no shut-down command configured";
        return ShutdownResult::NotConfigured;
    }
    std::string error;
    auto p = Process::Start(argv, &error);
    if (!p) {
        if (detail) *detail = error;
        return ShutdownResult::Refused;
    }
    if (!p->Wait(timeoutMs)) {
        // Left running: a shut-down that is slow to answer may still come.
        if (detail) *detail = argv[0] + ": no answer";
        return ShutdownResult::Refused;
    }
    const int code = p->ExitCode();
    if (code != 0) {
        if (detail) *detail = argv[0] + ": exit code " + std::to_string(code);
        return ShutdownResult::Refused;
    }
    return ShutdownResult::Accepted;
}
