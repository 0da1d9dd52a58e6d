// Drives the alarm line of a termios port for the strace test: opens the
// device given as the alarm port, raises and drops the line as an alarm
// does, and prints the port's descriptor and the states it set, in order.
#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nav/SerialPorts.h"
#include "platform/serial/PortDefinition.h"
#include "platform/serial/SerialPort.h"

namespace {
int DescriptorOf(const std::string& path) {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int found = -1;
    while (dirent* e = readdir(d)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (path == target) found = std::atoi(e->d_name);
    }
    closedir(d);
    return found;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int error = 0;
    LineSettings line;
    gCommHandle[2] = OpenTermiosPort(argv[1], line, &error);
    if (!gCommHandle[2]) {
        std::fprintf(stderr, "cannot open %s: %d\n", argv[1], error);
        return 1;
    }
    gAlarmPort = 2;
    std::printf("fd %d\n", DescriptorOf(argv[1]));
    // Raised, acknowledged, raised again, ended by a fix.
    std::string record;
    for (bool on : {true, false, true, false}) {
        SetAlarmLine(on);
        record += on ? '1' : '0';
        usleep(20000);
    }
    std::printf("record %s\n", record.c_str());
    gCommHandle[2].reset();
    return 0;
}
