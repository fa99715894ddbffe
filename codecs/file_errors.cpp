#include "codecs/file_errors.h"

#include <cstring>

std::string FileErrorReason(const Exception& error)
{
    int code = 0;
    if (const auto* create = dynamic_cast<const ESaveCreateError*>(&error))
        code = create->Code();
    else if (const auto* write = dynamic_cast<const ESaveWriteError*>(&error))
        code = write->Code();
    else if (const auto* read = dynamic_cast<const EFileReadError*>(&error))
        code = read->Code();
    if (code == 0)
        return error.Message();
    // strerror is not thread-safe; strerror_r (GNU form) writes into the buffer or returns a static text.
    char buffer[256];
    return ::strerror_r(code, buffer, sizeof buffer);
}
