#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "media/filter_interfaces.h"
#include "media/media_event_queue.h"
#include "media/window_interfaces.h"

// The filter graph manager: the filters of one graph under unique names, connections between
// their pins, and the graph's state. State changes are synchronous and go through the
// filters in the order of the data: run and pause from the last filter back to the sources,
// so that every filter is ready before data reaches it; stop from the sources on, so that no
// data arrives at a filter that has stopped and every sink has all its data when it finishes.
namespace media {

class FilterGraph final
    : public com::ComObject<IGraphBuilder, IMediaControl, IMediaEventEx, IMediaEventSink> {
public:
    FilterGraph() = default;
    ~FilterGraph() override;

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** filters) override;
    HRESULT FindFilterByName(const char16_t* name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect(IPin* pin) override;
    // IGraphBuilder: directly, or else through the first converter filter (the AVI
    // Decompressor, then the Color Space Converter) that both pins connect to; the
    // converter stays in the graph under its own name.
    HRESULT Connect(IPin* out, IPin* in) override;
    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(int32_t timeoutMs, FILTER_STATE* state) override;
    // IMediaEventEx
    HRESULT GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeoutMs) override;
    HRESULT FreeEventParams(int32_t, intptr_t, intptr_t) override { return com::S_OK; }
    HRESULT SetNotifyWindow(ui::HWND window, uint32_t message, intptr_t instance) override;
    // IMediaEventSink
    HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) override;

protected:
    // IFilterGraph; IVideoWindow and IBasicVideo of the first filter that has them (the
    // renderer), as a graph forwards them.
    HRESULT queryOther(REFIID iid, void** object) override;

private:
    struct Entry {
        com::ComPtr<IBaseFilter> filter;
        std::u16string name;
    };
    // The filters with every filter after those that feed it.
    std::vector<com::ComPtr<IBaseFilter>> upstreamFirst();
    std::u16string uniqueName(std::u16string name) const;
    HRESULT changeState(FILTER_STATE target);
    // Adds the converter and connects out to it and it to in, or leaves the graph as it was.
    HRESULT connectThrough(const com::CLSID& clsid, const char16_t* name, IPin* out, IPin* in);

    mutable std::mutex mutex_;   // the filter list
    std::mutex stateMutex_;      // one state change at a time
    std::vector<Entry> filters_;
    FILTER_STATE state_ = State_Stopped;
    uint32_t unnamed_ = 0;
    MediaEventQueue events_;
};

// Registers the filter graph manager's class with the component runtime.
void registerFilterGraph();

}  // namespace media
