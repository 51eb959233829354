// The capture graph builder: interfaces found by pin category and media type on a capture
// filter, and a source connected to a renderer.
#include <gtest/gtest.h>

#include "com/com_runtime.h"
#include "media/capture_graph_builder.h"
#include "media/filter_classes.h"
#include "media/filter_graph.h"
#include "support/com_apartment.h"
#include "support/fake_capture_filter.h"

namespace {

using namespace media;
using com::ComPtr;
using vxcam::test::FakeCaptureFilter;
using vxcam::test::FakeCaptureShape;

// The apartment is declared first, so it is built before the constructor body creates the graph
// and builder. It is destroyed after they are released.
struct Builder {
    vxcam::test::ComApartment apartment;
    Builder() {
        registerFilterGraph();
        registerCaptureGraphBuilder();
        EXPECT_EQ(com::createInstance(CLSID_FilterGraph, graph), com::S_OK);
        EXPECT_EQ(com::createInstance(CLSID_CaptureGraphBuilder2, builder), com::S_OK);
        // This binds the builder to this graph. TakesOneGraphOnly shows that a second graph is
        // then refused.
        EXPECT_EQ(builder->SetFiltergraph(graph.get()), com::S_OK);
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
};

TEST(CaptureGraphBuilder, FindsThePinOfACategoryAndItsInterfaces) {
    Builder b;
    auto camera = com::makeComObject<FakeCaptureFilter>(FakeCaptureShape{.previewPin = true});
    ASSERT_EQ(b.graph->AddFilter(camera.get(), u"Video Capture Device"), com::S_OK);

    struct Case {
        const com::GUID* category;
        const com::GUID* type;
        com::IID iid;
        HRESULT status;
        void* expected;
    };
    IPin* capture = &camera->capture();
    IPin* preview = camera->preview();
    const Case cases[] = {
        {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, IPin::kIid, com::S_OK, capture},
        {&PIN_CATEGORY_PREVIEW, nullptr, IPin::kIid, com::S_OK, preview},
        {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, IAMStreamConfig::kIid, com::S_OK,
         static_cast<IAMStreamConfig*>(&camera->capture())},
        {&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, IAMStreamConfig::kIid, com::S_OK,
         static_cast<IAMStreamConfig*>(camera->preview())},
        // No pin of that type; a filter interface without a category; nothing anywhere.
        {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, IAMStreamConfig::kIid, com::E_FAIL, nullptr},
        {nullptr, nullptr, IBaseFilter::kIid, com::S_OK, static_cast<IBaseFilter*>(camera.get())},
        {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, IAMCrossbar::kIid, com::E_NOINTERFACE, nullptr},
    };
    for (const Case& c : cases) {
        // The output is preset to a non-null value so each case can show whether a failing call
        // writes null rather than leaving it untouched.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(b.builder->FindInterface(c.category, c.type, camera.get(), c.iid, &object), c.status);
        EXPECT_EQ(object, c.expected);
        // Every successful lookup hands back a reference, which is released through IUnknown.
        if (object != nullptr) {
            static_cast<com::IUnknown*>(object)->Release();
        }
    }
}

TEST(CaptureGraphBuilder, CameraWithoutPreviewPinHasNoPreviewCategory) {
    Builder b;
    // The default shape has no preview pin, so no pin answers to the preview category.
    auto camera = com::makeComObject<FakeCaptureFilter>();
    void* object = nullptr;
    EXPECT_EQ(b.builder->FindInterface(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera.get(),
                                       IAMStreamConfig::kIid, &object),
              com::E_FAIL);
    EXPECT_EQ(object, nullptr);
}

TEST(CaptureGraphBuilder, RendersAPinIntoTheSinksFreeInput) {
    Builder b;
    auto camera = com::makeComObject<FakeCaptureFilter>(FakeCaptureShape{.previewPin = true});
    auto sink = com::makeComObject<FakeCaptureFilter>(FakeCaptureShape{.inputPin = true});
    ASSERT_EQ(b.graph->AddFilter(camera.get(), u"Video Capture Device"), com::S_OK);
    ASSERT_EQ(b.graph->AddFilter(sink.get(), u"Sink"), com::S_OK);
    // The preview pin is rendered into the sink's one free input, which leaves the capture pin
    // unconnected.
    ASSERT_EQ(b.builder->RenderStream(nullptr, &MEDIATYPE_Video, static_cast<IPin*>(camera->preview()), nullptr, sink.get()),
              com::S_OK);
    EXPECT_TRUE(camera->preview()->isConnected());
    EXPECT_FALSE(camera->capture().isConnected());
    // The sink's only input is taken now.
    EXPECT_EQ(b.builder->RenderStream(nullptr, &MEDIATYPE_Video, static_cast<IPin*>(&camera->capture()), nullptr, sink.get()),
              com::E_FAIL);
}

TEST(CaptureGraphBuilder, TakesOneGraphOnly) {
    Builder b;
    ComPtr<IGraphBuilder> other;
    ASSERT_EQ(com::createInstance(CLSID_FilterGraph, other), com::S_OK);
    // A second graph is refused with E_UNEXPECTED, and GetFiltergraph still returns the first one.
    EXPECT_EQ(b.builder->SetFiltergraph(other.get()), com::E_UNEXPECTED);
    ComPtr<IGraphBuilder> got;
    ASSERT_EQ(b.builder->GetFiltergraph(got.put()), com::S_OK);
    EXPECT_EQ(got.get(), b.graph.get());
}

}  // namespace
