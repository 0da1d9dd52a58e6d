// Plays an NMEA 0183 log into a program through a pseudo-terminal, at the
// times its sentences carry or N times faster, and keeps what the program
// sends back on the same port.
//
//   quillmap-nmea-replay [--speed N] [--out FILE] [--wait] LINK LOG
//
// LINK becomes a symbolic link to the program's end of the pair (the path
// to give platform.ini's [Ports]); "ready" on standard output says it is
// there. Without --wait the whole log is played and the tool ends. With
// --wait it plays on the commands read from standard input: "to K" plays
// the lines before line K (counted from 0), "all" the rest; each answers
// "at K" once its lines are written; the log's clock stands still while
// the tool waits. The pair stays until standard input ends, so the program
// never sees the port go away in between.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds of the day of a sentence's UTC field (hhmmss[.ss]); -1 when it has none.
double SentenceTime(const std::string& line) {
    const bool timed = line.compare(3, 3, "RMC") == 0 || line.compare(3, 3, "GGA") == 0;
    if (line.size() < 14 || !timed || line[6] != ',') return -1;
    const std::string f = line.substr(7, line.find(',', 7) - 7);
    if (f.size() < 6) return -1;
    for (int i = 0; i < 6; ++i)
        if (f[i] < '0' || f[i] > '9') return -1;
    const double frac = f.size() > 6 ? std::atof(f.c_str() + 6) : 0.0;
    return ((f[0] - '0') * 10 + (f[1] - '0')) * 3600.0 + ((f[2] - '0') * 10 + (f[3] - '0')) * 60.0 +
           (f[4] - '0') * 10 + (f[5] - '0') + frac;
}

bool WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 50);
        } else {
            return false;
        }
    }
    return true;
}

// What the program sent back so far, appended to the output file.
void Drain(int master, FILE* out) {
    char buf[512];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return;
        if (out) {
            std::fwrite(buf, 1, size_t(n), out);
            std::fflush(out);
        }
    }
}

int Usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--speed N] [--out FILE] [--wait] LINK LOG\n", self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    double speed = 1.0;
    const char* outPath = nullptr;
    bool wait = false;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--speed" && i + 1 < argc) speed = std::atof(argv[++i]);
        else if (a == "--out" && i + 1 < argc) outPath = argv[++i];
        else if (a == "--wait") wait = true;
        else args.push_back(argv[i]);
    }
    if (args.size() != 2 || !(speed > 0)) return Usage(argv[0]);

    std::ifstream in(args[1], std::ios::binary);
    if (!in) {
        std::perror(args[1]);
        return 1;
    }
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty()) lines.push_back(l + "\r\n");
    }

    int master = -1, slave = -1;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::error_code ec;
    std::filesystem::remove(args[0], ec);
    std::filesystem::create_symlink(name, args[0], ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", args[0], ec.message().c_str());
        return 1;
    }
    FILE* out = outPath ? std::fopen(outPath, "wb") : nullptr;
    std::printf("ready %s\n", name);
    std::fflush(stdout);

    // Each line is due at the time of the last timed sentence before it,
    // divided by the speed and counted from where the play (re)started: the
    // time spent waiting for a command is not made up in a burst.
    Clock::time_point resumed = Clock::now();
    double resumedAt = -1, lastAt = -1;
    size_t next = 0;
    const auto playTo = [&](size_t end) {
        resumed = Clock::now();
        resumedAt = lastAt;
        for (; next < end && next < lines.size(); ++next) {
            const double at = SentenceTime(lines[next]);
            if (at >= 0) {
                if (resumedAt < 0) resumedAt = at;
                double since = at - resumedAt;
                if (since < 0) since += 86400;  // past midnight
                lastAt = at;
                const auto due =
                    resumed + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(since / speed));
                while (Clock::now() < due) {
                    Drain(master, out);
                    std::this_thread::sleep_until(std::min(due, Clock::now() + std::chrono::milliseconds(20)));
                }
            }
            if (!WriteAll(master, lines[next])) return false;
        }
        std::printf("at %zu\n", next);
        std::fflush(stdout);
        return true;
    };
    if (!wait) {
        playTo(lines.size());
    } else {
        // Commands, keeping what comes back while none arrives.
        std::string command;
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
        for (bool open = true; open;) {
            char c = 0;
            const ssize_t n = read(0, &c, 1);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                open = false;
            } else if (n < 0) {
                Drain(master, out);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else if (c != '\n') {
                command += c;
            } else {
                if (command == "all") playTo(lines.size());
                else if (command.rfind("to ", 0) == 0) playTo(std::strtoul(command.c_str() + 3, nullptr, 10));
                command.clear();
            }
        }
    }
    Drain(master, out);
    if (out) std::fclose(out);
    std::filesystem::remove(args[0], ec);
    close(slave);
    close(master);
    return 0;
}
