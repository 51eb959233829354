// vxcap decode: a file of the bridge's kind becomes a BMP or I420; anything else exits 1 with
// the decoder's error code; bad usage exits 2.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jpeg_test_frames.h"
#include "vxcap/decode_command.h"

namespace {

using namespace vxcam::jpegtest;
using Bytes = std::vector<uint8_t>;

// Fixture giving each test its own scratch directory plus helpers to write and read files there
// and to call runDecode as if from the command line.
class DecodeCommand : public testing::Test {
protected:
    void SetUp() override {
        // The directory name joins gtest's random seed and the current test's name, so tests never
        // share files; TearDown removes the whole tree.
        dir_ = std::filesystem::temp_directory_path() /
               ("vxcap_decode_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const char* name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is returned and handed to the decoder.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    Bytes read(const std::string& path) {
        // The buffer is sized from file_size, so the whole file is read in one call.
        const auto size = std::filesystem::file_size(path);
        Bytes bytes(size);
        std::ifstream(path, std::ios::binary)
            .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
        return bytes;
    }
    // args is taken by value so the char pointers from data() stay valid for the whole runDecode
    // call; args[0] plays the program-name slot.
    int run(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        return runDecode(static_cast<int>(argv.size()), argv.data());
    }
    std::filesystem::path dir_;
};

TEST_F(DecodeCommand, WritesBmpAndI420) {
    const Bytes jpeg = EncodeJpeg(MakeScene(Scene::Gradient, 36, 20), QualityLevel(3));
    const std::string in = write("in.jpg", jpeg);
    const std::string bmp = (dir_ / "out.bmp").string();
    ASSERT_EQ(run({"decode", in, bmp}), 0);
    const Bytes b = read(bmp);
    // The BMP info header keeps width and height as little-endian values at offsets 18 and 22, so
    // their low bytes are 36 and 20. A row of 108 bytes is already a multiple of 4, so no padding
    // is added.
    ASSERT_EQ(b.size(), 54U + 20 * 108);  // rows of 36 * 3 = 108 bytes
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[18], 36);
    EXPECT_EQ(b[22], 20);
    const std::string yuv = (dir_ / "out.yuv").string();
    ASSERT_EQ(run({"decode", "--i420", in, yuv}), 0);
    // 36 x 20 = 720 luma bytes plus two chroma planes of 18 x 10 = 180 each, 1080 in all.
    EXPECT_EQ(read(yuv).size(), 36U * 20 + 2 * 18 * 10);
}

TEST_F(DecodeCommand, UnsupportedInputExitsOne) {
    Bytes jpeg = EncodeJpeg(MakeScene(Scene::Gradient, 16, 8), QualityLevel(3));
    // Make it wider than the decoder takes: SOF width 700.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 7] = 700 >> 8;
            jpeg[i + 8] = 700 & 0xFF;
            break;
        }
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"decode", write("wide.jpg", jpeg), (dir_ / "x.bmp").string()}), 1);
    // The message must carry the decoder's own error code, not just the exit status.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error -207"), std::string::npos);
    testing::internal::CaptureStderr();
    // A missing input also exits 1; its stderr is captured only to keep the test output quiet.
    EXPECT_EQ(run({"decode", (dir_ / "missing.jpg").string(), (dir_ / "x.bmp").string()}), 1);
    testing::internal::GetCapturedStderr();
}

TEST_F(DecodeCommand, BadUsageExitsTwo) {
    testing::internal::CaptureStderr();
    // No paths, a single path, and an unknown option are all usage errors.
    EXPECT_EQ(run({"decode"}), 2);
    EXPECT_EQ(run({"decode", "a"}), 2);
    EXPECT_EQ(run({"decode", "--bgr", "a", "b"}), 2);
    testing::internal::GetCapturedStderr();
}

