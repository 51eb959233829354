// The 56-byte statistics trailer: byte patterns and the fields they give, worked out by hand
// from the trailer's bit layout.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "imaging/frame_statistics.h"

namespace {

using vxcam::FrameStatistics;

// Position of each field among the record's 41 words.
enum Field : size_t {
    // The enumerators follow the order of the 41 uint32_t words at the start of FrameStatistics,
    // so an enumerator doubles as the index into the array that words() returns.
    kNoCompression = 0, kBank, kOverflow, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kQualityStep,
    kF11, kF12, kF13, kF14, kF15, kF16, kF17, kF18, kF19,
    kAe0, kAe1, kAe2, kAe3, kAe4, kAe5, kAe6, kAe7, kAe8,
    kF29, kF30, kF31, kF32, kF33, kF34,
    kWhiteR, kWhiteG, kWhiteB, kPictureR, kPictureG, kPictureB,
    kFieldCount,
};
// Keeps Words at 41 entries, so words() copies exactly 164 bytes and each enumerator lands on its
// own word.
static_assert(kFieldCount == 41);

using Words = std::array<uint32_t, kFieldCount>;

// Copies the leading words of the struct into an array, so a whole parse result is checked with
// one EXPECT_EQ and a mismatch prints every field by position. This only works while those words
// are packed without padding, in enum order.
Words words(const FrameStatistics& s) {
    Words w{};
    std::memcpy(w.data(), &s, sizeof w);
    return w;
}

// One trailer pattern: a few bytes set, and every field they should make nonzero.
struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint8_t>> bytes;     // trailer index, value; others 0
    std::vector<std::pair<Field, uint32_t>> expected;  // fields not listed are 0
};

// Values follow from the bit positions. For window 0, byte 15 gives bits 10 and up, byte 16 gives
// bits 2 to 9, and the low two bits of byte 33 give bits 0 and 1: 0x12 << 10 + 0x34 << 2 + 3 =
// 18432 + 208 + 3 = 18643. Cases with no expected fields check that unused bits stay ignored.
const Case kCases[] = {
    {"raw luminance", {{0, 0x01}}, {{kNoCompression, 1}}},
    {"bank", {{0, 0x02}}, {{kBank, 1}}},
    {"byte 0 bit 2 has no field", {{0, 0x04}}, {}},
    {"overflow", {{0, 0x08}}, {{kOverflow, 1}}},
    {"f3", {{0, 0x10}}, {{kF3, 1}}},
    {"f4", {{0, 0x20}}, {{kF4, 1}}},
    {"f5 high bit", {{0, 0x80}}, {{kF5, 2}}},
    {"f5 both bits", {{0, 0xC0}}, {{kF5, 3}}},
    {"f6", {{1, 0x03}}, {{kF6, 3}}},
    {"f7", {{1, 0x04}}, {{kF7, 1}}},
    {"f8", {{1, 0x08}}, {{kF8, 1}}},
    {"f9", {{1, 0x10}}, {{kF9, 1}}},
    {"quality step 5", {{1, 0xA0}}, {{kQualityStep, 5}}},
    {"quality step 7", {{1, 0xE0}}, {{kQualityStep, 7}}},
    {"f11 is little-endian", {{2, 0x34}, {3, 0x12}}, {{kF11, 0x1234}}},
    {"f12, f13", {{4, 0xAB}, {5, 0xCD}}, {{kF12, 0xAB}, {kF13, 0xCD}}},
    {"f14 all 13 bits", {{6, 0xFF}, {12, 0x1F}}, {{kF14, 8191}}},
    {"f15 high and low part", {{7, 0x01}, {13, 0x01}}, {{kF15, 33}}},
    {"f16 top bit, f19 low bits", {{8, 0x80}, {14, 0xE0}}, {{kF16, 4096}, {kF19, 7}}},
    {"f17 all 11 bits", {{9, 0xFF}, {12, 0xE0}}, {{kF17, 2047}}},
    {"f18 high and low part", {{10, 0x01}, {13, 0x20}}, {{kF18, 9}}},
    {"window 0 with its low bits", {{15, 0x12}, {16, 0x34}, {33, 0x03}}, {{kAe0, 18643}}},
    {"low bits of windows 0..3", {{33, 0xE4}}, {{kAe1, 1}, {kAe2, 2}, {kAe3, 3}}},
    {"low bits of windows 4..7", {{34, 0x1B}}, {{kAe4, 3}, {kAe5, 2}, {kAe6, 1}}},
    {"centre window high byte", {{23, 0x01}}, {{kAe4, 1024}}},
    {"window 8 at its largest", {{31, 0xFF}, {32, 0xFF}, {55, 0xC0}}, {{kAe8, 262143}}},
    {"f29", {{35, 0xAB}, {40, 0x0C}}, {{kF29, 0xABC}}},
    {"f30", {{36, 0x12}, {40, 0x30}}, {{kF30, 0x123}}},
    {"f31", {{37, 0x01}, {41, 0x0F}}, {{kF31, 0x1F}}},
    {"f32", {{38, 0x80}, {41, 0xF0}}, {{kF32, 0x80F}}},
    {"f33 all 12 bits", {{39, 0xFF}, {42, 0x0F}}, {{kF33, 4095}}},
    {"f34", {{42, 0x70}}, {{kF34, 7}}},
    {"byte 42 bit 7 has no field", {{42, 0x80}}, {}},
    {"white red", {{43, 0x80}, {44, 0x01}, {55, 0x01}}, {{kWhiteR, 65539}}},
    {"white green without low bit", {{46, 0x01}}, {{kWhiteG, 2}}},
    {"white blue at its largest", {{47, 0xFF}, {48, 0xFF}, {55, 0x04}}, {{kWhiteB, 131071}}},
    {"picture red", {{49, 0x01}}, {{kPictureR, 512}}},
    {"picture green", {{51, 0x12}, {52, 0x34}, {55, 0x10}}, {{kPictureG, 9321}}},
    {"picture blue at its largest", {{53, 0xFF}, {54, 0xFF}, {55, 0x20}}, {{kPictureB, 131071}}},
    {"byte 55 low bits of the six colour sums",
     {{55, 0x3F}},
     {{kWhiteR, 1}, {kWhiteG, 1}, {kWhiteB, 1}, {kPictureR, 1}, {kPictureG, 1}, {kPictureB, 1}}},
};

