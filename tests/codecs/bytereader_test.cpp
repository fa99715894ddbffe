// The byte reader in its two forms: the checked form reads 0 past the end,
// the throwing form raises its format's error there; and the cursor.

#include "codecs/bytereader.h"

#include "engine/exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The last two bytes have their top bit set, so signed reads that end on them come out negative:
// FE FF is -2.
const std::vector<std::uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF};

// Handed to a reader as its error action; since it does not return, a read past the end cannot
// fall through to the value 0.
[[noreturn]] void ThrowGifError()
{
    throw GIFException("Premature end of data");
}

} // namespace

TEST(ByteReader, ReadsLittleEndianValuesAtOffsets)
{
    const ByteReader in(kBytes);
    EXPECT_EQ(in.u8(5), 0xFF);
    EXPECT_EQ(in.u16(0), 0x0201);
    EXPECT_EQ(in.i16(4), -2);
    EXPECT_EQ(in.u32(1), 0xFE040302u);
    EXPECT_EQ(in.i32(2), static_cast<std::int32_t>(0xFFFE0403u));
    EXPECT_EQ(in.u32BigEndian(0), 0x01020304u);
    EXPECT_EQ(in.sub(2, 3).size(), 3u);
    EXPECT_EQ(in.rest(4).size(), 2u);
}

TEST(ByteReader, CheckedFormReadsZeroBeyondTheEnd)
{
    const ByteReader in(kBytes);
    // With this offset or count a plain offset + count comparison would wrap to a small number and
    // pass.
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    EXPECT_FALSE(in.has(5, 2));
    EXPECT_FALSE(in.has(huge, 1));
    EXPECT_FALSE(in.has(1, huge)); // offset + count would wrap
    // Zero bytes fit exactly at the end.
    EXPECT_TRUE(in.has(6, 0));
    EXPECT_FALSE(in.require(3, 4));
    EXPECT_EQ(in.u8(6), 0);
    // One byte is still there, but a value that fits only in part reads as 0 and not as 0x00FF.
    EXPECT_EQ(in.u16(5), 0);
    EXPECT_EQ(in.u32(3), 0u);
    EXPECT_EQ(in.u32BigEndian(huge), 0u);
    // Three bytes are asked for and two remain: the result is empty, not shortened.
    EXPECT_TRUE(in.sub(4, 3).empty());
    EXPECT_TRUE(in.rest(7).empty());
}

TEST(ByteReader, ThrowingFormRaisesItsFormatsError)
{
    const ByteReader stream(kBytes, ThrowStreamReadError);
    EXPECT_EQ(stream.u32(2), 0xFFFE0403u);
    EXPECT_TRUE(stream.require(0, 6));
    EXPECT_THROW(stream.require(0, 7), EReadError);
    EXPECT_THROW(stream.u16(5), EReadError);
    EXPECT_THROW(stream.sub(1, 6), EReadError);
    EXPECT_TRUE(stream.rest(9).empty()); // never an error

    ByteReader gif(kBytes, ThrowGifError);
    gif.seek(5);
    try {
        gif.nextU16();
        FAIL() << "read past the end";
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Premature end of data");
    }
    // The cursor moves only after a successful read, so the exception leaves it at 5.
    EXPECT_EQ(gif.position(), 5u);
}

TEST(ByteReader, CursorWalksFrontToBack)
{
    ByteReader in(kBytes);
    EXPECT_EQ(in.nextU8(), 0x01);
    EXPECT_EQ(in.nextU16(), 0x0302);
    EXPECT_EQ(in.nextBytes(2).size(), 2u);
    EXPECT_EQ(in.position(), 5u);
    // A read that does not fit leaves the cursor where it was.
    EXPECT_TRUE(in.nextBytes(2).empty());
    EXPECT_EQ(in.nextU16(), 0);
    EXPECT_EQ(in.position(), 5u);
    EXPECT_EQ(in.nextU8(), 0xFF);
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(in.nextU8(), 0);
    // Seeking past the end stops at the end, here 6.
    in.seek(100);
    EXPECT_EQ(in.position(), kBytes.size());
}
