/*
 * Defines the start values of the parser's shared state and its two replaceable functions.
 */
#include "nav/NmeaContext.h"

#include <chrono>

#include "nav/SerialPorts.h"

int32_t gGpsNmeaId = 0;
uint8_t gRadarRangeChanged = 0;
float gFixedCourse = 0.0f;

float gRadarRange = 0.0f;
char gRadarRotation = 'H';
int32_t gRadarDataCountdown = 0;

void (*gStartWriter)(int which) = StartWriterThread;

namespace {
int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace
// A steady clock keeps measured ages from jumping when SetSystemClockFromGps moves the PC clock.
int64_t (*gNmeaMilliseconds)() = SteadyMilliseconds;

std::atomic<uint8_t> gNavWriterStarted{0};
std::atomic<uint8_t> gRadarWriterStarted{0};

