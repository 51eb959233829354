// The still-capture filter: video passes through it unchanged while it keeps the latest
// frame, which IStillCapture::Request hands out as a bottom-up 24-bit picture with its
// BITMAPINFOHEADER, whatever layout the frames came in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "com/com_runtime.h"
#include "media/filter_classes.h"
#include "media/filter_graph.h"
#include "media/render_filters.h"
#include "media/still_capture_filter.h"
#include "media/video_renderer.h"
#include "test_video_source.h"

namespace {

using namespace media;
using namespace media_test;
using com::ComPtr;
using com::S_OK;

// 70 pixels × 3 bytes = 210 bytes per row, rounded up to the next multiple of 4, which is 212.
constexpr int32_t kWidth = 70;  // picture rows of 210 bytes, padded to 212
constexpr int32_t kHeight = 48;
// A 40-byte BITMAPINFOHEADER followed by 212 × 48 = 10176 pixel bytes, 10216 bytes in all.
constexpr size_t kPictureBytes = 40 + 212 * kHeight;

class StillCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
        registerRenderFilters();
        graph_ = com::makeComObject<FilterGraph>();
    }
    void TearDown() override {
        graph_.reset();
        com::CoUninitialize();
    }

    // A source of `subtype`, the still filter (made through the runtime, as its callers
    // make it) and a video renderer after it.
    void build(const com::GUID& subtype, int32_t height) {
        // The still filter is made through createInstance with its CLSID, so the registered class
        // is what gets tested; dynamic_cast then reaches its pins. ConnectDirect puts nothing in
        // between, so the renderer sees the source's own type. The graph is running before any
        // frame is pushed.
        source_ = com::makeComObject<TestVideoSource>(subtype, kWidth, height);
        ComPtr<IBaseFilter> still;
        ASSERT_EQ(com::createInstance(CLSID_StillCapture, still), S_OK);
        ASSERT_EQ(still.as(request_), S_OK);
        still_ = ComPtr<StillCaptureFilter>(dynamic_cast<StillCaptureFilter*>(still.get()));
        ASSERT_TRUE(still_);
        renderer_ = com::makeComObject<VideoRenderer>();
        graph_->AddFilter(source_.get(), u"Source");
        graph_->AddFilter(still_.get(), u"Still");
        graph_->AddFilter(renderer_.get(), u"Renderer");
        ASSERT_EQ(graph_->ConnectDirect(&source_->output(), &still_->input(), nullptr), S_OK);
        ASSERT_EQ(graph_->ConnectDirect(&still_->output(), &renderer_->input(), nullptr), S_OK);
        ASSERT_EQ(graph_->Run(), S_OK);
    }

    // Uses the two-step protocol: ask for the byte count, allocate that many bytes, then ask for
    // the picture to be copied into them. A size of 0 gives an empty vector.
    std::vector<uint8_t> picture() {
        int32_t size = 0;
        EXPECT_EQ(request_->Request(kStillRequestSize, &size), S_OK);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        EXPECT_EQ(request_->Request(kStillRequestPicture, bytes.data()), S_OK);
        return bytes;
    }

    ComPtr<FilterGraph> graph_;
    ComPtr<TestVideoSource> source_;
    ComPtr<StillCaptureFilter> still_;
    ComPtr<IStillCapture> request_;
    ComPtr<VideoRenderer> renderer_;
};

// Before any frame arrives, the size is 0 and a picture request fails with E_FAIL. An unrecognised
// request code gets E_INVALIDARG, and a null pointer gets E_POINTER for both requests.
TEST_F(StillCaptureTest, AnswersTheRequestProtocolBeforeAnyPicture) {
    build(MEDIASUBTYPE_RGB24, kHeight);
    int32_t size = -1;
    EXPECT_EQ(request_->Request(kStillRequestSize, &size), S_OK);
    EXPECT_EQ(size, 0);
    std::vector<uint8_t> buffer(kPictureBytes);
    EXPECT_EQ(request_->Request(kStillRequestPicture, buffer.data()), com::E_FAIL);
    EXPECT_EQ(request_->Request(0x609, &size), com::E_INVALIDARG);
    EXPECT_EQ(request_->Request(kStillRequestSize, nullptr), com::E_POINTER);
    EXPECT_EQ(request_->Request(kStillRequestPicture, nullptr), com::E_POINTER);
}

struct Layout {
    const char* name;
    com::GUID subtype;
    int32_t height;  // negative: top-down RGB
    // The largest per-channel difference allowed at the bar centres: 0 for the RGB24 layouts and 3
    // for the YUV layouts.
    int tolerance;
};

