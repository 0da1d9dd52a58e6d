#pragma once
// AIS message decoding: position reports (types 1..3) and static and
// voyage related data (type 5) become targets.
#include <cstdint>

inline constexpr int kAisPayloadSize = 200;

// Payload of one message, zero-filled behind its last character, and the
// fill bits of its last character.
extern char gAisPayload[kAisPayloadSize];
extern int32_t gAisFillBits;

int AisSixBitValue(char c);
uint32_t ExtractBitField(uint32_t word, int topBit, int width);
uint32_t AisGetUnsigned(const char* payload, int index, int startBit, int width);
void AisGetText(const char* payload, char* dest, int index, int startBit, int count);
bool AisConvertPosition(int flag);

// Decodes gAisPayload; returns UpdateTarget's result or 0.
int DecodeAisMessage(int flag, char channel);
