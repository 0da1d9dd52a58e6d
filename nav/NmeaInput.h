#pragma once
// NMEA 0183 input: consumes gCommBytesRead[port] bytes of
// gCommReadBuffer[port] and returns 0 nothing, 1 fix accepted, 2 target
// created or updated, 3 target lost, 4 depth grid needs a tile switch (the
// result of the last sentence in the read that produced one).
#include <cstddef>
#include <cstdint>

int ParseNmeaInput(int port);

// What every sentence of one read produced, as bits.
enum NmeaEvent : uint32_t {
    kNmeaFixAccepted = 1u << 1,
    kNmeaTargetUpdated = 1u << 2,
    kNmeaTargetLost = 1u << 3,
    kNmeaSeabedSwitch = 1u << 4,
};
// Events of the last ParseNmeaInput (or ParseNmeaChars) call on the port.
uint32_t LastNmeaReadEvents(int port);
// Raises the flags and counters of the reader thread for the events.
void RaiseNmeaReadFlags(uint32_t events);

// Parses any number of bytes for the port as if they had been read there;
// returns what ParseNmeaInput would.
int ParseNmeaChars(int port, const char* data, size_t count);

// Clears all assembly and sentence state (start of the program).
void ResetNmeaInput();

inline constexpr int kNmeaLineSize = 123;
inline constexpr int kNmeaMaxLength = 120;

// Per-port assembly state.
extern char gNmeaLine[6][kNmeaLineSize];
extern int32_t gNmeaLength[6];
extern uint8_t gNmeaInSentence[6];
extern uint8_t gNmeaChecksum[6];
extern int32_t gNmeaStarPos[6];
extern char gNmeaPrevChar[6];
extern int32_t gNmeaSentenceType[6];
extern uint8_t gNmeaFixedT[6];
extern uint8_t gNmeaFixedO[6];
extern uint8_t gNmeaFixedL[6];
// Second talker letter of the sentence being assembled, per port.
extern char gTalkerSecondLetter[6];

// Sentence state shared by all ports.
extern uint8_t gHeadingSourceLocked;
extern uint8_t gGgaSeen;
extern uint8_t gGllSeen;
extern uint8_t gVtgSeen;
extern uint8_t gDbtSeen;
extern uint8_t gDbsSeen;
