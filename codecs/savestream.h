#pragma once
// A file written piece by piece without Qt, by the rules of the window's
// saves: the bytes go to a temporary file beside the target that replaces it
// only in Commit(), once complete and on the disk, so a failed or abandoned
// save leaves any earlier file as it was. Holds nothing in memory, so a file
// of any size can be written as its parts are made.
//
// A target that exists and is not a regular file (a pipe, a terminal, a
// device such as /dev/null or /dev/stdout) cannot be replaced: it is opened
// and written directly, and only Write works on it; so is standard output.
//
// The errors carry the system's reason (codecs/file_errors.h). While the
// temporary file exists it is listed in TemporaryFiles, so that a tool ended
// by a signal removes it.

#include <cstdint>
#include <span>
#include <string>

class SaveStream {
public:
    // Creates the temporary file. A symbolic link is followed and its target
    // replaced; an existing file keeps its permission bits, a new one gets
    // 0666 less the umask. Throws EFCreateError "Datei %s kann nicht erstellt
    // werden" (with `path` as given) when the file cannot be created: no
    // folder, no right to write it or the folder, a folder of that name
    // (ESaveCreateError, with the reason).
    explicit SaveStream(const std::string& path);
    // Writes the process's standard output directly, whatever it is (a pipe,
    // a terminal, a file the shell opened); Commit leaves it open.
    struct StandardOutput {};
    explicit SaveStream(StandardOutput);
    // Without Commit(): the temporary file is removed, the target untouched.
    ~SaveStream();
    SaveStream(const SaveStream&) = delete;
    SaveStream& operator=(const SaveStream&) = delete;

    // True when the target is written directly, with no temporary file: only
    // Write works then, so the bytes must come in file order.
    bool Direct() const { return m_temporary.empty(); }

    // Appends `bytes` after the last ones appended. Throws EWriteError
    // "Stream-Write-Fehler" (ESaveWriteError, with the reason).
    void Write(std::span<const std::uint8_t> bytes);
    // Writes `bytes` at byte `offset` of the file, which grows as needed (a
    // gap reads as zeros). Throws EWriteError, also for a target written directly.
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Puts the file on the disk and in the target's place. Throws EWriteError
    // when that fails; the temporary file is removed then. Once only.
    void Commit();

private:
    // Counts bytes written; starts writing a file out to the disk now and then.
    void Written(std::uint64_t bytes);

    std::string m_target;
    std::string m_temporary; // empty when the target is written directly
    int m_fd = -1;
    bool m_ownsFd = true;
    std::uint64_t m_unstarted = 0; // bytes written since the disk was last asked to take them
};
