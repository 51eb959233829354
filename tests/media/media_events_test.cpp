// Graph events: reported by filters, taken in order by the application, and announced to
// its window with the instance value it chose; the graph's video window is its renderer's.
#include <gtest/gtest.h>

#include "com/com_runtime.h"
#include "media/filter_graph.h"
#include "media/window_interfaces.h"
#include "support/com_apartment.h"
#include "support/fake_capture_filter.h"
#include "ui/window.h"

namespace {

using namespace media;
using com::ComPtr;

TEST(MediaEvents, ArriveInOrderAndAreAnnouncedToTheNotifyWindow) {
    vxcam::test::ComApartment apartment;
    registerFilterGraph();
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(com::createInstance(CLSID_FilterGraph, graph), com::S_OK);
    ComPtr<IMediaEventEx> events;
    ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(graph->QueryInterface(IMediaEventEx::kIid, events.putVoid()), com::S_OK);
    ASSERT_EQ(graph->QueryInterface(IMediaEventSink::kIid, sink.putVoid()), com::S_OK);

    ui::HWND window = ui::CreateWindowModel(nullptr, ui::WS_OVERLAPPEDWINDOW, {0, 0, 640, 480});
    constexpr uint32_t kMessage = 0x8001;
    // Each reported event posts kMessage with wParam 0 and lParam set to the instance value given
    // here, while the event itself waits in the graph's queue for GetEvent.
    ASSERT_EQ(events->SetNotifyWindow(window, kMessage, 0x00011234), com::S_OK);
    sink->Notify(EC_COMPLETE, 0, 0);
    sink->Notify(EC_ERRORABORT, com::E_FAIL, 0);

    // Two notifications give exactly two messages, and the third peek finds none.
    for (int i = 0; i < 2; ++i) {
        std::optional<ui::MSG> msg = ui::PeekMessage(window);
        ASSERT_TRUE(msg.has_value());
        EXPECT_EQ(msg->message, kMessage);
        EXPECT_EQ(msg->wParam, 0u);
        EXPECT_EQ(msg->lParam, 0x00011234);
    }
    EXPECT_FALSE(ui::PeekMessage(window).has_value());

    int32_t code = 0;
    intptr_t p1 = 0;
    intptr_t p2 = 0;
    // With a timeout of 0, GetEvent returns queued events in the order they were reported, with
    // their parameters, e.g. E_FAIL as the first parameter of EC_ERRORABORT.
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), com::S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), com::S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(p1, com::E_FAIL);
    // With the queue empty, a 10 ms wait ends in E_ABORT.
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 10), com::E_ABORT);

    // Once the window is gone, events are still queued, and nothing is posted anywhere.
    ui::DestroyWindow(window);
    sink->Notify(EC_COMPLETE, 0, 0);
    EXPECT_FALSE(ui::PeekMessage(nullptr).has_value());
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), com::S_OK);
}

TEST(MediaEvents, GraphWithoutRendererHasNoVideoWindow) {
    vxcam::test::ComApartment apartment;
    registerFilterGraph();
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(com::createInstance(CLSID_FilterGraph, graph), com::S_OK);
    // The only filter is a capture filter, so there is no renderer whose window the graph could
    // expose, and the query below fails.
    auto camera = com::makeComObject<vxcam::test::FakeCaptureFilter>();
    graph->AddFilter(camera.get(), u"Video Capture Device");
    ComPtr<IVideoWindow> window;
    EXPECT_EQ(graph->QueryInterface(IVideoWindow::kIid, window.putVoid()), com::E_NOINTERFACE);
}

TEST(WindowModel, HandlesAreNeverReusedAndStylesStick) {
    ui::HWND parent = ui::CreateWindowModel(nullptr, 0x00CF0000, {0, 0, 100, 100});
    ui::HWND child = ui::CreateWindowModel(parent, ui::WS_CHILD, {1, 2, 3, 4});
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(ui::GetParent(child), parent);
    // SetWindowLong returns the previous style, and the new one reads back unchanged.
    EXPECT_EQ(ui::SetWindowLong(parent, ui::GWL_STYLE, 0x02CF0000), 0x00CF0000);
    EXPECT_EQ(ui::GetWindowLong(parent, ui::GWL_STYLE), 0x02CF0000);
    EXPECT_TRUE(ui::DestroyWindow(parent));
    // Destroying the parent destroys its child too, and posting to the dead handle fails.
    EXPECT_FALSE(ui::IsWindow(child));
    EXPECT_FALSE(ui::PostMessage(child, 1, 0, 0));
    ui::HWND again = ui::CreateWindowModel(nullptr, 0, {0, 0, 1, 1});
    // A new window gets neither freed handle, and the destroyed parent's style reads as 0.
    EXPECT_NE(again, parent);
    EXPECT_NE(again, child);
    EXPECT_EQ(ui::GetWindowLong(parent, ui::GWL_STYLE), 0);
    ui::DestroyWindow(again);
}

}  // namespace
