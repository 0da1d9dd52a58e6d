#pragma once
// A serial port as the reader and writer threads use it. The system port is
// a termios device; tests put fakes behind the same interface (breaks and
// modem lines do not exist on a pseudo-terminal).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/serial/Event.h"
#include "platform/serial/PortDefinition.h"

inline constexpr int kInterByteTimeoutMs = 1;

struct ReadResult {
    enum Status { kData, kStopped, kTimeout, kFailed };
    Status status = kTimeout;
    size_t count = 0;        // data bytes placed in the buffer (kData)
    bool breakSeen = false;  // a break arrived (only with break detection)
    int error = 0;           // errno of kFailed
};

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Waits up to timeoutMs for input or for `stop`. Once a byte is in it
    // goes on until `max` bytes are in or no byte came for 1 ms. A break
    // alone is kData with count 0 and breakSeen.
    virtual ReadResult Read(char* buffer, size_t max, const Event& stop, int timeoutMs) = 0;
    // Sends every byte; false when `stop` is set first or the port fails.
    virtual bool Write(const char* data, size_t count, const Event& stop) = 0;
    virtual bool SetDtr(bool on) = 0;
    virtual bool SetRts(bool on) = 0;
    // Holds (on) or ends (off) the break condition on the transmit line.
    virtual bool SetBreak(bool on) = 0;
    // From now on Read reports received breaks.
    virtual bool EnableBreakDetection() = 0;
    // Discards pending input and output.
    virtual void Purge() = 0;
    // Opens the device again after a failure (an adapter pulled out and put
    // back); false with the error while it is not there.
    virtual bool Reopen(int* error) = 0;
};

// Opens a termios device exclusively (a lock no other opener gets past,
// root included), raw, at the given line settings. nullptr and errno in
// *error on failure.
std::unique_ptr<SerialPort> OpenTermiosPort(const std::string& path, const LineSettings& line, int* error);

// Opens the port behind a device name such as "COM1": the installed hook,
// or the termios device ResolveSerialDevice names.
using SerialOpenHook =
    std::function<std::unique_ptr<SerialPort>(const std::string& device, const LineSettings& line, int* error)>;
std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& device, const LineSettings& line, int* error);
void SetSerialOpenHook(SerialOpenHook hook);  // empty restores the default

// Removes the parity-mark sequences of a port read with PARMRK: FF FF is a
// data FF, FF 00 00 a break, FF 00 x a byte with a framing or parity error
// (dropped). Sequences may be split over reads; `state` carries them.
struct BreakDecoder {
    int state = 0;  // 0 plain, 1 after FF, 2 after FF 00
    // Decodes in place; returns the data byte count, sets breakSeen.
    size_t Decode(char* bytes, size_t count, bool& breakSeen);
};
