/*
 * Runs a file read on a detached thread and hands the result over through a State block that the
 * thread and the reader own jointly. The thread stores the bytes, sets done and notifies; Wait
 * watches done, and Take moves the bytes out once it is set. The state lives until both owners
 * have let go.
 */
#include "dialogs/previewfilereader.h"

#include "pictures/picture.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

struct PreviewFileReader::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::optional<FileBytes> bytes;
};

PreviewFileReader::PreviewFileReader(const QString& path, const FileReadFunction& read)
    : m_path(path), m_state(std::make_shared<State>())
{
    // The thread shares only the state; it ends on its own, also after the
    // reader is gone.
    std::thread([state = m_state, path, read = read ? read : FileReadFunction(ReadRegularFile)] {
        // Filled without the lock, so that a Wait(0) never blocks behind a slow read.
        std::optional<FileBytes> bytes;
        try {
            bytes = read(path);
        } catch (...) {
            // No memory for the bytes: no preview.
        }
        const std::lock_guard lock(state->mutex);
        state->bytes = std::move(bytes);
        state->done = true;
        state->ended.notify_all();
    }).detach();
}

PreviewFileReader::~PreviewFileReader() = default;

bool PreviewFileReader::Wait(int milliseconds)
{
    std::unique_lock lock(m_state->mutex);
    // A read that ended before the call returns true at once, as done is checked before sleeping.
    return m_state->ended.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                   [this] { return m_state->done; });
}

std::optional<FileBytes> PreviewFileReader::Take()
{
    const std::lock_guard lock(m_state->mutex);
    if (!m_state->done)
        return std::nullopt;
    // done stays set, so a second call would return an emptied vector, not nullopt.
    return std::move(m_state->bytes);
}

std::optional<FileBytes> ReadRegularFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // Looked at before opening: opening a device may already do something.
    if (stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const int fd = open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    // Checked again on the descriptor: the path may have come to name something else since stat.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxPictureFileBytes)
        return std::nullopt;
    FileBytes bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // One read may give less than asked: if 4 of 10 bytes arrive, the next asks for 6 at offset 4.
    // Bytes appended after fstat are left out.
    while (done < bytes.size()) {
        const ssize_t read = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return std::nullopt; // EAGAIN included: nothing to give now
        if (read == 0)
            break;
        done += static_cast<std::size_t>(read);
    }
    bytes.resize(done); // a file that shrank while being read
    return bytes;
}
