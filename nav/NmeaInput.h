#pragma once
// NMEA 0183 input: consumes gCommBytesRead[port] bytes of
// gCommReadBuffer[port] and returns 0 nothing, 1 fix accepted, 2 target
// created or updated, 3 target lost, 4 depth grid needs a tile switch.
int ParseNmeaInput(int port);
