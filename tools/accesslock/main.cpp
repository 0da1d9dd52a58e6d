// Sets or removes the access lock of a Quillmap installation.
//
//   quillmap-accesslock set [--data] [--routes] [--dir START_DIR] [--registry FILE]
//   quillmap-accesslock remove [--dir START_DIR] [--registry FILE]
//
// `set` locks the data-transfer page (--data) and/or the route commands
// (--routes); each password is read from the standard input (twice, without
// echo, at a terminal). The values go into the registry stand-in that
// platform.ini of the start directory names (default: the current
// directory), or into --registry.
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/win/Paths.h"
#include "platform/win/PlatformSettings.h"
#include "tools/accesslock/LockFile.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: quillmap-accesslock set [--data] [--routes] [--dir START_DIR] [--registry FILE]\n"
                 "       quillmap-accesslock remove [--dir START_DIR] [--registry FILE]\n");
    return 2;
}

bool ReadLine(std::string& line) {
    line.clear();
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// One password from the standard input, without echo at a terminal.
bool ReadSecret(const char* prompt, std::string& out) {
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved {};
    if (tty) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = ReadLine(out);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    return ok;
}

void Wipe(std::string& s) {
    if (!s.empty()) sodium_memzero(s.data(), s.size());
    s.clear();
}

// A password for one lock, in the program's character set.
bool AskPassword(const char* what, std::optional<std::string>& out) {
    std::string first, again;
    const std::string prompt = std::string("Password for ") + what + ": ";
    if (!ReadSecret(prompt.c_str(), first)) {
        std::fprintf(stderr, "quillmap-accesslock: no password given for %s\n", what);
        return false;
    }
    if (::isatty(STDIN_FILENO)) {
        if (!ReadSecret("Again: ", again) || again != first) {
            Wipe(first), Wipe(again);
            std::fprintf(stderr, "quillmap-accesslock: the passwords differ\n");
            return false;
        }
        Wipe(again);
    }
    out = Utf8ToLatin1(first);
    Wipe(first);
    if (!out) {
        std::fprintf(stderr, "quillmap-accesslock: the password for %s holds a character the program cannot take\n",
                     what);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    bool data = false, routes = false;
    std::string dir, registry;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data") data = true;
        else if (a == "--routes") routes = true;
        else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--registry" && i + 1 < argc) registry = argv[++i];
        else return Usage();
    }
    if (!dir.empty()) SetStartDir(dir);
    const std::filesystem::path file = registry.empty() ? RegistryFile() : std::filesystem::path(registry);

    std::string error;
    if (command == "remove") {
        if (data || routes) return Usage();
        if (!RemoveAccessLock(file, &error)) {
            std::fprintf(stderr, "quillmap-accesslock: %s\n", error.c_str());
            return 1;
        }
        std::printf("access lock removed from %s\n", file.c_str());
        return 0;
    }
    if (command != "set" || (!data && !routes)) return Usage();

    std::optional<std::string> dataPassword, routePassword;
    if (data && !AskPassword("the data-transfer page", dataPassword)) return 1;
    if (routes && !AskPassword("the route commands", routePassword)) return 1;
    AccessLockValues values;
    const bool made = MakeAccessLockValues(dataPassword, routePassword, InteractiveHashCost(), values, &error);
    if (dataPassword) Wipe(*dataPassword);
    if (routePassword) Wipe(*routePassword);
    if (!made || !WriteAccessLock(file, values, &error)) {
        std::fprintf(stderr, "quillmap-accesslock: %s\n", error.c_str());
        return 1;
    }
    std::printf("access lock set in %s:%s%s\n", file.c_str(), data ? " data-transfer page" : "",
                routes ? " route commands" : "");
    return 0;
}
