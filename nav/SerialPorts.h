#pragma once
// Serial ports, their reader threads and the two writer threads.
#include <atomic>
#include <cstdint>

inline constexpr int kCommPortCount = 6;
inline constexpr int kCommReadSize = 120;

// Per port: receive buffer and the byte count of the last completed read
// (the parser sets it to 0 when it has consumed the bytes). Touched only by
// the port's own reader thread.
extern char gCommReadBuffer[kCommPortCount][kCommReadSize + 1];
extern uint32_t gCommBytesRead[kCommPortCount];

// Port roles learned from the traffic.
extern std::atomic<int32_t> gNavPort;    // -1 until the first accepted fix
extern std::atomic<int32_t> gGpsPort;    // -1 at start
extern std::atomic<int32_t> gRadarPort;
extern std::atomic<int32_t> gRsdPort;    // 99 at start
extern std::atomic<int32_t> gAisPort;    // -1 at start
extern std::atomic<int32_t> gAlarmPort;  // -1 none

// Flags to the user-interface thread: set by the readers, cleared by the
// timer loop.
extern std::atomic<uint8_t> gNewFixFlag;
extern std::atomic<uint8_t> gTargetUpdatedFlag;
extern std::atomic<uint8_t> gTargetLostFlag;
extern std::atomic<uint8_t> gSeabedSaveRequest;
extern std::atomic<uint8_t> gGpsPresent;
extern std::atomic<int32_t> gMobCountdown;

// The NMEA output text; both writers send it whole.
inline constexpr int kNmeaOutBufferSize = 600;
extern char gNmeaOutBuffer[kNmeaOutBufferSize];

bool OpenCommPort(int port, const char* definition);
// 0 navigation, 1 radar. Called by the parser.
void StartWriterThread(int which);
void CloseCommPorts();
void SetAlarmLine(bool on);
