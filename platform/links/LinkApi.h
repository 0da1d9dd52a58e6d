#pragma once
// The entries of the three link libraries, as C functions looked up by name.
#include <cstdint>

extern "C" {
// Instance link: the 125-byte navigation block between two running copies.
using BLPutRxFn = int (*)(int counter, const void* block, int length);
using DLGetRxFn = int (*)(void* block);
// Place-name link; positions in 1/600000 degree, longitude first.
using TPutLimitFn = int (*)(int32_t west, int32_t south, int32_t east, int32_t north, int scale);
using TPutCursorFn = int (*)(int32_t lon, int32_t lat);
using TGetMarkFn = int (*)(int32_t* lon, int32_t* lat);
using TPutWPosFn = int (*)(int a, int b);
using TGetActiveFn = int (*)();
using TPutActiveFn = int (*)(int state);
// 3D view link: a 124-byte record (or a leading part of it) and three
// 16-bit status words.
using TPutRecFn = int (*)(const void* record, int length);
using TGetRecFn = int (*)(void* record, int length);
using TPutStatFn = int (*)(unsigned short word);
using TGetStatFn = unsigned short (*)();
}
