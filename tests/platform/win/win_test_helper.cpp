// A second process for the platform tests.
//   hold TITLE OUTFILE   hold the title, write "held", then one line per
//                        command received; exit 0 after "restore" (5 s limit)
//   claim TITLE          exit 0 when the title could be held, 3 when refused
//   find TITLE           exit 0 when a window has the title, 1 otherwise
//   send TITLE COMMAND   exit 0 when the holder took front/restore/minimize
//   fds OUTFILE          write the open descriptors, one a line
//   touch ARG... FILE    append the arguments before FILE as one line to it
//   exit N               exit with N
//   sleep MS             sleep, then exit 0
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/win/WindowTitles.h"

namespace {
const char* Name(WindowCommand c) {
    switch (c) {
        case WindowCommand::Front: return "front";
        case WindowCommand::Restore: return "restore";
        case WindowCommand::Minimize: return "minimize";
    }
    return "?";
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    const std::string mode = argv[1];
    if (mode == "hold" && argc == 4) {
        auto holder = TitleHolder::Claim(argv[2]);
        std::ofstream out(argv[3], std::ios::app);
        if (!holder) {
            out << "refused\n";
            return 3;
        }
        out << "held\n" << std::flush;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            for (WindowCommand c : holder->TakeCommands()) {
                out << Name(c) << "\n" << std::flush;
                if (c == WindowCommand::Restore) return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 4;
    }
    if (mode == "claim" && argc == 3) return TitleHolder::Claim(argv[2]) ? 0 : 3;
    if (mode == "find" && argc == 3) return WindowTitleExists(argv[2]) ? 0 : 1;
    if (mode == "send" && argc == 4) {
        const std::string c = argv[3];
        const WindowCommand command = c == "front"     ? WindowCommand::Front
                                      : c == "restore" ? WindowCommand::Restore
                                                       : WindowCommand::Minimize;
        return SendWindowCommand(argv[2], command) ? 0 : 1;
    }
    if (mode == "fds" && argc == 3) {
        DIR* d = opendir("/proc/self/fd");
        if (!d) return 2;
        std::string list;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == dirfd(d)) continue;
            list += std::string(e->d_name) + "\n";
        }
        closedir(d);
        std::ofstream(argv[2]) << list;
        return 0;
    }
    if (mode == "touch" && argc >= 3) {
        std::ofstream out(argv[argc - 1], std::ios::app);
        for (int i = 2; i < argc - 1; ++i) out << argv[i] << (i + 1 < argc - 1 ? " " : "");
        out << "\n";
        return 0;
    }
    if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
    if (mode == "sleep" && argc == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    return 64;
}