// A snapshot file: the 24-byte header, then the frame as delivered.
Bytes snapshot(uint8_t format, uint32_t width, int32_t height, uint32_t size, const Bytes& frame) {
    // Header fields are little-endian; height is stored as the bit pattern of a signed value, and
    // offsets 16 and 20 always hold 640 and 480.
    Bytes file(24, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    file[0] = 24;
    file[2] = format;
    put32(4, width);
    put32(8, uint32_t(height));
    put32(12, size);
    put32(16, 640);
    put32(20, 480);
    for (uint8_t byte : frame) {
        file.push_back(byte);
    }
    return file;
}

TEST_F(DecodeCommand, ConvertsSnapshotFiles) {
    // RGB24: 2 x 2, rows padded to 8 bytes, bottom-up as delivered: copied behind a BMP header.
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    const std::string rgbIn = write("rgb.raw", snapshot(0, 2, 2, 16, rgb));
    const std::string rgbOut = (dir_ / "rgb.bmp").string();
    ASSERT_EQ(run({"decode", rgbIn, rgbOut}), 0);
    const Bytes bmp = read(rgbOut);
    ASSERT_EQ(bmp.size(), 54u + 16);
    // The frame bytes land right after the 54-byte header, unchanged.
    EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.end()), rgb);
    // Asking for I420 output from an RGB snapshot counts as bad usage, not as a bad file.
    EXPECT_EQ(run({"decode", "--i420", rgbIn, rgbOut}), 2);

    // I420: 4 x 2 planes come out unchanged with --i420, and as a 4 x 2 BMP otherwise.
    Bytes planes(4 * 2 * 3 / 2, 0x80);
    // Luma ramps from 16 to 226 across the 8 pixels; the two 2 x 1 chroma planes stay at 0x80.
    for (int i = 0; i < 8; ++i) planes[size_t(i)] = uint8_t(16 + 30 * i);
    const std::string yuvIn = write("yuv.raw", snapshot(1, 4, 2, 12, planes));
    const std::string rawOut = (dir_ / "yuv.i420").string();
    ASSERT_EQ(run({"decode", "--i420", yuvIn, rawOut}), 0);
    EXPECT_EQ(read(rawOut), planes);
    const std::string yuvBmp = (dir_ / "yuv.bmp").string();
    ASSERT_EQ(run({"decode", yuvIn, yuvBmp}), 0);
    // A 4-pixel row is 12 bytes, already a multiple of 4, so two rows make 24 bytes.
    EXPECT_EQ(read(yuvBmp).size(), 54u + 2 * 12);
}

TEST_F(DecodeCommand, RefusesSnapshotsWhoseSizesDisagree) {
    const Bytes frame(16, 0);
    const std::string out = (dir_ / "x.bmp").string();
    struct Case {
        const char* what;
        Bytes file;
    };
    // Each file breaks one rule: a size field of 15 under the 16 needed, 15 frame bytes against
    // 16, a width of 4000, an odd I420 width, and a zero height.
    for (const Case& c : {Case{"size field too small", snapshot(0, 2, 2, 15, frame)},
                          Case{"file shorter than the frame", snapshot(0, 2, 2, 16, Bytes(15, 0))},
                          Case{"width too large", snapshot(0, 4000, 2, 16, frame)},
                          Case{"odd I420 width", snapshot(1, 3, 2, 9, Bytes(9, 0))},
                          Case{"zero height", snapshot(0, 2, 0, 0, Bytes(4, 0))}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run({"decode", write("bad.raw", c.file), out}), 1);
    }
}

// A refused file is refused for its first real reason: the kind of JPEG before its tables, a
// snapshot's own fault rather than a missing start-of-image marker.
TEST_F(DecodeCommand, NamesTheFirstRealReasonAFileIsRefused) {
    Bytes progressive = EncodeJpeg(MakeScene(Scene::Gradient, 16, 8), QualityLevel(3));
    bool sof = false, dht = false;
    // Turns SOF0 into SOF2 and flips one bit of the second Huffman code count (after the marker,
    // length and class byte), so the file is wrong in two places.
    for (size_t i = 2; i + 5 < progressive.size(); ++i) {
        if (!sof && progressive[i] == 0xFF && progressive[i + 1] == 0xC0) {
            progressive[i + 1] = 0xC2;  // progressive, with tables of its own
            sof = true;
        } else if (!dht && progressive[i] == 0xFF && progressive[i + 1] == 0xC4) {
            progressive[i + 6] ^= 1;  // a code count the standard table does not have
            dht = true;
        }
    }
    // Guards against an encoder that emits neither marker, in which case nothing would be tested.
    ASSERT_TRUE(sof && dht);
    struct Case {
        const char* what;
        Bytes file;
        const char* says;
    };
    const Case cases[] = {
        {"progressive JPEG", progressive, "a progressive JPEG (SOF2); only baseline"},
        {"snapshot cut inside its header", Bytes{24, 0, 0, 0, 2, 0, 0}, "shorter than its 24-byte"},
        {"snapshot with an unknown format", snapshot(7, 2, 2, 16, Bytes(16, 0)),
         "pixel format 7"},
        {"snapshot cut inside its frame", snapshot(0, 2, 2, 16, Bytes(10, 0)),
         "does not match its header (16) or the file (10"},
        {"neither", Bytes{'G', 'I', 'F', '8', '9', 'a'}, "neither a JPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run({"decode", write("in.bin", c.file), (dir_ / "x.bmp").string()}), 1);
        const std::string said = testing::internal::GetCapturedStderr();
        // On failure the whole captured message is printed to show what was said instead.
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

}  // namespace
