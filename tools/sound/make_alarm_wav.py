#!/usr/bin/env python3
"""Writes the alarm sound: three falling two-tone chirps, 0.72 s, 16-bit mono
at 22050 Hz, with short fades so that no click is heard.
Run:  python3 tools/sound/make_alarm_wav.py data/sample/alarm.wav
"""
import math
import struct
import sys
import wave

RATE = 22050
TONES = [(1175.0, 0.10), (880.0, 0.10), (0.0, 0.04)] * 3  # Hz (0 = pause), seconds
AMPLITUDE = 0.6
FADE = 0.004


def samples():
    out = []
    phase = 0.0
    for freq, length in TONES:
        n = int(RATE * length)
        fade = int(RATE * FADE)
        for i in range(n):
            env = min(1.0, i / fade, (n - 1 - i) / fade) if freq else 0.0
            out.append(int(32767 * AMPLITUDE * env * math.sin(phase)))
            phase += 2 * math.pi * freq / RATE
    return out


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "alarm.wav"
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", s) for s in samples()))


if __name__ == "__main__":
    main()
