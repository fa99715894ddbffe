#pragma once
// The program's error classes. Every error is an exception carrying a message
// text (UTF-8). The hierarchy is flat below Exception except for the math errors.

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : m_message(std::move(message)) {}
    const std::string& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Silent exception: the application object drops it without a message.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation abgebrochen") {}
};

class EMathError : public Exception {
public:
    using Exception::Exception;
};

class EOverflow : public EMathError {
public:
    EOverflow() : EMathError("Überlauf bei Fließkommaoperation") {}
};

class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError("Fließkommadivision durch Null") {}
};

class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError("Fehler bei Fließkommaoperation") {}
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Picture and file errors.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

class EReadError : public Exception {
public:
    EReadError() : Exception("Stream-Read-Fehler") {}
};

class EWriteError : public Exception {
public:
    EWriteError() : Exception("Stream-Write-Fehler") {}
};

class EWin32Error : public Exception {
public:
    using Exception::Exception;
};

class EJPEG : public Exception {
public:
    explicit EJPEG(int code) : Exception("JPEG-Fehler #" + std::to_string(code)), m_code(code) {}
    int Code() const noexcept { return m_code; }

private:
    int m_code;
};

class GIFException : public Exception {
public:
    using Exception::Exception;
};
