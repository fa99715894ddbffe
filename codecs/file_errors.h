#pragma once
// The file errors of the saves (SaveStream) and of the tools' own reads, with
// the system's reason behind them: the window shows the class's own German
// message as always; the command-line tools name the file and the reason
// (FileErrorReason).

#include "engine/exceptions.h"

#include <string>

// A file to be written that cannot be created: EFCreateError "Datei %s kann
// nicht erstellt werden", with the system's error number (errno) of the
// failed call.
class ESaveCreateError : public EFCreateError {
public:
    ESaveCreateError(const std::string& path, int code)
        : EFCreateError("Datei " + path + " kann nicht erstellt werden"), m_code(code)
    {
    }
    int Code() const noexcept { return m_code; }

private:
    int m_code;
};

// A write, sync or rename of a save that failed: EWriteError
// "Stream-Write-Fehler", with the system's error number.
class ESaveWriteError : public EWriteError {
public:
    explicit ESaveWriteError(int code) : m_code(code) {}
    int Code() const noexcept { return m_code; }

private:
    int m_code;
};

// A file to be read that cannot be opened or read: EFOpenError "Datei %s
// kann nicht geöffnet werden", with the system's error number.
class EFileReadError : public EFOpenError {
public:
    EFileReadError(const std::string& path, int code)
        : EFOpenError("Datei " + path + " kann nicht geöffnet werden"), m_code(code)
    {
    }
    int Code() const noexcept { return m_code; }

private:
    int m_code;
};

// The reason to print after a file's name: the system's text for the error
// number behind `error` ("No space left on device"), else its own message.
std::string FileErrorReason(const Exception& error);
