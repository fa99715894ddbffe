#pragma once
// Reads a file for the preview panel off the interface thread, so that a
// file that never ends, or one on a device that does not answer, cannot stop
// the window. Only a regular file is read, opened without waiting (a kernel
// file such as /proc/kmsg that has nothing to give ends the read at once),
// and at most kMaxPictureFileBytes of it. The owner asks whether the read has
// ended and may drop the reader at any time: a read that never ends then
// keeps only its own thread, which touches nothing but its own state.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using FileBytes = std::vector<std::uint8_t>;
// Reads a whole file; nothing when it cannot be read.
using FileReadFunction = std::function<std::optional<FileBytes>(const QString& path)>;

class PreviewFileReader {
public:
    // Starts reading `path` with `read` on a thread of its own.
    PreviewFileReader(const QString& path, const FileReadFunction& read);
    ~PreviewFileReader();
    PreviewFileReader(const PreviewFileReader&) = delete;
    PreviewFileReader& operator=(const PreviewFileReader&) = delete;

    const QString& Path() const { return m_path; }
    // Waits up to `milliseconds` for the read to end; true when it has.
    bool Wait(int milliseconds);
    bool Done() { return Wait(0); }
    // The bytes once the read has ended; nothing when the file could not be
    // read (or before the end).
    std::optional<FileBytes> Take();

private:
    struct State;
    QString m_path;
    std::shared_ptr<State> m_state;
};

// The preview's own read: a regular file only, opened with O_NONBLOCK, at
// most kMaxPictureFileBytes; nothing on any failure.
std::optional<FileBytes> ReadRegularFile(const QString& path);
