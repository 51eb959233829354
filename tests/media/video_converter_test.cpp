// The converters between a source of the test picture and a video renderer: each input
// layout comes out as bottom-up RGB24 with the picture's colours, the top row still on top,
// and RGB24 passes where a converter is asked to pass it.
#include <gtest/gtest.h>

#include <string>

#include "com/com_runtime.h"
#include "media/avi_decompressor.h"
#include "media/color_space_converter.h"
#include "media/filter_graph.h"
#include "media/video_renderer.h"
#include "test_video_source.h"

namespace {

using namespace media;
using namespace media_test;
using com::ComPtr;
using com::S_OK;

constexpr int32_t kWidth = 70;  // RGB24 rows of 210 bytes, padded to 212
constexpr int32_t kHeight = 48;

enum class Converter { Colour, AviDec };

struct Case {
    const char* name;
    com::GUID input;
    int32_t height;  // negative: top-down RGB
    Converter converter;
    int tolerance;         // per channel, at the bar centres
    bool passesUnchanged;  // the renderer gets the source's own bytes
};

const Case kCases[] = {
    {"I420ThroughColourConverter", MEDIASUBTYPE_I420, kHeight, Converter::Colour, 3, false},
    {"I420ThroughAviDecompressor", MEDIASUBTYPE_I420, kHeight, Converter::AviDec, 3, false},
    {"Yv12ThroughAviDecompressor", MEDIASUBTYPE_YV12, kHeight, Converter::AviDec, 3, false},
    {"Yuy2ThroughColourConverter", MEDIASUBTYPE_YUY2, kHeight, Converter::Colour, 3, false},
    {"Rgb555ThroughColourConverter", MEDIASUBTYPE_RGB555, kHeight, Converter::Colour, 8, false},
    {"TopDownRgb24TurnedBottomUp", MEDIASUBTYPE_RGB24, -kHeight, Converter::Colour, 0, false},
    {"Rgb24ThroughAviDecompressor", MEDIASUBTYPE_RGB24, kHeight, Converter::AviDec, 0, true},
};

class VideoConverterTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
        graph_ = com::makeComObject<FilterGraph>();
    }
    void TearDown() override {
        graph_.reset();
        com::CoUninitialize();
    }

    ComPtr<FilterGraph> graph_;
};