TEST(FrameStatistics, TrailerBytesGiveTheirFields) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The buffer is sized exactly to the trailer, so a read past it reaches memory outside the
        // allocation.
        std::vector<uint8_t> trailer(FrameStatistics::kTrailerSize, 0);  // exactly 56 on the heap
        for (const auto& [index, value] : c.bytes) {
            trailer[index] = value;
        }
        Words expected{};
        for (const auto& [field, value] : c.expected) {
            expected[field] = value;
        }
        FrameStatistics s;
        // A parse that skipped any field would leave this 99 in place and fail the comparison;
        // only the window-0 case expects that word to be nonzero.
        s.aeSum[0] = 99;  // every field is refilled
        // ASSERT stops the whole test at the first rejected trailer, and SCOPED_TRACE names the
        // case.
        ASSERT_TRUE(s.Parse(trailer));
        EXPECT_EQ(words(s), expected);
    }
}

// With every bit set, each field shows its width: 1-bit flags give 1, 13 bits give 8191, 11 bits
// give 2047, 18 bits give 262143, 12 bits give 4095 and 17 bits give 131071.
TEST(FrameStatistics, AllOnesGiveEveryFieldItsLargestValue) {
    const std::vector<uint8_t> trailer(FrameStatistics::kTrailerSize, 0xFF);
    Words expected{};
    const std::pair<Field, uint32_t> largest[] = {
        {kNoCompression, 1}, {kBank, 1},   {kOverflow, 1}, {kF3, 1},  {kF4, 1},
        {kF5, 3},            {kF6, 3},     {kF7, 1},       {kF8, 1},  {kF9, 1},
        {kQualityStep, 7},   {kF11, 65535}, {kF12, 255},   {kF13, 255}, {kF34, 7},
    };
    for (const auto& [field, value] : largest) {
        expected[field] = value;
    }
    // Consecutive fields of the same width, filled from first to last inclusive; this relies on
    // the enum order.
    const struct {
        Field first, last;
        uint32_t value;
    } runs[] = {
        {kF14, kF16, 8191}, {kF17, kF19, 2047}, {kAe0, kAe8, 262143},
        {kF29, kF33, 4095}, {kWhiteR, kPictureB, 131071},
    };
    for (const auto& run : runs) {
        for (size_t i = run.first; i <= run.last; ++i) {
            expected[i] = run.value;
        }
    }

    FrameStatistics s;
    ASSERT_TRUE(s.Parse(trailer));
    EXPECT_EQ(words(s), expected);
}

// Any length other than kTrailerSize must return false and leave the previous result untouched.
// The lengths tried are empty, one byte, one byte short, one byte over, and twice the trailer.
TEST(FrameStatistics, OnlyAWholeTrailerIsParsed) {
    const std::vector<uint8_t> first(FrameStatistics::kTrailerSize, 0x5A);
    FrameStatistics s;
    ASSERT_TRUE(s.Parse(first));
    // The snapshot comes from a successful 0x5A parse. A failed call that wrote even part of its
    // 0xFF input would then compare unequal.
    const FrameStatistics before = s;
    for (const size_t length : {size_t{0}, size_t{1}, size_t{55}, size_t{57}, size_t{112}}) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> other(length, 0xFF);
        EXPECT_FALSE(s.Parse(other));
        EXPECT_EQ(s, before);
    }
}

}  // namespace
