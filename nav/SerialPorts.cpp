#include "nav/SerialPorts.h"

char gCommReadBuffer[kCommPortCount][kCommReadSize + 1];
uint32_t gCommBytesRead[kCommPortCount];

std::atomic<int32_t> gNavPort{-1};
std::atomic<int32_t> gGpsPort{-1};
std::atomic<int32_t> gRadarPort{-1};
std::atomic<int32_t> gRsdPort{99};
std::atomic<int32_t> gAisPort{-1};
std::atomic<int32_t> gAlarmPort{-1};

std::atomic<uint8_t> gNewFixFlag{0};
std::atomic<uint8_t> gTargetUpdatedFlag{0};
std::atomic<uint8_t> gTargetLostFlag{0};
std::atomic<uint8_t> gSeabedSaveRequest{0};
std::atomic<uint8_t> gGpsPresent{0};
std::atomic<int32_t> gMobCountdown{0};

char gNmeaOutBuffer[kNmeaOutBufferSize];

// Placeholders until the port layer lands.
bool OpenCommPort(int, const char*) { return false; }
void StartWriterThread(int) {}
void CloseCommPorts() {}
void SetAlarmLine(bool) {}
