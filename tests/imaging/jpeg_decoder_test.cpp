// The decoder's numbered errors, each reached by a crafted input, and its behaviour on the
// edges of the format: the end-of-scan rule, dropped odd chroma rows, the ignored DHT, corrupt
// runs, reuse after a failure.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "imaging/frame_pipeline.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/jpeg_header.h"
#include "imaging/jpeg_tables.h"
#include "jpeg_test_frames.h"
#include "kernel/pool.h"

namespace {

using namespace vxcam;
using namespace vxcam::jpegtest;
using Bytes = std::vector<uint8_t>;

// Planes of exactly the decoded size (ASan sees any write past them).
struct Planes {
    Planes(uint32_t w, uint32_t h)
        : width(w), height(h), y(size_t{w} * h), u(size_t{(w + 1) / 2} * ((h + 1) / 2)),
          v(u.size()) {}
    PlaneBuffer view() {
        return {y.data(), u.data(), v.data(), static_cast<ptrdiff_t>(width),
                static_cast<ptrdiff_t>((width + 1) / 2), width, height};
    }
    uint32_t width, height;
    Bytes y, u, v;
};

// A valid 32 x 16 frame as the decoder is handed it: header, scan, two trailer bytes.
Bytes validInput(uint32_t w = 32, uint32_t h = 16, Bytes trailer = {0x12, 0x34}) {
    const QuantTables tables = QualityLevel(7);
    const Bytes scan = ExtractScan(EncodeJpeg(MakeScene(Scene::Photo, w, h, 5), tables));
    Bytes input(JpegHeader::kSize);
    JpegHeader::WriteHeader(input, tables.luma, tables.chroma, w, h);
    input.insert(input.end(), scan.begin(), scan.end());
    input.insert(input.end(), trailer.begin(), trailer.end());
    return input;
}

Bytes prefix(size_t length) {
    Bytes b = validInput();
    b.resize(length);
    return b;
}

JpegError decode(const Bytes& input, uint32_t w = 32, uint32_t h = 16) {
    Planes planes(w, h);
    JpegDecoder decoder;
    const bool ok = decoder.Decode(input, planes.view());
    EXPECT_EQ(ok, decoder.Error() == JpegError::None);
    return decoder.Error();
}

void insertAt(Bytes& b, size_t at, const Bytes& what) {
    b.insert(b.begin() + static_cast<ptrdiff_t>(at), what.begin(), what.end());
}

// Entropy-coded bits from the annex K luminance tables, for hand-made blocks.
class ScanWriter {
public:
    // Appends the code of `symbol` in `table` (canonical codes, T.81 annex C).
    void symbol(const jpeg::HuffmanSpec& table, uint8_t symbol) {
        uint32_t code = 0;
        int index = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int i = 0; i < table.counts[static_cast<size_t>(length - 1)]; ++i, ++index, ++code) {
                if (table.symbols[index] == symbol) {
                    bits(code, length);
                    return;
                }
            }
            code <<= 1;
        }
        ADD_FAILURE() << "no such symbol";
    }
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            current_ = static_cast<uint8_t>(current_ << 1 | ((value >> i) & 1));
            if (++filled_ == 8) {
                flush();
            }
        }
    }
    // Pads with 1-bits and stuffs FF bytes.
    Bytes finish() {
        while (filled_ != 0) {
            bits(1, 1);
        }
        return out_;
    }

private:
    void flush() {
        out_.push_back(current_);
        if (current_ == 0xFF) {
            out_.push_back(0x00);
        }
        current_ = 0;
        filled_ = 0;
    }
    Bytes out_;
    uint8_t current_ = 0;
    int filled_ = 0;
};

// A 16 x 8 frame (one MCU) whose first block is `firstBlock`, the others empty.
Bytes oneMcuFrame(const std::function<void(ScanWriter&)>& firstBlock) {
    ScanWriter w;
    firstBlock(w);
    for (int block = 1; block < 4; ++block) {
        const bool luma = block < 2;
        w.symbol(luma ? jpeg::kDcLuminance : jpeg::kDcChrominance, 0);
        w.symbol(luma ? jpeg::kAcLuminance : jpeg::kAcChrominance, 0x00);
    }
    const QuantTables tables = QualityLevel(7);
    Bytes input(JpegHeader::kSize);
    JpegHeader::WriteHeader(input, tables.luma, tables.chroma, 16, 8);
    const Bytes scan = w.finish();
    input.insert(input.end(), scan.begin(), scan.end());
    input.push_back(0x00);
    input.push_back(0x00);
    return input;
}

