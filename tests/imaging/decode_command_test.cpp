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

class DecodeCommand : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vxcap_decode_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const char* name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    Bytes read(const std::string& path) {
        const auto size = std::filesystem::file_size(path);
        Bytes bytes(size);
        std::ifstream(path, std::ios::binary)
            .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
        return bytes;
    }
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
    ASSERT_EQ(b.size(), 54U + 20 * 108);  // rows of 36 * 3 = 108 bytes
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[18], 36);
    EXPECT_EQ(b[22], 20);
    const std::string yuv = (dir_ / "out.yuv").string();
    ASSERT_EQ(run({"decode", "--i420", in, yuv}), 0);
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
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error -207"), std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"decode", (dir_ / "missing.jpg").string(), (dir_ / "x.bmp").string()}), 1);
    testing::internal::GetCapturedStderr();
}

TEST_F(DecodeCommand, BadUsageExitsTwo) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"decode"}), 2);
    EXPECT_EQ(run({"decode", "a"}), 2);
    EXPECT_EQ(run({"decode", "--bgr", "a", "b"}), 2);
    testing::internal::GetCapturedStderr();
}

}  // namespace
