#pragma once
// kelmaro-render's value file: each colour value as a 32-bit little-endian
// integer, row after row from the top. Rows are collected and written in
// pieces of about kPieceBytes, so that a drawing costs a few system calls
// rather than one per row, and memory stays one piece whatever the area's size.

#include "codecs/savestream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class ValueFile {
public:
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

    // Throws what SaveStream throws when the file cannot be created.
    explicit ValueFile(const std::string& path);
    // Writes standard output directly.
    explicit ValueFile(SaveStream::StandardOutput);

    // The next row. Throws EWriteError when a piece cannot be written.
    void Row(std::span<const std::int32_t> values);
    // Writes what is held and puts the file in place. Throws EWriteError.
    void Commit();

private:
    void WriteHeld();

    SaveStream m_file;
    std::vector<std::uint8_t> m_held;
};