// Every numbered error has a case in the table below except three. -233 (no decoder memory)
// comes from the pipeline, see NoDecoderMemory. Two cannot happen through Decode at all:
// -221: the decoder allocates nothing while decoding (its buffers are members, made once with
//       the object), so there is no allocation count to exceed.
// -229: the width is checked first (-207); the widest frame accepted, 640, has 40 MCUs of 4
//       blocks per row, exactly the 160 allowed.
static_assert(4 * (((JpegDecoder::kMaxWidth + 7) / 8 + 1) / 2) == JpegDecoder::kMaxBlocksPerRow);

struct ErrorCase {
    const char* what;
    std::function<Bytes()> input;
    JpegError expected;
};

std::vector<ErrorCase> errorCases() {
    using E = JpegError;
    auto patched = [](std::function<void(Bytes&)> change) {
        return [change] {
            Bytes b = validInput();
            change(b);
            return b;
        };
    };
    return {
        {"valid frame", [] { return validInput(); }, E::None},
        {"DQT length 1", patched([](Bytes& b) { b[23] = 0, b[24] = 1; }), E::DqtLength},
        {"DQT table 4", patched([](Bytes& b) { b[25] = 0x04; }), E::DqtTableIndex},
        {"precision 12", patched([](Bytes& b) { b[6] = 12; }), E::Precision},
        {"height 0", patched([](Bytes& b) { b[7] = 0, b[8] = 0; }), E::Height},
        {"height above the planes", patched([](Bytes& b) { b[8] = 17; }), E::Height},
        {"width 0", patched([](Bytes& b) { b[9] = 0, b[10] = 0; }), E::Width},
        {"width above the planes", patched([](Bytes& b) { b[10] = 33; }), E::Width},
        {"4 components", patched([](Bytes& b) { b[11] = 4; }), E::ComponentCount},
        {"SOF length 18", patched([](Bytes& b) { b[5] = 18; }), E::SofLength},
        {"segment length 1", patched([](Bytes& b) { insertAt(b, 2, {0xFF, 0xE0, 0x00, 0x01}); }),
         E::SegmentLength},
        {"SOS length 13", patched([](Bytes& b) { b[578] = 13; }), E::SosLength},
        {"SOS count 0", patched([](Bytes& b) { b[579] = 0; }), E::SosLength},
        {"SOS id 9", patched([](Bytes& b) { b[582] = 9; }), E::SosComponent},
        {"SOF2 progressive", patched([](Bytes& b) { b[3] = 0xC2; }), E::Progressive},
        {"SOF9 arithmetic", patched([](Bytes& b) { b[3] = 0xC9; }), E::Progressive},
        {"DRI before SOF", patched([](Bytes& b) { insertAt(b, 2, {0xFF, 0xDD, 0, 4, 0, 16}); }),
         E::UnexpectedMarker},
        {"TEM before SOF", patched([](Bytes& b) { insertAt(b, 2, {0xFF, 0x01}); }),
         E::UnexpectedMarker},
        {"JPG before SOF", patched([](Bytes& b) { insertAt(b, 2, {0xFF, 0xC8, 0, 2}); }),
         E::UnexpectedMarker},
        {"DAC before SOF", patched([](Bytes& b) { insertAt(b, 2, {0xFF, 0xCC, 0, 4, 0, 0x10}); }),
         E::UnexpectedMarker},
        {"DAC before SOS", patched([](Bytes& b) { insertAt(b, 575, {0xFF, 0xCC, 0, 4, 0, 0x10}); }),
         E::UnexpectedMarker},
        {"TEM before SOS", patched([](Bytes& b) { insertAt(b, 575, {0xFF, 0x01}); }),
         E::UnexpectedMarker},
        {"second SOF before SOS",
         patched([](Bytes& b) { insertAt(b, 575, Bytes(b.begin() + 2, b.begin() + 21)); }),
         E::UnexpectedMarker},
        {"DRI before SOS", patched([](Bytes& b) { insertAt(b, 575, {0xFF, 0xDD, 0, 4, 0, 16}); }),
         E::UnexpectedMarker},
        {"RST before SOS", patched([](Bytes& b) { insertAt(b, 575, {0xFF, 0xD0}); }),
         E::UnexpectedMarker},
        {"EOI before SOS", patched([](Bytes& b) { insertAt(b, 575, {0xFF, 0xD9}); }),
         E::UnexpectedMarker},
        {"input ends before SOS", [] { return prefix(400); },
         E::UnexpectedMarker},
        {"SOI after 100 bytes", patched([](Bytes& b) { insertAt(b, 0, Bytes(100, 0x00)); }),
         E::None},
        {"no SOI within 512 bytes", patched([](Bytes& b) { insertAt(b, 0, Bytes(520, 0x00)); }),
         E::NoSoi},
        {"SOF3 lossless", patched([](Bytes& b) { b[3] = 0xC3; }), E::Unsupported},
        {"SOI during Open", patched([](Bytes& b) { insertAt(b, 2, {0xFF, 0xD8}); }),
         E::Unsupported},
        {"4:2:0 layout", patched([](Bytes& b) { b[13] = 0x22; }), E::Unsupported},
        {"chroma 2x1", patched([](Bytes& b) { b[16] = 0x21; }), E::Unsupported},
        {"DQT too short", patched([](Bytes& b) { b[24] = 2 + 65 + 10; }), E::DqtShort},
        {"DQT past the input", [] { return prefix(60); },
         E::DqtShort},
        {"chroma table missing", patched([](Bytes& b) { b[90] = 0x02; }), E::MissingTable},
        {"component table 5", patched([](Bytes& b) { b[20] = 5; }), E::MissingTable},
        {"invalid Huffman code",
         [] { return oneMcuFrame([](ScanWriter& w) { w.bits(0x1FF, 9); }); }, E::CorruptData},
        {"zero run of 16 from k = 49",
         [] {
             return oneMcuFrame([](ScanWriter& w) {
                 w.symbol(jpeg::kDcLuminance, 0);
                 for (int i = 0; i < 4; ++i) {
                     w.symbol(jpeg::kAcLuminance, 0xF0);
                 }
             });
         },
         E::CorruptData},
        {"run past coefficient 63",
         [] {
             return oneMcuFrame([](ScanWriter& w) {
                 w.symbol(jpeg::kDcLuminance, 0);
                 for (int i = 0; i < 3; ++i) {
                     w.symbol(jpeg::kAcLuminance, 0xF0);  // k = 49
                 }
                 w.symbol(jpeg::kAcLuminance, 0xF1);  // 15 zeros and a coefficient: k = 64
                 w.bits(1, 1);
             });
         },
         E::CorruptData},
        {"hand-made MCU decodes",
         [] {
             return oneMcuFrame([](ScanWriter& w) {
                 w.symbol(jpeg::kDcLuminance, 0);
                 for (int i = 0; i < 3; ++i) {
                     w.symbol(jpeg::kAcLuminance, 0xF0);
                 }
                 w.symbol(jpeg::kAcLuminance, 0xE1);  // 14 zeros and coefficient 63
                 w.bits(1, 1);
             });
         },
         E::None},
        {"scan cut short", patched([](Bytes& b) { b.erase(b.end() - 40, b.end() - 2); }),
         E::InputExhausted},
        {"three bytes after the scan", patched([](Bytes& b) { b.push_back(0x55); }),
         E::InputExhausted},
        {"one byte after the scan", patched([](Bytes& b) { b.pop_back(); }), E::InputExhausted},
        {"nothing after the header", [] { return prefix(589); },
         E::InputExhausted},
    };
}

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.what; }

class DecoderErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(DecoderErrors, CraftedInput) {
    EXPECT_EQ(decode(GetParam().input()), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Table, DecoderErrors, testing::ValuesIn(errorCases()),
                         [](const testing::TestParamInfo<ErrorCase>& param) {
                             std::string name = param.param.what;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// The table above together with the codes it cannot reach is the whole list of errors.
TEST(DecoderErrors, EveryCodeIsCovered) {
    std::set<JpegError> covered = {JpegError::NoMemory, JpegError::TooManyAllocations,
                                   JpegError::TooManyBlocks};
    for (const ErrorCase& c : errorCases()) {
        covered.insert(c.expected);
    }
#define VXCAM_JPEG_ERROR_VALUE(code, name, text) JpegError::name,
    const std::set<JpegError> all = {JpegError::None, VXCAM_JPEG_ERRORS(VXCAM_JPEG_ERROR_VALUE)};
#undef VXCAM_JPEG_ERROR_VALUE
    EXPECT_EQ(covered, all);
}

// -233: without its decoder memory the pipeline refuses every compressed frame.
TEST(DecoderErrors, NoDecoderMemory) {
    FrameStatistics statistics;
    kernel::injectPoolFailure(1);
    FramePipeline pipeline(statistics);
    kernel::injectPoolFailure(0);
    ASSERT_EQ(pipeline.Decoder(), nullptr);
    WorkFrame frame = MakeWorkFrame(ExtractScan(validInput()), QualityLevel(7), 32, 16);
    Bytes planes(FramePipeline::kPlaneBytes);
    QuantBankTables bank;
    bank.loaded = {true, true};
    ASSERT_TRUE(pipeline.SetGeometry(1296, 976, 0, 0, 32, 16, 32, 16, 0, 128, false));
    pipeline.SetFrame(frame.frameSize, frame.buffer, planes, {}, bank);
    pipeline.ProcessPicture(true);
    EXPECT_EQ(pipeline.LastDecodeError(), JpegError::NoMemory);
    EXPECT_EQ(pipeline.DecodeErrors(), 1U);
}

// The trailer's first two bytes may be anything, including what looks like a marker or a
// stuffed FF: the scan still ends exactly two bytes before the input.
TEST(DecoderEndOfScan, AnyTwoTrailerBytes) {
    for (Bytes trailer : {Bytes{0xFF, 0xD9}, Bytes{0xFF, 0x00}, Bytes{0x00, 0xFF},
                          Bytes{0xFF, 0xFF}, Bytes{0x0A, 0x00}}) {
        EXPECT_EQ(decode(validInput(32, 16, trailer)), JpegError::None)
            << int{trailer[0]} << " " << int{trailer[1]};
    }
}

// Frames the bridge could send at any height and width up to the limits pass; one more fails.
TEST(DecoderLimits, LargestFrameAndOneMore) {
    Bytes input = validInput(640, 480);
    EXPECT_EQ(decode(input, 640, 480), JpegError::None);
    Bytes taller = input;
    taller[8] = 0xE1;  // 481
    EXPECT_EQ(decode(taller, 640, 488), JpegError::Height);
    Bytes wider = input;
    wider[10] = 0x81;  // 641
    EXPECT_EQ(decode(wider, 656, 480), JpegError::Width);
}

// The DHT segment is never used: any content decodes the same picture.
TEST(DecoderTables, DhtContentDoesNotMatter) {
    const Bytes input = validInput();
    Bytes garbled = input;
    for (size_t i = 159; i < 575; ++i) {
        garbled[i] = static_cast<uint8_t>(i * 37);
    }
    Planes a(32, 16), b(32, 16);
    JpegDecoder decoder;
    ASSERT_TRUE(decoder.Decode(input, a.view()));
    ASSERT_TRUE(decoder.Decode(garbled, b.view()));
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.u, b.u);
    EXPECT_EQ(a.v, b.v);
}

// Cb rows alternating between two values give a U plane of the even-row value only.
TEST(DecoderOutput, OddChromaRowsAreDropped) {
    Picture422 picture = MakeScene(Scene::Gradient, 32, 16);
    std::fill(picture.y.begin(), picture.y.end(), 128);
    for (uint32_t row = 0; row < 16; ++row) {
        std::fill_n(picture.cb.begin() + row * 16, 16, row % 2 == 0 ? 60 : 200);
        std::fill_n(picture.cr.begin() + row * 16, 16, 128);
    }
    const QuantTables tables = QualityLevel(0);
    WorkFrame frame = MakeWorkFrame(ExtractScan(EncodeJpeg(picture, tables)), tables, 32, 16);
    Planes planes(32, 16);
    JpegDecoder decoder;
    ASSERT_TRUE(decoder.Decode(frame.DecoderInput(), planes.view()));
    for (uint8_t u : planes.u) {
        EXPECT_NEAR(u, 60, 8);
    }
}

// A corrupt frame leaves nothing behind: the next good frame decodes as if it were the first.
TEST(DecoderReuse, GoodFrameAfterCorruptOne) {
    const Bytes good = validInput();
    Bytes corrupt = good;
    for (size_t i = 600; i < corrupt.size() - 10; i += 3) {
        corrupt[i] = 0xFF;
    }
    Planes first(32, 16), again(32, 16);
    JpegDecoder decoder;
    ASSERT_TRUE(decoder.Decode(good, first.view()));
    EXPECT_FALSE(decoder.Decode(corrupt, again.view()));
    ASSERT_TRUE(decoder.Decode(good, again.view()));
    EXPECT_EQ(first.y, again.y);
    EXPECT_EQ(first.u, again.u);
}

// Random scans of every length: whatever the error, nothing is written outside the planes
// (which are exactly the frame's size, under ASan) and the call returns.
TEST(DecoderRobustness, RandomScansStayInsideThePlanes) {
    const Bytes header = prefix(589);
    uint32_t state = 12345;
    JpegDecoder decoder;
    Planes planes(32, 16);
    for (int round = 0; round < 2000; ++round) {
        Bytes input = header;
        const size_t length = state % 300;
        for (size_t i = 0; i < length; ++i) {
            state = state * 1103515245U + 12345U;
            input.push_back(static_cast<uint8_t>(state >> 16));
        }
        EXPECT_FALSE(decoder.Decode(input, planes.view()));
        EXPECT_NE(decoder.Error(), JpegError::None);
    }
}

}  // namespace
