#include "codecs/bytereader.h"

#include "engine/exceptions.h"

#include <cstdlib>

void ByteReader::raise() const
{
    m_error();
    std::abort(); // an error function that returns is a programming fault
}

void ThrowStreamReadError()
{
    throw EReadError();
}
