// The filter graph manager on filters of the test's own: unique names, lookup and order,
// connection by media type (directly, or through a converter the graph adds), disconnection
// rules, removal, and synchronous state changes in the order of the data (sinks ready first;
// sources stopped first, so a sink has every sample when it stops).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "com/com_runtime.h"
#include "media/base_filter.h"
#include "media/filter_classes.h"
#include "media/filter_graph.h"
#include "media/render_filters.h"

namespace {

using namespace media;
using com::ComPtr;
using com::S_FALSE;
using com::S_OK;

// Class IDs of the test's own two filters; the tests hand these filters to the graph by pointer
// through AddFilter rather than creating them by class ID.
constexpr com::CLSID kTestSource = {0x7E57F11E, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr com::CLSID kTestSink = {0x7E57F11E, 2, 2, {2, 2, 2, 2, 2, 2, 2, 2}};

// Builds a video type whose format block is a VIDEOINFOHEADER with the given width and a height of
// 240; whether a test pin takes it depends on the subtype alone, since both pins' checks compare
// subtypes only.
MediaType videoType(const com::GUID& subtype, int32_t width) {
    VIDEOINFOHEADER info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = 240;
    MediaType type;
    type.get().majortype = MEDIATYPE_Video;
    type.get().subtype = subtype;
    type.setFormat(FORMAT_VideoInfo, &info, sizeof info);
    return type;
}

// Points at the running fixture's journal_ between SetUp and TearDown; the filters' onRun and
// onStop append to it, so the state test can read the order in which the graph called them.
std::vector<std::string>* journal = nullptr;  // state changes in the order they happened

// Source filter with one output pin that offers the given types in order; while running, a thread
// pushes one-byte samples about every millisecond.
class Source final : public BaseFilter {
public:
    explicit Source(std::vector<MediaType> offered) : BaseFilter(kTestSource), out_(*this, std::move(offered)) {}
    // Stopping in the destructor joins the sending thread before out_ and the other members it
    // uses are destroyed.
    ~Source() override { onStop(); }
    std::vector<BasePin*> pins() override { return {&out_}; }
    BasePin& out() { return out_; }
    // Counts only samples the downstream pin accepted with S_OK, so it can be compared with the
    // sink's own count.
    uint32_t delivered() const { return delivered_; }

protected:
    HRESULT onRun(int64_t) override {
        journal->push_back("run source");
        running_ = true;
        // The thread reads running_ on each turn; onStop clears it and joins, so no sample is sent
        // after onStop returns.
        thread_ = std::thread([this] {
            uint8_t byte = 0;
            while (running_) {
                Sample s;
                // Every sample points at the same local byte; the sink only counts samples and
                // does not read or keep the pointer.
                s.data = &byte;
                s.length = 1;
                if (out_.deliver(s) == S_OK) {
                    ++delivered_;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        return S_OK;
    }
    // Only a started source has a joinable thread, so only the first stop after a run logs "stop
    // source"; a second call, as from the destructor, just returns S_OK.
    HRESULT onStop() override {
        running_ = false;
        if (thread_.joinable()) {
            journal->push_back("stop source");
            thread_.join();
        }
        return S_OK;
    }

private:
    class Out final : public BasePin {
    public:
        Out(BaseFilter& f, std::vector<MediaType> offered) : BasePin(f, PINDIR_OUTPUT, u"Capture"), offered_(std::move(offered)) {}

    protected:
        // Accepts a type when any offered type has the same subtype; format blocks are not
        // compared.
        HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override {
            for (const MediaType& t : offered_) {
                if (t.get().subtype == type.subtype) {
                    return S_OK;
                }
            }
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        std::vector<MediaType> mediaTypes() override { return offered_; }

    private:
        std::vector<MediaType> offered_;
    };

    Out out_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<uint32_t> delivered_{0};
};

// Sink filter whose single input pin takes one subtype and counts samples; onStop records the
// count at that moment, so the test can tell whether samples arrived after the sink stopped.
class Sink final : public BaseFilter {
public:
    explicit Sink(com::GUID accepted) : BaseFilter(kTestSink), in_(*this, accepted) {}
    std::vector<BasePin*> pins() override { return {&in_}; }
    BasePin& in() { return in_; }
    uint32_t received() const { return in_.count; }
    uint32_t receivedAtStop() const { return atStop_; }

protected:
    HRESULT onRun(int64_t) override {
        journal->push_back("run sink");
        return S_OK;
    }
    HRESULT onStop() override {
        journal->push_back("stop sink");
        // This snapshot equals the source's delivered total only if the source was stopped and its
        // thread joined before this runs.
        atStop_ = in_.count;
        return S_OK;
    }

private:
    class In final : public BasePin {
    public:
        In(BaseFilter& f, com::GUID accepted) : BasePin(f, PINDIR_INPUT, u"Input"), accepted_(accepted) {}
        std::atomic<uint32_t> count{0};

    protected:
        HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override {
            // Only the subtype is matched, e.g. an I420 sink refuses both of the source's RGB555
            // and RGB24 types.
            return type.subtype == accepted_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT receive(const Sample&) override {
            ++count;
            return S_OK;
        }

    private:
        com::GUID accepted_;
    };

    In in_;
    uint32_t atStop_ = 0;
};

class FilterGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The journal pointer is set first, so any filter state change during the test has a
        // vector to log into.
        journal = &journal_;
        ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
        registerFilterGraph();
        ASSERT_EQ(com::createInstance(CLSID_FilterGraph, graph_), S_OK);
    }
    void TearDown() override {
        // The graph is released before CoUninitialize, and the journal pointer is cleared so
        // nothing logs into this fixture's vector after it is gone.
        graph_.reset();
        com::CoUninitialize();
        journal = nullptr;
    }

    ComPtr<IGraphBuilder> graph_;
    std::vector<std::string> journal_;
};

// Returns a filter's name; QueryFilterInfo hands back the graph with a reference the caller owns,
// so it is released here, and the graph pointer is null for a filter in no graph.
std::u16string nameOf(IBaseFilter* filter) {
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    if (info.pGraph != nullptr) {
        info.pGraph->Release();
    }
    return info.achName;
}

TEST_F(FilterGraphTest, NamesAreUniqueAndFoundInOrder) {
    auto a = com::makeComObject<Sink>(MEDIASUBTYPE_RGB24);
    auto b = com::makeComObject<Sink>(MEDIASUBTYPE_RGB24);
    auto c = com::makeComObject<Sink>(MEDIASUBTYPE_RGB24);
    EXPECT_EQ(graph_->AddFilter(a.get(), u"Smart Tee"), S_OK);
    // A second filter under a taken name is still added, but with " 1" appended, and the call
    // reports VFW_S_DUPLICATE_NAME instead of S_OK.
    EXPECT_EQ(graph_->AddFilter(b.get(), u"Smart Tee"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph_->AddFilter(c.get(), nullptr), S_OK);
    // Adding a filter that is already in the graph is refused, whatever name is given.
    EXPECT_EQ(graph_->AddFilter(a.get(), u"Again"), com::E_INVALIDARG);
    EXPECT_EQ(nameOf(a.get()), u"Smart Tee");
    EXPECT_EQ(nameOf(b.get()), u"Smart Tee 1");

    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph_->FindFilterByName(u"Smart Tee", found.put()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IBaseFilter*>(a.get()));
    // Lookup is case-sensitive, and a failed lookup leaves the out pointer empty.
    EXPECT_EQ(graph_->FindFilterByName(u"smart tee", found.put()), VFW_E_NOT_FOUND);
    EXPECT_FALSE(found);

    ComPtr<IEnumFilters> list;
    ASSERT_EQ(graph_->EnumFilters(list.put()), S_OK);
    IBaseFilter* filters[4] = {};
    uint32_t fetched = 0;
    // Asking for four of three filters returns S_FALSE with fetched set to 3; filters come back in
    // the order they were added, each with a reference the loop below releases.
    EXPECT_EQ(list->Next(4, filters, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(filters[0], static_cast<IBaseFilter*>(a.get()));
    EXPECT_EQ(filters[2], static_cast<IBaseFilter*>(c.get()));
    for (uint32_t i = 0; i < fetched; ++i) {
        filters[i]->Release();
    }

    // A long name is cut to 127 characters, and its duplicate keeps within them too.
    const std::u16string longName(200, u'x');
    auto d = com::makeComObject<Sink>(MEDIASUBTYPE_RGB24);
    auto e = com::makeComObject<Sink>(MEDIASUBTYPE_RGB24);
    EXPECT_EQ(graph_->AddFilter(d.get(), longName.c_str()), S_OK);
    EXPECT_EQ(graph_->AddFilter(e.get(), longName.c_str()), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(nameOf(d.get()).size(), 127u);
    // The suffix is fitted inside the limit by cutting the base name: 125 characters plus " 1"
    // make 127.
    EXPECT_EQ(nameOf(e.get()), std::u16string(125, u'x') + u" 1");

    EXPECT_EQ(graph_->RemoveFilter(b.get()), S_OK);
    // Removal works once; a second RemoveFilter finds nothing, and the removed filter no longer
    // reports a graph.
    EXPECT_EQ(graph_->RemoveFilter(b.get()), VFW_E_NOT_FOUND);
    FILTER_INFO info{};
    b->QueryFilterInfo(&info);
    EXPECT_EQ(info.pGraph, nullptr);
}

TEST_F(FilterGraphTest, ConnectsWithATypeBothSidesTake) {
    // The source offers RGB555 before RGB24, so the connection below has to pass over a type the
    // sink refuses instead of taking the first one offered.
    auto source = com::makeComObject<Source>(std::vector<MediaType>{videoType(MEDIASUBTYPE_RGB555, 320),
                                                                    videoType(MEDIASUBTYPE_RGB24, 320)});
    auto rgbSink = com::makeComObject<Sink>(MEDIASUBTYPE_RGB24);
    auto i420Sink = com::makeComObject<Sink>(MEDIASUBTYPE_I420);
    graph_->AddFilter(source.get(), u"Video Capture Device");
    graph_->AddFilter(rgbSink.get(), u"Video Renderer");
    graph_->AddFilter(i420Sink.get(), u"Other");

    // Neither offered subtype is I420, so no type fits and the connection fails.
    EXPECT_EQ(graph_->Connect(&source->out(), &i420Sink->in()), VFW_E_CANNOT_CONNECT);
    // Connect takes the output pin first; passing the input first is refused with a direction
    // error.
    EXPECT_EQ(graph_->Connect(&rgbSink->in(), &source->out()), VFW_E_INVALID_DIRECTION);
    ASSERT_EQ(graph_->Connect(&source->out(), &rgbSink->in()), S_OK);
    EXPECT_EQ(source->out().connectionType().get().subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(rgbSink->in().connectionType().get().subtype, MEDIASUBTYPE_RGB24);
    // Connecting an already connected pair is refused rather than redone.
    EXPECT_EQ(graph_->Connect(&source->out(), &rgbSink->in()), VFW_E_ALREADY_CONNECTED);

    ComPtr<IPin> peer;
    ASSERT_EQ(source->out().ConnectedTo(peer.put()), S_OK);
    EXPECT_EQ(peer.get(), static_cast<IPin*>(&rgbSink->in()));
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(rgbSink->in().ConnectionMediaType(&type), S_OK);
    // The connection type carries the source's VIDEOINFOHEADER block, and the copy handed out is
    // freed with freeMediaType.
    EXPECT_NE(videoInfo(type), nullptr);
    freeMediaType(type);

    // Disconnect is per end; a second time there is nothing to disconnect.
    EXPECT_EQ(graph_->Disconnect(&source->out()), S_OK);
    // Disconnecting only the source's end leaves the sink's pin still connected, as the next check
    // shows.
    EXPECT_EQ(graph_->Disconnect(&source->out()), S_FALSE);
    EXPECT_TRUE(rgbSink->in().isConnected());
    EXPECT_EQ(graph_->Disconnect(&rgbSink->in()), S_OK);

    // Removing a filter disconnects both ends of its connections.
    ASSERT_EQ(graph_->Connect(&source->out(), &rgbSink->in()), S_OK);
    // The pins are reconnected first so that removal has both ends to break.
    EXPECT_EQ(graph_->RemoveFilter(rgbSink.get()), S_OK);
    EXPECT_FALSE(source->out().isConnected());
    EXPECT_FALSE(rgbSink->in().isConnected());
}

// Lists filter names in enumeration order; a null fetched count is accepted because only one
// filter is asked for at a time, and the loop ends at the first result other than S_OK.
std::vector<std::u16string> filterNames(IGraphBuilder* graph) {
    std::vector<std::u16string> names;
    ComPtr<IEnumFilters> list;
    graph->EnumFilters(list.put());
    IBaseFilter* filter = nullptr;
    while (list->Next(1, &filter, nullptr) == S_OK) {
        names.push_back(nameOf(filter));
        filter->Release();
    }
    return names;
}

TEST_F(FilterGraphTest, ConnectPutsAConverterBetweenPinsThatDoNotMeet) {
    // Registering the render filters gives the graph the converter that Connect inserts below.
    registerRenderFilters();
    auto source = com::makeComObject<Source>(std::vector<MediaType>{videoType(MEDIASUBTYPE_I420, 320)});
    auto sink = com::makeComObject<Sink>(MEDIASUBTYPE_RGB24);
    graph_->AddFilter(source.get(), u"Video Capture Device");
    graph_->AddFilter(sink.get(), u"Video Renderer");

    ASSERT_EQ(graph_->Connect(&source->out(), &sink->in()), S_OK);
    // The inserted converter comes after the two filters the test added, under its own name.
    EXPECT_EQ(filterNames(graph_.get()),
              (std::vector<std::u16string>{u"Video Capture Device", u"Video Renderer", u"AVI Decompressor"}));
    ComPtr<IBaseFilter> converter;
    ASSERT_EQ(graph_->FindFilterByName(u"AVI Decompressor", converter.put()), S_OK);
    com::CLSID clsid{};
    converter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_AVIDec);

    // The source feeds the converter, which feeds the sink RGB24.
    ComPtr<IPin> peer;
    ASSERT_EQ(source->out().ConnectedTo(peer.put()), S_OK);
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    EXPECT_EQ(info.pFilter, converter.get());
    info.pFilter->Release();
    ASSERT_EQ(sink->in().ConnectedTo(peer.put()), S_OK);
    peer->QueryPinInfo(&info);
    EXPECT_EQ(info.pFilter, converter.get());
    info.pFilter->Release();
    // Each end keeps its own type, I420 on the source side and RGB24 on the sink side, so the
    // converter does the translation between them.
    EXPECT_EQ(source->out().connectionType().get().subtype, MEDIASUBTYPE_I420);
    EXPECT_EQ(sink->in().connectionType().get().subtype, MEDIASUBTYPE_RGB24);
}

TEST_F(FilterGraphTest, ConnectFailsAndLeavesNoConverterWhenNoneFits) {
    registerRenderFilters();
    auto source = com::makeComObject<Source>(std::vector<MediaType>{videoType(MEDIASUBTYPE_I420, 320)});
    auto sink = com::makeComObject<Sink>(MEDIASUBTYPE_YVU9);
    graph_->AddFilter(source.get(), u"Video Capture Device");
    graph_->AddFilter(sink.get(), u"Sink");

    // A sink that takes only YVU9 cannot be reached from I420 here, so Connect fails; afterward
    // the graph holds only the two added filters and both pins are free, so the failed attempt
    // leaves nothing behind.
    EXPECT_EQ(graph_->Connect(&source->out(), &sink->in()), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(filterNames(graph_.get()), (std::vector<std::u16string>{u"Video Capture Device", u"Sink"}));
    EXPECT_FALSE(source->out().isConnected());
    EXPECT_FALSE(sink->in().isConnected());
}

TEST_F(FilterGraphTest, StateChangesAreSynchronousAndInTheOrderOfTheData) {
    auto source = com::makeComObject<Source>(std::vector<MediaType>{videoType(MEDIASUBTYPE_RGB24, 320)});
    auto sink = com::makeComObject<Sink>(MEDIASUBTYPE_RGB24);
    // Added sink first, so that the order comes from the connection, not from the list.
    graph_->AddFilter(sink.get(), u"Sink");
    graph_->AddFilter(source.get(), u"Source");
    ASSERT_EQ(graph_->Connect(&source->out(), &sink->in()), S_OK);

    ComPtr<IMediaControl> control;
    // Run and Stop go through IMediaControl, which the same graph object exposes.
    ASSERT_EQ(graph_.as(control), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    FILTER_STATE state = State_Stopped;
    // A timeout of 0 still reports Running, since Run completed the change before returning.
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    // Waits for samples to flow so that Stop interrupts a live stream rather than an idle one.
    while (sink->received() < 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A connection cannot be broken while the graph is running.
    EXPECT_EQ(graph_->Disconnect(&sink->in()), VFW_E_NOT_STOPPED);
    ASSERT_EQ(control->Stop(), S_OK);
    // Stopped: the source's thread has ended and the sink had every sample when it stopped.
    EXPECT_EQ(sink->receivedAtStop(), source->delivered());
    EXPECT_EQ(sink->received(), source->delivered());
    // Run starts downstream first and Stop stops upstream first, so the sink is ready before the
    // first sample and stops only after the source's thread has ended.
    EXPECT_EQ(journal_, (std::vector<std::string>{"run sink", "run source", "stop source", "stop sink"}));

    ComPtr<IFilterGraph> plain;
    // IMediaControl leads back, through QueryInterface, to the same graph's IFilterGraph.
    EXPECT_EQ(control.as(plain), S_OK);
}

}  // namespace
