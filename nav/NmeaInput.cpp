#include "nav/NmeaInput.h"

#include "nav/SerialPorts.h"

// Placeholder until the parser lands: consume and report nothing.
int ParseNmeaInput(int port) {
    if (port >= 0 && port < kCommPortCount) gCommBytesRead[port] = 0;
    return 0;
}
