/*
 * Writes a whole buffer through one SaveStream, committing only after the write succeeds.
 */
#include "codecs/savefile.h"

#include "codecs/savestream.h"

void SaveBytesToFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    SaveStream file(path);
    file.Write(bytes);
    file.Commit();
}