class StillPictureTest : public StillCaptureTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(StillPictureTest, HandsOutTheLatestFrameAsABottomUpPicture) {
    const Layout& layout = GetParam();
    build(layout.subtype, layout.height);
    // An all-zero frame goes first and the test picture second, so the picture handed out must be
    // the latest frame, not the first.
    ASSERT_EQ(source_->push(std::vector<uint8_t>(source_->frame().size(), 0)), S_OK);
    ASSERT_EQ(source_->push(), S_OK);

    // Passed through: the renderer got the source's type and bytes.
    EXPECT_EQ(renderer_->framesRendered(), 2u);
    EXPECT_EQ(renderer_->latestFrame().bytes, source_->frame());
    EXPECT_EQ(renderer_->input().connectionType().get().subtype, layout.subtype);
    // The renderer's type keeps the source's biHeight, sign included, so the top-down case stays
    // top-down downstream.
    EXPECT_EQ(videoInfo(renderer_->input().connectionType().get())->bmiHeader.biHeight, layout.height);

    const std::vector<uint8_t> bytes = picture();
    ASSERT_EQ(bytes.size(), kPictureBytes);
    BITMAPINFOHEADER header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, kWidth);
    // The picture is always bottom-up with a positive kHeight, whichever way up the frames came.
    EXPECT_EQ(header.biHeight, kHeight);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, 0u);
    EXPECT_EQ(header.biSizeImage, kPictureBytes - 40);

    const uint8_t* pixels = bytes.data() + 40;
    // For bottom-up RGB24 the pixel bytes equal the source frame byte for byte; the other layouts
    // are checked only at the bar centres.
    if (layout.subtype == MEDIASUBTYPE_RGB24 && layout.height > 0) {
        EXPECT_TRUE(std::equal(source_->frame().begin(), source_->frame().end(), pixels));
    }
    // The bars are reversed in the lower half, so a picture flipped upside down fails these
    // points.
    for (const Point& p : barCentres(kWidth, kHeight)) {
        const Rgb want = testPixel(p.x, p.y, kWidth, kHeight);
        const Rgb got = bottomUpPixel(pixels, kWidth, kHeight, p.x, p.y);
        EXPECT_LE(distance(want, got), layout.tolerance) << "at (" << p.x << ", " << p.y << ")";
    }
}

// The name generator gives each instance its Layout name.
INSTANTIATE_TEST_SUITE_P(Layouts, StillPictureTest,
                         ::testing::Values(Layout{"Rgb24", MEDIASUBTYPE_RGB24, kHeight, 0},
                                           Layout{"TopDownRgb24", MEDIASUBTYPE_RGB24, -kHeight, 0},
                                           Layout{"I420", MEDIASUBTYPE_I420, kHeight, 3},
                                           Layout{"Yuy2", MEDIASUBTYPE_YUY2, kHeight, 3}),
                         [](const ::testing::TestParamInfo<Layout>& p) { return std::string(p.param.name); });

// Frames of two flat shades stream while pictures are asked for: each picture is one whole
// frame, never part of one and part of the next.
TEST_F(StillCaptureTest, APictureIsOneWholeFrameWhileFramesStream) {
    // Another thread pushes 300 frames, alternating light and dark, while this thread keeps taking
    // pictures until streaming is done and at least 20 pictures have been checked. Each shade
    // fills every byte, row padding included, so a whole frame has one value throughout.
    build(MEDIASUBTYPE_RGB24, kHeight);
    const std::vector<uint8_t> dark(source_->frame().size(), 0x20);
    const std::vector<uint8_t> light(source_->frame().size(), 0xD0);
    ASSERT_EQ(source_->push(dark), S_OK);

    std::atomic<bool> done{false};
    std::thread stream([&] {
        for (int i = 0; i < 300; ++i) {
            source_->push(i % 2 == 0 ? light : dark);
        }
        done = true;
    });
    int pictures = 0;
    while (!done || pictures < 20) {
        const std::vector<uint8_t> bytes = picture();
        ASSERT_EQ(bytes.size(), kPictureBytes);
        // Byte 40 is the first pixel byte, right after the header.
        const uint8_t first = bytes[40];
        ASSERT_TRUE(first == 0x20 || first == 0xD0);
        ASSERT_TRUE(std::all_of(bytes.begin() + 40, bytes.end(), [&](uint8_t b) { return b == first; }))
            << "picture " << pictures << " mixes two frames";
        ++pictures;
    }
    stream.join();
}

}  // namespace
