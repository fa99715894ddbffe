#include "codecs/temporaryfiles.h"

#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace {

std::mutex g_mutex;

// The listed files. A vector: a run has a handful at most.
std::vector<std::string>& Listed()
{
    static std::vector<std::string> files;
    return files;
}

sigset_t EndingSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// The waiting thread: an ordinary thread, not a signal handler, so it may
// take the lock and call anything.
[[noreturn]] void WaitForSignal(sigset_t signals)
{
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    std::unique_lock lock(g_mutex);
    for (const std::string& path : Listed())
        ::unlink(path.c_str());
    // A line in progress on the terminal (the "^C", a progress line) is ended,
    // so that the shell's prompt starts on a line of its own.
    if (::isatty(STDERR_FILENO) == 1)
        (void)!::write(STDERR_FILENO, "\n", 1);
    ::_exit(128 + signal);
}

} // namespace

std::unique_lock<std::mutex> TemporaryFiles::Lock()
{
    return std::unique_lock(g_mutex);
}

void TemporaryFiles::Add(const std::string& path)
{
    Listed().push_back(path);
}

void TemporaryFiles::Drop(const std::string& path)
{
    std::vector<std::string>& files = Listed();
    const auto at = std::find(files.begin(), files.end(), path);
    if (at != files.end())
        files.erase(at);
}

void TemporaryFiles::RemoveOnSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t signals = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(WaitForSignal, signals).detach();
}