TEST_P(VideoConverterTest, DeliversTheSamePictureAsBottomUpRgb24) {
    const Case& c = GetParam();
    auto source = com::makeComObject<TestVideoSource>(c.input, kWidth, c.height);
    ComPtr<TransformFilter> converter;
    if (c.converter == Converter::Colour) {
        converter = com::makeComObject<ColorSpaceConverter>();
    } else {
        converter = com::makeComObject<AviDecompressor>();
    }
    auto renderer = com::makeComObject<VideoRenderer>();
    graph_->AddFilter(source.get(), u"Source");
    graph_->AddFilter(converter.get(), u"Converter");
    graph_->AddFilter(renderer.get(), u"Renderer");

    // The converter's output offers nothing before its input is connected.
    EXPECT_EQ(graph_->ConnectDirect(&converter->output(), &renderer->input(), nullptr),
              VFW_E_NO_ACCEPTABLE_TYPES);
    ASSERT_EQ(graph_->ConnectDirect(&source->output(), &converter->input(), nullptr), S_OK);
    AM_MEDIA_TYPE rgb24{};
    rgb24.majortype = MEDIATYPE_Video;
    rgb24.subtype = MEDIASUBTYPE_RGB24;
    ASSERT_EQ(graph_->ConnectDirect(&converter->output(), &renderer->input(), &rgb24), S_OK);
    const MediaType connected = renderer->input().connectionType();
    ASSERT_NE(videoInfo(connected.get()), nullptr);
    const BITMAPINFOHEADER& header = videoInfo(connected.get())->bmiHeader;
    EXPECT_EQ(header.biWidth, kWidth);
    EXPECT_EQ(header.biHeight, c.passesUnchanged ? c.height : kHeight);
    EXPECT_EQ(videoInfo(connected.get())->AvgTimePerFrame, 333'333);

    ASSERT_EQ(graph_->Run(), S_OK);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(source->push(), S_OK);
    }
    // A sample shorter than a frame is refused and reaches no one.
    EXPECT_TRUE(com::failed(source->push(std::vector<uint8_t>(100, 0))));
    ASSERT_EQ(graph_->Stop(), S_OK);
    EXPECT_EQ(renderer->framesRendered(), 3u);

    const VideoRenderer::Frame frame = renderer->latestFrame();
    EXPECT_EQ(frame.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(frame.width, kWidth);
    EXPECT_EQ(frame.height, kHeight);
    ASSERT_EQ(frame.bytes.size(), rgbStride(kWidth, 3) * kHeight);
    if (c.passesUnchanged) {
        EXPECT_EQ(frame.bytes, source->frame());
        return;
    }
    for (const Point& p : barCentres(kWidth, kHeight)) {
        const Rgb want = testPixel(p.x, p.y, kWidth, kHeight);
        const Rgb got = bottomUpPixel(frame.bytes.data(), kWidth, kHeight, p.x, p.y);
        EXPECT_LE(distance(want, got), c.tolerance)
            << "at (" << p.x << ", " << p.y << "): want " << int(want.r) << "," << int(want.g) << ","
            << int(want.b) << " got " << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, VideoConverterTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// A new input type ends what the output was set up for: until the output connects again,
// frames of the new size are dropped, never converted into the old one.
// An input that connects again with another format takes the output along: the output
// connects again with a type made from the new input, and pictures flow at the new size.
TEST_F(VideoConverterTest, OutputFollowsAnInputThatChangesFormat) {
    auto first = com::makeComObject<TestVideoSource>(MEDIASUBTYPE_I420, kWidth, kHeight);
    auto second = com::makeComObject<TestVideoSource>(MEDIASUBTYPE_I420, 32, 24);
    auto converter = com::makeComObject<ColorSpaceConverter>();
    auto renderer = com::makeComObject<VideoRenderer>();
    graph_->AddFilter(first.get(), u"First");
    graph_->AddFilter(second.get(), u"Second");
    graph_->AddFilter(converter.get(), u"Converter");
    graph_->AddFilter(renderer.get(), u"Renderer");
    ASSERT_EQ(graph_->ConnectDirect(&first->output(), &converter->input(), nullptr), S_OK);
    ASSERT_EQ(graph_->ConnectDirect(&converter->output(), &renderer->input(), nullptr), S_OK);
    ASSERT_EQ(graph_->Disconnect(&first->output()), S_OK);
    ASSERT_EQ(graph_->Disconnect(&converter->input()), S_OK);
    ASSERT_EQ(graph_->ConnectDirect(&second->output(), &converter->input(), nullptr), S_OK);
    ASSERT_TRUE(renderer->input().isConnected());
    const MediaType connection = renderer->input().connectionType();
    const VIDEOINFOHEADER* shown = videoInfo(connection.get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->bmiHeader.biWidth, 32);

    ASSERT_EQ(graph_->Run(), S_OK);
    EXPECT_EQ(second->push(), S_OK);
    ASSERT_EQ(graph_->Stop(), S_OK);
    EXPECT_EQ(renderer->framesRendered(), 1u);
}

// What each converter offers for an input: the Color Space Converter RGB24 and the input's
// own type, the AVI Decompressor RGB24 only, which for RGB24 input is the input's type.
TEST(VideoConverterTypes, OffersRgb24AndForTheColourConverterTheInputToo) {
    ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
    struct Offer {
        Converter converter;
        com::GUID input;
        std::vector<com::GUID> offered;
    };
    const Offer offers[] = {
        {Converter::Colour, MEDIASUBTYPE_I420, {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_I420}},
        {Converter::Colour, MEDIASUBTYPE_RGB24, {MEDIASUBTYPE_RGB24}},
        {Converter::AviDec, MEDIASUBTYPE_YUY2, {MEDIASUBTYPE_RGB24}},
        {Converter::AviDec, MEDIASUBTYPE_RGB24, {MEDIASUBTYPE_RGB24}},
    };
    for (const Offer& offer : offers) {
        auto graph = com::makeComObject<FilterGraph>();
        auto source = com::makeComObject<TestVideoSource>(offer.input, 64, 48);
        ComPtr<TransformFilter> converter;
        if (offer.converter == Converter::Colour) {
            converter = com::makeComObject<ColorSpaceConverter>();
        } else {
            converter = com::makeComObject<AviDecompressor>();
        }
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(converter.get(), u"Converter");
        ASSERT_EQ(graph->ConnectDirect(&source->output(), &converter->input(), nullptr), S_OK);
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(converter->output().EnumMediaTypes(types.put()), S_OK);
        std::vector<com::GUID> offered;
        AM_MEDIA_TYPE* type = nullptr;
        while (types->Next(1, &type, nullptr) == S_OK) {
            offered.push_back(type->subtype);
            ASSERT_NE(videoInfo(*type), nullptr);
            EXPECT_EQ(videoInfo(*type)->bmiHeader.biWidth, 64);
            EXPECT_EQ(videoInfo(*type)->bmiHeader.biHeight, 48);
            deleteMediaType(type);
        }
        EXPECT_EQ(offered, offer.offered);
    }
    // Neither takes what it cannot convert.
    auto colour = com::makeComObject<ColorSpaceConverter>();
    EXPECT_EQ(colour->input().QueryAccept(&videoType(MEDIASUBTYPE_YVU9, 64, 48).get()), com::S_FALSE);
    EXPECT_EQ(colour->input().QueryAccept(&videoType(MEDIASUBTYPE_I420, 63, 48).get()), com::S_FALSE);
    com::CoUninitialize();
}

}  // namespace
