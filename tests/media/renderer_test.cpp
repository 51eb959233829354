// The renderers: the video renderer takes the uncompressed layouts it can show, counts and
// keeps frames and answers for its window and video size; the null renderer takes anything;
// both report the end of the stream to their graph once they run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "media/filter_graph.h"
#include "media/null_renderer.h"
#include "media/video_renderer.h"
#include "media/window_interfaces.h"
#include "test_video_source.h"

namespace {

using namespace media;
using namespace media_test;
using com::ComPtr;
using com::S_OK;

// A graph that only records the events its filters report.
class EventRecorder final : public com::ComObject<IFilterGraph, IMediaEventSink> {
public:
    // The three arguments of one Notify call, kept in the order they arrived.
    struct Event {
        int32_t code;
        intptr_t param1;
        intptr_t param2;
    };
    std::vector<Event> events;

    // Every notification is recorded; the rest of the graph interface refuses with E_NOTIMPL, so a
    // test sees exactly what a filter reported.
    HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) override {
        events.push_back({code, param1, param2});
        return S_OK;
    }
    HRESULT AddFilter(IBaseFilter*, const char16_t*) override { return com::E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return com::E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return com::E_NOTIMPL; }
    HRESULT FindFilterByName(const char16_t*, IBaseFilter**) override { return com::E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return com::E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return com::E_NOTIMPL; }
};

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(com::CoInitialize(nullptr), S_OK); }
    void TearDown() override { com::CoUninitialize(); }
};

// Four subtypes are accepted and two refused, and refusal is S_FALSE, not an error code.
TEST_F(RendererTest, VideoRendererTakesTheLayoutsItCanShow) {
    auto renderer = com::makeComObject<VideoRenderer>();
    struct Take {
        com::GUID subtype;
        bool taken;
    };
    for (const Take& t : {Take{MEDIASUBTYPE_RGB24, true}, Take{MEDIASUBTYPE_RGB555, true},
                          Take{MEDIASUBTYPE_I420, true}, Take{MEDIASUBTYPE_YUY2, true},
                          Take{MEDIASUBTYPE_YV12, false}, Take{MEDIASUBTYPE_YVU9, false}}) {
        EXPECT_EQ(renderer->input().QueryAccept(&videoType(t.subtype, 64, 48).get()),
                  t.taken ? S_OK : com::S_FALSE);
    }
    MediaType audio = videoType(MEDIASUBTYPE_RGB24, 64, 48);
    audio.get().majortype = MEDIATYPE_Audio;
    // An RGB24 subtype under the audio major type is refused, so acceptance depends on the major
    // type too, not the subtype alone.
    EXPECT_EQ(renderer->input().QueryAccept(&audio.get()), com::S_FALSE);
}

// The source pushes its own frame or a given buffer; the renderer counts every sample taken while
// running and keeps only the last one.
TEST_F(RendererTest, VideoRendererCountsAndKeepsTheLatestFrame) {
    auto graph = com::makeComObject<FilterGraph>();
    auto source = com::makeComObject<TestVideoSource>(MEDIASUBTYPE_I420, 64, 48);
    auto renderer = com::makeComObject<VideoRenderer>();
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(renderer.get(), u"Video Renderer");
    ASSERT_EQ(graph->Connect(&source->output(), &renderer->input()), S_OK);

    // Stopped, it refuses samples.
    EXPECT_EQ(source->push(), VFW_E_WRONG_STATE);
    EXPECT_EQ(renderer->framesRendered(), 0u);

    ASSERT_EQ(graph->Run(), S_OK);
    // A buffer of the same size but a different content shows that the kept frame is replaced on
    // each sample.
    const std::vector<uint8_t> other(source->frame().size(), 0x5A);
    ASSERT_EQ(source->push(), S_OK);
    ASSERT_EQ(source->push(other), S_OK);
    EXPECT_EQ(renderer->framesRendered(), 2u);
    EXPECT_EQ(renderer->latestFrame().bytes, other);
    ASSERT_EQ(source->push(), S_OK);
    ASSERT_EQ(graph->Stop(), S_OK);

    // After Stop the renderer still holds the last frame, described by the subtype and size of its
    // connection.
    const VideoRenderer::Frame frame = renderer->latestFrame();
    EXPECT_EQ(renderer->framesRendered(), 3u);
    EXPECT_EQ(frame.subtype, MEDIASUBTYPE_I420);
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 48);
    EXPECT_EQ(frame.bytes, source->frame());
}

