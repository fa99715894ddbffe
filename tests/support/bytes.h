#pragma once
// Byte buffers for the tests: whole files read into memory, and little-endian
// fields appended to a buffer. Plain C++, for every test program.

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The file's bytes; empty when it cannot be read.
Bytes ReadFileBytes(const std::string& path);

void PutU16(Bytes& out, unsigned value);
void PutU32(Bytes& out, std::uint32_t value);
