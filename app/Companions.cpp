#include "app/Companions.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "app/Edition.h"
#include "app/Links.h"

extern char** environ;

CompanionProcess gGeneratorProcess;
CompanionProcess gViewerProcess;
CompanionProcess gPlaceProgramProcess;

namespace {

std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c == '\\' ? '/' : c;
            any = true;
        }
    }
    if (any) args.push_back(cur);
    return args;
}

}  // namespace

bool StartCompanion(const std::string& commandLine, CompanionProcess& process) {
    process.pid = 0;
    const auto args = SplitCommandLine(commandLine);
    if (args.empty()) return false;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Nothing of ours beyond the standard streams goes to the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    process.pid = pid;
    return true;
}

bool CompanionRunning(CompanionProcess& process) {
    if (process.pid <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(process.pid, &status, WNOHANG);
    if (r == 0) return true;
    // Ended (or not ours any more): forget it so its number is never signalled.
    process.pid = 0;
    return false;
}

void EndCompanion(CompanionProcess& process) {
    if (!CompanionRunning(process)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!CompanionRunning(process)) return;
    kill(process.pid, SIGKILL);
    int status = 0;
    waitpid(process.pid, &status, 0);
    process.pid = 0;
}

bool StartPlaceProgram(bool autoFollow, bool courseUpOrRadar) {
    if (!gPlaceLinkEnabled) return false;
    if (WindowWithTitleExists(kPlaceProgramTitle)) {
        ActivateWindowWithTitle(kPlaceProgramTitle);
    } else {
        if (gPlaceLinkFns.TPutActive) gPlaceLinkFns.TPutActive(3);
        // The result is not examined: on most systems it is not installed.
        CompanionRunning(gPlaceProgramProcess);
        StartCompanion(kPlaceProgramCommand, gPlaceProgramProcess);
    }
    return autoFollow && courseUpOrRadar;
}