TEST_F(RendererTest, VideoRendererAnswersForItsWindowAndVideoSize) {
    auto graph = com::makeComObject<FilterGraph>();
    auto source = com::makeComObject<TestVideoSource>(MEDIASUBTYPE_RGB24, 320, 240);
    auto renderer = com::makeComObject<VideoRenderer>();
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(renderer.get(), u"Video Renderer");

    ComPtr<IVideoWindow> window;
    ComPtr<IBasicVideo> video;
    ASSERT_EQ(renderer.as(window), S_OK);
    ASSERT_EQ(renderer.as(video), S_OK);
    ComPtr<IBaseFilter> back;
    // Querying the window interface back to IBaseFilter must give the renderer's own filter
    // pointer: one object behind all its interfaces.
    ASSERT_EQ(window.as(back), S_OK);
    EXPECT_EQ(back.get(), static_cast<IBaseFilter*>(renderer.get()));

    int32_t width = 0;
    int32_t height = 0;
    // The video size comes from the connection's type, so before Connect there is none to report.
    EXPECT_EQ(video->get_VideoWidth(&width), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(graph->Connect(&source->output(), &renderer->input()), S_OK);
    ASSERT_EQ(video->get_VideoWidth(&width), S_OK);
    ASSERT_EQ(video->get_VideoHeight(&height), S_OK);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(video->get_VideoHeight(nullptr), com::E_POINTER);

    // Until placed, the window has the video's size.
    int32_t left = -1;
    int32_t top = -1;
    ASSERT_EQ(window->GetWindowPosition(&left, &top, &width, &height), S_OK);
    EXPECT_EQ(std::vector<int32_t>({left, top, width, height}), std::vector<int32_t>({0, 0, 320, 240}));
    ASSERT_EQ(window->SetWindowPosition(10, 20, 160, 120), S_OK);
    ASSERT_EQ(window->GetWindowPosition(&left, &top, &width, &height), S_OK);
    EXPECT_EQ(std::vector<int32_t>({left, top, width, height}), std::vector<int32_t>({10, 20, 160, 120}));
    // A negative width is refused with E_INVALIDARG.
    EXPECT_EQ(window->SetWindowPosition(0, 0, -1, 10), com::E_INVALIDARG);

    // Handles are kept as given.
    auto* const owner = reinterpret_cast<ui::HWND>(uintptr_t{0x1000});
    auto* const drain = reinterpret_cast<ui::HWND>(uintptr_t{0x2000});
    ui::HWND got = nullptr;
    ASSERT_EQ(window->put_Owner(owner), S_OK);
    ASSERT_EQ(window->put_MessageDrain(drain), S_OK);
    ASSERT_EQ(window->get_Owner(&got), S_OK);
    EXPECT_EQ(got, owner);
    ASSERT_EQ(window->get_MessageDrain(&got), S_OK);
    EXPECT_EQ(got, drain);

    const auto childStyle = static_cast<int32_t>(ui::WS_CHILD | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN);
    int32_t style = 0;
    ASSERT_EQ(window->put_WindowStyle(childStyle), S_OK);
    ASSERT_EQ(window->get_WindowStyle(&style), S_OK);
    EXPECT_EQ(style, childStyle);

    // The window starts hidden and shows only after put_Visible.
    int32_t visible = OATRUE;
    ASSERT_EQ(window->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OAFALSE);
    ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
    ASSERT_EQ(window->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OATRUE);

    // Full screen cannot be switched on, and the mode reads as off.
    EXPECT_EQ(window->put_FullScreenMode(OATRUE), com::E_NOTIMPL);
    int32_t fullScreen = OATRUE;
    ASSERT_EQ(window->get_FullScreenMode(&fullScreen), S_OK);
    EXPECT_EQ(fullScreen, OAFALSE);
}

TEST_F(RendererTest, NullRendererTakesAnythingAndCounts) {
    auto renderer = com::makeComObject<NullRenderer>();
    AM_MEDIA_TYPE anything{};
    anything.majortype = MEDIATYPE_Stream;
    // A Stream major type with every other field left zero is accepted.
    EXPECT_EQ(renderer->input().QueryAccept(&anything), S_OK);

    auto graph = com::makeComObject<FilterGraph>();
    auto source = com::makeComObject<TestVideoSource>(MEDIASUBTYPE_YUY2, 64, 48);
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(renderer.get(), u"Null Renderer");
    ASSERT_EQ(graph->Connect(&source->output(), &renderer->input()), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(source->push(), S_OK);
    }
    // The real graph has no event sink yet: the end of stream goes unreported, harmlessly.
    source->pushEndOfStream();
    ASSERT_EQ(graph->Stop(), S_OK);
    // Only the four samples count.
    EXPECT_EQ(renderer->samplesRendered(), 4u);
}

// The end of the stream is reported once the renderer runs, once per run.
struct Kind {
    // The name used in test names, and a factory giving a fresh renderer through BaseRenderer, so
    // one test runs against both kinds.
    const char* name;
    std::function<ComPtr<BaseRenderer>()> make;
};

class RendererCompletionTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override { ASSERT_EQ(com::CoInitialize(nullptr), S_OK); }
    void TearDown() override { com::CoUninitialize(); }
};

