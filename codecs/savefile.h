#pragma once
// Writing a whole file without Qt, for the command-line tools: the same rules
// as the window's saves. The bytes go to a temporary file beside the target
// that replaces it only when complete and on the disk, so a failed save leaves
// any earlier file as it was (see SaveStream, which also writes a target that
// is not a regular file, such as a pipe, directly).

#include <cstdint>
#include <span>
#include <string>

// Writes `bytes` as the whole file `path` (no bytes: an empty file). A symbolic
// link is followed and its target replaced; an existing file keeps its
// permission bits, a new one gets 0666 less the umask. Throws EFCreateError
// "Datei %s kann nicht erstellt werden" (with `path` as given) when the file
// cannot be created: no folder, no right to write it or the folder, a folder
// of that name. Throws EWriteError "Stream-Write-Fehler" when writing or
// replacing fails.
void SaveBytesToFile(const std::string& path, std::span<const std::uint8_t> bytes);
