#pragma once
// The temporary files of the saves in progress in this process (each
// SaveStream's file beside its target), listed so that a tool ended by a
// signal can remove them first: an interrupted command leaves no debris and
// every earlier target as it was.
//
// A file is listed under the lock from the moment it is created until it is
// renamed into place or removed, and both happen under the lock too, so the
// removal on a signal never meets a rename halfway.

#include <mutex>
#include <string>

class TemporaryFiles {
public:
    // Held while a file is created and listed, or renamed or removed and dropped.
    static std::unique_lock<std::mutex> Lock();
    // Both need the lock held.
    static void Add(const std::string& path);
    static void Drop(const std::string& path);

    // Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every
    // thread started from it later, and starts a thread that waits for them:
    // on the first it removes every listed file and ends the process with the
    // status 128 + the signal's number, as a shell reports a command ended by
    // it. Call at the start of main, before any other thread exists. SIGPIPE is
    // ignored, so that a write to a closed pipe fails like any other write and
    // the files are removed on the way out.
    static void RemoveOnSignals();
};