// No real graph is used: the pins are connected directly and the recorder joins as the graph, so
// every EC_COMPLETE the renderer sends is seen.
TEST_P(RendererCompletionTest, ReportsCompleteToItsGraphWhenTheStreamEndsWhileRunning) {
    auto events = com::makeComObject<EventRecorder>();
    ComPtr<BaseRenderer> renderer = GetParam().make();
    auto source = com::makeComObject<TestVideoSource>(MEDIASUBTYPE_RGB24, 64, 48);
    ASSERT_EQ(source->output().Connect(&renderer->input(), nullptr), S_OK);
    renderer->JoinFilterGraph(events.get(), u"Renderer");

    // Paused, the end waits for the run.
    ASSERT_EQ(renderer->Pause(), S_OK);
    source->pushEndOfStream();
    EXPECT_TRUE(events->events.empty());
    // The end received while paused is held until the run starts, then reported once, with the
    // renderer's IBaseFilter pointer as the second parameter.
    ASSERT_EQ(renderer->Run(0), S_OK);
    ASSERT_EQ(events->events.size(), 1u);
    EXPECT_EQ(events->events[0].code, EC_COMPLETE);
    EXPECT_EQ(events->events[0].param1, S_OK);
    EXPECT_EQ(events->events[0].param2, reinterpret_cast<intptr_t>(static_cast<IBaseFilter*>(renderer.get())));
    // A second end in the same run adds no event.
    source->pushEndOfStream();
    EXPECT_EQ(events->events.size(), 1u);

    // A new run, a new end.
    ASSERT_EQ(renderer->Stop(), S_OK);
    // Stopping and running again leaves no report pending until a new end arrives.
    ASSERT_EQ(renderer->Run(0), S_OK);
    EXPECT_EQ(events->events.size(), 1u);
    source->pushEndOfStream();
    EXPECT_EQ(events->events.size(), 2u);

    ASSERT_EQ(renderer->Stop(), S_OK);
    // The renderer leaves the recorder graph and both pins are disconnected by hand, since no
    // graph owns them.
    renderer->JoinFilterGraph(nullptr, nullptr);
    source->output().Disconnect();
    renderer->input().Disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, RendererCompletionTest,
    ::testing::Values(Kind{"VideoRenderer", [] { return ComPtr<BaseRenderer>(com::makeComObject<VideoRenderer>()); }},
                      Kind{"NullRenderer", [] { return ComPtr<BaseRenderer>(com::makeComObject<NullRenderer>()); }}),
    [](const ::testing::TestParamInfo<Kind>& p) { return std::string(p.param.name); });

}  // namespace
