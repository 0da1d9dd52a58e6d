#pragma once
// CRC-32C (Castagnoli), the checksum kept with every stored record.
#include <cstddef>
#include <cstdint>

// crc continues an earlier value (0 to start).
uint32_t Crc32c(const void* data, std::size_t length, uint32_t crc = 0);
