// Picture effects through the driver: the camera's "Effect" setting and frame file, set by
// property requests, change the delivered pictures of a simulated camera.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/camera_settings.h"
#include "core/property_sets.h"
#include "effects/stored_frames.h"
#include "kernel/kernel_file.h"
#include "registry/system_registry.h"
#include "sim/picture_stream.h"
#include "stream_session.h"

namespace vxcam::test {
namespace {

using Picture = std::vector<uint8_t>;

class Effects : public ::testing::TestWithParam<uint16_t> {
protected:
    static constexpr int32_t kWidth = 320, kHeight = 240;

    void SetUp() override {
        registry::systemRegistry().clear();
        drives_ = std::filesystem::temp_directory_path() /
                  ("vxcam-effects-e2e-" + std::to_string(::getpid()));
        std::filesystem::create_directories(drives_ / "C");
        ::setenv(kernel::kDosDevicesVariable, drives_.c_str(), 1);
        session_ = std::make_unique<StreamSession>(host::RigOptions::product(0x1B3F, 0x2D3E, 6));
        sim::PictureStream& stream = session_->rig().camera().pictureStream();
        stream.setScene(sim::Scene::Gradient);
        stream.setReplay(true);  // one picture, resent: every read decodes the same frame
        ASSERT_TRUE(session_->bringUp());
        sc::Request& info = adapter().newStreamInfo();
        ASSERT_EQ(adapter().call(info), STATUS_SUCCESS);
        ASSERT_EQ(session_->open(kWidth, kHeight, GetParam()), STATUS_SUCCESS);
        ASSERT_EQ(session_->setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    }
    void TearDown() override {
        EXPECT_EQ(session_->setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(session_->finish(), STATUS_SUCCESS);
        EXPECT_TRUE(adapter().faults().empty());
        session_.reset();
        ::unsetenv(kernel::kDosDevicesVariable);
        std::filesystem::remove_all(drives_);
        registry::systemRegistry().clear();
    }

    sc::Adapter& adapter() { return session_->adapter(); }
    bool i420() const { return GetParam() == 12; }

    NTSTATUS setSetting(uint32_t id, uint32_t value) {
        sc::Request& r = adapter().newProperty(sc::SRB_SET_DEVICE_PROPERTY, PROPSETID_CAMERA_SETTINGS,
                                               id, ks::KSPROPERTY_TYPE_SET, kValuePropertySize,
                                               kValuePropertySize);
        std::memcpy(r.propertyData() + 24, &value, sizeof value);
        return adapter().call(r);
    }
    uint32_t setting(uint32_t id) {
        sc::Request& r = adapter().newProperty(sc::SRB_GET_DEVICE_PROPERTY, PROPSETID_CAMERA_SETTINGS,
                                               id, ks::KSPROPERTY_TYPE_GET, kValuePropertySize,
                                               kValuePropertySize);
        EXPECT_EQ(adapter().call(r), STATUS_SUCCESS);
        uint32_t value = 0;
        std::memcpy(&value, r.propertyData() + 24, sizeof value);
        return value;
    }
    NTSTATUS setFrameFile(const std::string& name) {
        sc::Request& r = adapter().newProperty(
            sc::SRB_SET_DEVICE_PROPERTY, PROPSETID_CAMERA_SETTINGS, setting_property::kFrameFileName,
            ks::KSPROPERTY_TYPE_SET, kFrameFileNamePropertySize, kFrameFileNamePropertySize);
        std::memcpy(r.propertyData() + 24, name.c_str(), name.size() + 1);
        return adapter().call(r);
    }

    // The next delivered picture (reads that come back empty while the camera settles are
    // sent again).
    Picture picture() {
        for (int i = 0; i < 200; ++i) {
            sc::Request& read = session_->read();
            EXPECT_EQ(read.status(), STATUS_SUCCESS);
            if (read.header(0)->DataUsed == session_->imageSize()) {
                return Picture(read.data(0), read.data(0) + session_->imageSize());
            }
        }
        ADD_FAILURE() << "no picture";
        return {};
    }
    // A picture once two reads in a row delivered the same one.
    Picture steadyPicture() {
        Picture last = picture();
        for (int i = 0; i < 50; ++i) {
            Picture now = picture();
            if (now == last) {
                return now;
            }
            last = std::move(now);
        }
        ADD_FAILURE() << "the pictures never settled";
        return last;
    }

    void writeFile(const char* name, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories(drives_ / "C" / "frames");
        std::ofstream(drives_ / "C" / "frames" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::filesystem::path drives_;
    std::unique_ptr<StreamSession> session_;
};

double meanAbsDifference(const Picture& a, const Picture& b, size_t begin, size_t end) {
    double sum = 0;
    for (size_t i = begin; i < end; ++i) {
        sum += std::abs(int(a[i]) - int(b[i]));
    }
    return sum / double(end - begin);
}

// A 24-bit bitmap of w x h pixels whose left half is pure blue (the picture shows through)
// and right half red.
std::vector<uint8_t> halfRedFrame(int32_t w, int32_t h) {
    const uint32_t stride = (uint32_t(w) * 3 + 3) & ~3u;
    std::vector<uint8_t> file(54 + size_t(stride) * h, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    file[26] = 1;
    file[28] = 24;
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            uint8_t* p = &file[54 + size_t(r) * stride + size_t(c) * 3];
            p[0] = c < w / 2 ? 255 : 0;
            p[2] = c < w / 2 ? 0 : 255;
        }
    }
    return file;
}

INSTANTIATE_TEST_SUITE_P(Formats, Effects, ::testing::Values(uint16_t(24), uint16_t(12)),
                         [](const ::testing::TestParamInfo<uint16_t>& param) {
                             return std::string(param.param == 24 ? "RGB24" : "I420");
                         });

// The negative of the unaffected picture, within what the I420 round trip changes.
TEST_P(Effects, NegativeInvertsTheDeliveredPicture) {
    ASSERT_EQ(setting(kEffect), 0u);
    const Picture plain = steadyPicture();
    ASSERT_EQ(setSetting(kEffect, 5), STATUS_SUCCESS);
    const Picture negative = picture();
    Picture expected = plain;
    for (uint8_t& b : expected) {
        b = uint8_t(255 - b);
    }
    if (!i420()) {
        EXPECT_EQ(negative, expected);
    } else {
        const size_t luma = size_t(kWidth) * kHeight;
        EXPECT_LT(meanAbsDifference(negative, expected, 0, luma), 1.0) << "luma";
        // Chroma c becomes about 256 - c; compared as 255 - c it is off by one.
        EXPECT_LT(meanAbsDifference(negative, expected, luma, negative.size()), 2.5) << "chroma";
    }
    // Back to 0: the picture as it was.
    ASSERT_EQ(setSetting(kEffect, 0), STATUS_SUCCESS);
    EXPECT_EQ(picture(), plain);
}

// The television frame covers the picture with its artwork outside the screen and turns the
// screen into scan lines.
TEST_P(Effects, StoredFrameShowsItsArtworkOutsideTheKeyArea) {
    const Picture plain = steadyPicture();
    ASSERT_EQ(setSetting(kEffect, 20), STATUS_SUCCESS);
    const Picture framed = picture();

    std::vector<uint8_t> art(effects::kStoredFrameBytes);
    uLongf size = effects::kStoredFrameBytes;
    const effects::StoredFrame& stored = effects::kStoredFrames[3];
    ASSERT_EQ(uncompress(art.data(), &size, stored.data, stored.compressedSize), Z_OK);
    // What the 24-bit picture should be: at 320 x 240 each picture pixel takes the frame
    // pixel at twice its row and column.
    Picture expected(size_t(kWidth) * kHeight * 3);
    std::vector<uint8_t> keyed(size_t(kWidth) * kHeight, 0);  // I420: the screen is not compared
    for (int32_t r = 0; r < kHeight; ++r) {
        for (int32_t c = 0; c < kWidth; ++c) {
            const uint8_t* f = &art[(size_t(2 * r) * 640 + 2 * c) * 3];
            const size_t i = (size_t(r) * kWidth + c) * 3;
            uint8_t* e = &expected[i];
            if (f[0] == 255 && f[1] == 0 && f[2] == 0) {
                if (i420()) {
                    std::memset(e, 0, 3);
                    keyed[size_t(r) * kWidth + c] = 1;
                    continue;
                }
                const uint8_t* p = &plain[i];
                const int32_t y = (76 * p[1] + 38 * p[2] + 14 * p[0]) >> 7;
                e[0] = e[1] = e[2] = uint8_t(y);
                e[r % 3] = uint8_t(std::min(2 * y, 255));
            } else {
                std::memcpy(e, f, 3);
            }
        }
    }
    if (!i420()) {
        EXPECT_EQ(framed, expected);
        return;
    }
    // I420: the artwork's luma (24-bit row r is I420 row H - 1 - r).
    double sum = 0;
    size_t count = 0;
    for (int32_t r = 0; r < kHeight; ++r) {
        for (int32_t c = 0; c < kWidth; ++c) {
            if (keyed[size_t(r) * kWidth + c] != 0) {
                continue;
            }
            const uint8_t* e = &expected[(size_t(r) * kWidth + c) * 3];
            const int32_t y = (29 * e[0] + 150 * e[1] + 77 * e[2]) >> 8;
            sum += std::abs(y - int(framed[size_t(kHeight - 1 - r) * kWidth + c]));
            ++count;
        }
    }
    ASSERT_GT(count, 0u);
    EXPECT_LT(sum / double(count), 2.0) << "luma against the frame's artwork";
}

// The frame file named through its property is loaded at once and drawn with the camera's
// key; a file that is not a usable frame answers unsuccessful, still selects the effect and
// draws nothing; a capture start with such a file switches the effect off.
TEST_P(Effects, FrameFileByPropertyAndAtCaptureStart) {
    const Picture plain = steadyPicture();
    writeFile("half.bmp", halfRedFrame(64, 48));
    writeFile("bad.bmp", {'B', 'M', 1, 2, 3});

    ASSERT_EQ(setFrameFile("C:\\frames\\half.bmp"), STATUS_SUCCESS);
    EXPECT_EQ(setting(kEffect), 254u);
    const Picture framed = picture();
    if (!i420()) {
        for (int32_t r = 0; r < kHeight; r += 7) {
            for (int32_t c = 0; c < kWidth; c += 5) {
                const size_t i = (size_t(r) * kWidth + c) * 3;
                const uint8_t red[3] = {0, 0, 255};
                ASSERT_EQ(std::memcmp(&framed[i], c < kWidth / 2 ? &plain[i] : red, 3), 0)
                    << r << "," << c;
            }
        }
    } else {
        // Red's luma on the right half, the picture's own on the left.
        const uint8_t redLuma = uint8_t((77 * 255) >> 8);
        for (int32_t r = 0; r < kHeight; r += 7) {
            const uint8_t* row = &framed[size_t(r) * kWidth];
            EXPECT_NEAR(row[kWidth - 10], redLuma, 1) << r;
            EXPECT_NEAR(row[10], plain[size_t(r) * kWidth + 10], 2) << r;
        }
    }

    EXPECT_EQ(setFrameFile("C:\\frames\\bad.bmp"), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(setting(kEffect), 254u);
    const Picture unframed = picture();
    if (!i420()) {
        EXPECT_EQ(unframed, plain);
    }

    // A start with "Effect" 254 and a file that does not load: the overlay goes off.
    ASSERT_EQ(session_->setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(session_->setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(setting(kEffect), 0u);
    // And one with a good file: it is loaded again and stays on.
    ASSERT_EQ(setFrameFile("C:\\frames\\half.bmp"), STATUS_SUCCESS);
    ASSERT_EQ(session_->setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(session_->setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(setting(kEffect), 254u);
}

// Two cameras streaming at once share the effect module. One shows its picture as a sphere
// (black outside the disc), the other as a mosaic (uniform 16 x 16 blocks at 640 x 480); both
// effects build their picture in the module's one output buffer, so without the driver-wide
// overlay mutex a picture of one camera would come out with the other's effect in it.
TEST(EffectsTwoCameras, StreamingAtOnceEachKeepsItsOwnEffect) {
    constexpr int32_t w = 640, h = 480;
    registry::systemRegistry().clear();
    struct Camera {
        uint16_t product;
        uint32_t effect;
        std::unique_ptr<StreamSession> session;
        int pictures = 0;
        int wrong = 0;
    };
    Camera cameras[2] = {{0x2D3E, 10, nullptr}, {0x2D31, 15, nullptr}};
    for (Camera& camera : cameras) {
        camera.session =
            std::make_unique<StreamSession>(host::RigOptions::product(0x1B3F, camera.product, 6));
        // As fast as the driver takes pictures, so that the two read paths overlap most.
        sim::PictureStream& stream = camera.session->rig().camera().pictureStream();
        stream.setScene(sim::Scene::Gradient);
        stream.setPacing(sim::Pacing::AsFastAsTaken);
        stream.setReplay(true);
        ASSERT_TRUE(camera.session->bringUp());
        sc::Request& info = camera.session->adapter().newStreamInfo();
        ASSERT_EQ(camera.session->adapter().call(info), STATUS_SUCCESS);
        ASSERT_EQ(camera.session->open(w, h, 24), STATUS_SUCCESS);
        sc::Request& set = camera.session->adapter().newProperty(
            sc::SRB_SET_DEVICE_PROPERTY, PROPSETID_CAMERA_SETTINGS, kEffect,
            ks::KSPROPERTY_TYPE_SET, kValuePropertySize, kValuePropertySize);
        std::memcpy(set.propertyData() + 24, &camera.effect, sizeof camera.effect);
        ASSERT_EQ(camera.session->adapter().call(set), STATUS_SUCCESS);
        ASSERT_EQ(camera.session->setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    }
    const auto sphere = [](const uint8_t* p) {
        const auto black = [&](int32_t r, int32_t c) {
            const uint8_t* q = p + (size_t(r) * w + c) * 3;
            return q[0] == 0 && q[1] == 0 && q[2] == 0;
        };
        return black(0, 0) && black(0, w - 1) && black(h - 1, 0) && black(h - 1, w - 1) &&
               !black(h / 2, w / 2);
    };
    const auto mosaic = [](const uint8_t* p) {
        for (int32_t r = 0; r < h; ++r) {
            for (int32_t c = 0; c < w; ++c) {
                if (std::memcmp(p + (size_t(r) * w + c) * 3,
                                p + (size_t(r / 16 * 16) * w + c / 16 * 16) * 3, 3) != 0) {
                    return false;
                }
            }
        }
        return true;
    };
    auto stream = [&](Camera* camera) {
        for (int i = 0; i < 400 && camera->pictures < 100; ++i) {
            sc::Request& read = camera->session->read();
            if (read.status() == STATUS_SUCCESS &&
                read.header(0)->DataUsed == camera->session->imageSize()) {
                ++camera->pictures;
                const bool own = camera->effect == 10 ? sphere(read.data(0)) : mosaic(read.data(0));
                camera->wrong += own ? 0 : 1;
            }
        }
    };
    std::thread second(stream, &cameras[1]);
    stream(&cameras[0]);
    second.join();
    for (Camera& camera : cameras) {
        SCOPED_TRACE(camera.effect);
        EXPECT_EQ(camera.pictures, 100);
        EXPECT_EQ(camera.wrong, 0);
        EXPECT_EQ(camera.session->setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(camera.session->finish(), STATUS_SUCCESS);
    }
    registry::systemRegistry().clear();
}

}  // namespace
}  // namespace vxcam::test
