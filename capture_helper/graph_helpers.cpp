/*
 * Wraps the filter-graph calls that the capture recipes are built from. Filters are added, looked
 * up and removed by graph name, and wideName cuts that name to the same length every time, so
 * adding and later finding use an identical string. Pins are addressed by their ordinal in
 * pinsOf's enumeration order. Connections go through the IGraphBuilder of whatever graph the
 * source filter is in, while disconnection and removal go through the device record's graph.
 * changeGraphState keeps the record's state in step with the media control, and attachWindow
 * places the renderer's window inside the owner window.
 */
#include "capture_helper/graph_helpers.h"

#include <cstring>
#include <string>

#include "capture_helper/messages.h"
#include "com/com_runtime.h"
#include "com/text.h"
#include "com/variant.h"
#include "media/device_enumeration.h"

namespace vidflow {
namespace {

using com::S_OK;

// Converts to UTF-16 and keeps at most kMaxFilterName - 1 code units, which leaves room for a
// terminator in a fixed name field. A null name becomes the empty name. Any name longer than that
// keeps only its first kMaxFilterName - 1 units, so two names that differ only past that point
// land on the same graph name.
std::u16string wideName(const char* name) {
    std::u16string wide = com::ansiToWide(name != nullptr ? name : "");
    if (wide.size() > media::kMaxFilterName - 1) {
        wide.resize(media::kMaxFilterName - 1);
    }
    return wide;
}

// Compares COM identity: both pointers are queried for IUnknown and those results are compared,
// because two different interfaces of one object can have different addresses. A null on either
// side, or a failed query on a, counts as not the same.
bool sameObject(com::IUnknown* a, com::IUnknown* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    ComPtr<com::IUnknown> ia;
    ComPtr<com::IUnknown> ib;
    a->QueryInterface(com::IUnknown::kIid, ia.putVoid());
    b->QueryInterface(com::IUnknown::kIid, ib.putVoid());
    return ia && ia.get() == ib.get();
}

}  // namespace

// QueryPinInfo adds a reference to the owning filter, and that reference is released at once
// because only the name is used. A null pin or a failed query gives the empty string.
std::string pinName(IPin* pin) {
    media::PIN_INFO info{};
    if (pin == nullptr || pin->QueryPinInfo(&info) != S_OK) {
        return {};
    }
    if (info.pFilter != nullptr) {
        info.pFilter->Release();
    }
    char name[kNameBytes];
    com::wideToAnsi(info.achName, name, sizeof name);
    return name;
}

HRESULT addFilterAs(VideoDeviceRecord& record, IBaseFilter* filter, const char* name,
                    ComPtr<IBaseFilter>& out) {
    // out is cleared first, so every early return leaves it null.
    out.reset();
    if (filter == nullptr) {
        return com::E_POINTER;
    }
    if (!record.graph) {
        return com::E_FAIL;
    }
    // The lookup runs even when AddFilter fails. Its status is what the caller gets, so a failed
    // add is not reported when a filter of that name is already present.
    const std::u16string wide = wideName(name);
    const HRESULT added = record.graph->AddFilter(filter, wide.c_str());
    const HRESULT found = record.graph->FindFilterByName(wide.c_str(), out.put());
    // A filter already in the graph under that name is the one the recipes use; the new one
    // would only sit there unconnected.
    if (com::succeeded(added) && out && !sameObject(out.get(), filter)) {
        record.graph->RemoveFilter(filter);
    }
    return found;
}

HRESULT addNamedFilter(VideoDeviceRecord& record, const com::CLSID& clsid, const char* name,
                       ComPtr<IBaseFilter>& out) {
    out.reset();
    ComPtr<IBaseFilter> created;
    const HRESULT hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER,
                                             IBaseFilter::kIid, created.putVoid());
    if (com::failed(hr) || !created) {
        // A creation that reports success but yields no pointer is turned into E_FAIL; out stays
        // null in both cases.
        return com::failed(hr) ? hr : com::E_FAIL;
    }
    return addFilterAs(record, created.get(), name, out);
}

ComPtr<IBaseFilter> findByName(VideoDeviceRecord& record, const char* name) {
    ComPtr<IBaseFilter> filter;
    if (record.graph) {
        // FindFilterByName's status is dropped; a null result is the only sign that nothing
        // matched.
        record.graph->FindFilterByName(wideName(name).c_str(), filter.put());
    }
    return filter;
}

void removeByName(VideoDeviceRecord& record, const char* name) {
    if (ComPtr<IBaseFilter> filter = findByName(record, name)) {
        record.graph->RemoveFilter(filter.get());
    }
}

HRESULT connectPins(IBaseFilter* source, int outOrdinal, IBaseFilter* destination, int inOrdinal) {
    if (source == nullptr || destination == nullptr) {
        return com::E_INVALIDARG;
    }
    // Both pin lists are taken before the ordinals are checked. A negative ordinal, or one past
    // the end of either list, gives E_FAIL without any message.
    std::vector<ComPtr<IPin>> outs = pinsOf(source, media::PINDIR_OUTPUT);
    std::vector<ComPtr<IPin>> ins = pinsOf(destination, media::PINDIR_INPUT);
    if (outOrdinal < 0 || inOrdinal < 0 || static_cast<size_t>(outOrdinal) >= outs.size() ||
        static_cast<size_t>(inOrdinal) >= ins.size()) {
        return com::E_FAIL;
    }
    media::FILTER_INFO info{};
    HRESULT hr = source->QueryFilterInfo(&info);
    // QueryFilterInfo adds a reference to the graph, and adopt takes it over so that it is
    // released. A filter that is in no graph has a null pGraph and ends in E_FAIL.
    ComPtr<media::IFilterGraph> graph = ComPtr<media::IFilterGraph>::adopt(info.pGraph);
    ComPtr<media::IGraphBuilder> builder;
    if (com::succeeded(hr) && graph) {
        hr = graph->QueryInterface(media::IGraphBuilder::kIid, builder.putVoid());
    } else if (com::succeeded(hr)) {
        hr = com::E_FAIL;
    }
    if (com::failed(hr) || !builder) {
        // Only a missing builder shows the connect message here; a failed Connect returns its
        // status without one.
        showMessage(kMsgConnectFailed);
        return com::failed(hr) ? hr : com::E_FAIL;
    }
    return builder->Connect(outs[static_cast<size_t>(outOrdinal)].get(),
                            ins[static_cast<size_t>(inOrdinal)].get());
}

void disconnectDownstream(VideoDeviceRecord& record, IBaseFilter* filter) {
    if (filter == nullptr || !record.graph) {
        return;
    }
    // Recurses into each peer filter before breaking the link, so a chain is undone from its far
    // end back toward this filter.
    for (ComPtr<IPin>& pin : pinsOf(filter)) {
        ComPtr<IPin> peer;
        if (pin->ConnectedTo(peer.put()) != S_OK || !peer) {
            continue;
        }
        media::PIN_INFO info{};
        if (peer->QueryPinInfo(&info) != S_OK) {
            // A peer whose info cannot be read ends the whole walk; any pins after it stay
            // connected.
            return;
        }
        // adopt releases the filter reference that QueryPinInfo added, including for peers that
        // are skipped just below.
        ComPtr<IBaseFilter> peerFilter = ComPtr<IBaseFilter>::adopt(info.pFilter);
        // A peer that is not an input is the upstream side of one of this filter's input pins;
        // skipping it keeps the walk going only downstream.
        if (info.dir != media::PINDIR_INPUT) {
            continue;
        }
        disconnectDownstream(record, peerFilter.get());
        // Both ends are disconnected through the graph; a failure on either one stops the walk.
        if (com::failed(record.graph->Disconnect(peer.get())) ||
            com::failed(record.graph->Disconnect(pin.get()))) {
            return;
        }
    }
}

bool friendlyName(media::IMoniker* moniker, char (&name)[kNameBytes]) {
    ComPtr<media::IPropertyBag> bag;
    if (com::failed(moniker->BindToStorage(nullptr, nullptr, media::IPropertyBag::kIid, bag.putVoid())) ||
        !bag) {
        return false;
    }
    com::VARIANT value;
    com::VariantInit(&value);
    // The value is used only when it is a BSTR, and a null BSTR is read as the empty string.
    // VariantClear runs on every path after VariantInit, freeing whatever the bag allocated.
    const bool read = bag->Read(u"FriendlyName", &value, nullptr) == S_OK && value.vt == com::VT_BSTR;
    if (read) {
        com::wideToAnsi(value.bstrVal != nullptr ? value.bstrVal : u"", name, sizeof name);
    }
    com::VariantClear(&value);
    return read;
}

HRESULT lookupCompressor(const com::CLSID& category, const char* name, ComPtr<IBaseFilter>& out) {
    ComPtr<media::ICreateDevEnum> devices;
    // Creates a new system device enumerator on each call.
    HRESULT hr = com::CoCreateInstance(media::CLSID_SystemDeviceEnum, nullptr,
                                       com::CLSCTX_INPROC_SERVER, media::ICreateDevEnum::kIid,
                                       devices.putVoid());
    if (com::failed(hr)) {
        return hr;
    }
    ComPtr<media::IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(category, monikers.put(), 0);
    // An S_FALSE from CreateClassEnumerator, as for a category with no members, is passed back
    // with out left untouched.
    if (hr != S_OK || !monikers) {
        return hr;
    }
    monikers->Reset();
    media::IMoniker* raw = nullptr;
    // Each moniker is adopted so that it is released after its iteration. The first one whose
    // friendly name equals name exactly, including case, is bound to an IBaseFilter, and that
    // bind's status is returned.
    while ((hr = monikers->Next(1, &raw, nullptr)) == S_OK) {
        ComPtr<media::IMoniker> moniker = ComPtr<media::IMoniker>::adopt(raw);
        char friendly[kNameBytes];
        if (friendlyName(moniker.get(), friendly) && std::strcmp(friendly, name) == 0) {
            return moniker->BindToObject(nullptr, nullptr, IBaseFilter::kIid, out.putVoid());
        }
    }
    // When no name matches, the status that ended Next is returned.
    return hr;
}

HRESULT lookupCompressor(const com::CLSID& category, std::initializer_list<const char*> names,
                         ComPtr<IBaseFilter>& out) {
    // Tries the names in order, running a fresh enumeration for each, and stops at the first S_OK.
    // An empty list returns S_FALSE, and a failing name does not stop the loop.
    HRESULT hr = com::S_FALSE;
    for (const char* name : names) {
        hr = lookupCompressor(category, name, out);
        if (hr == S_OK) {
            break;
        }
    }
    return hr;
}

HRESULT changeGraphState(int index, int state) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return com::E_INVALIDARG;
    }
    if (!record->mediaControl) {
        return com::E_FAIL;
    }
    HRESULT hr;
    switch (state) {
    case kRun:
        hr = record->mediaControl->Run();
        break;
    case kPause:
        hr = record->mediaControl->Pause();
        break;
    case kStop:
        hr = record->mediaControl->Stop();
        break;
    default:
        return com::E_FAIL;
    }
    // The state is written only after the media-control call succeeds, so record->state is the
    // last transition that worked. An unknown state code changes nothing and gives E_FAIL.
    if (com::succeeded(hr)) {
        record->state = state;
    }
    return hr;
}

void attachWindow(VideoDeviceRecord& record, bool shown) {
    // The window interface is queried again on each call and kept in the record. Without a graph
    // or the interface, it stays null and nothing else is done.
    record.videoWindow.reset();
    if (!record.graph ||
        record.graph->QueryInterface(media::IVideoWindow::kIid, record.videoWindow.putVoid()) != S_OK ||
        !record.videoWindow) {
        return;
    }
    const int32_t style = ui::GetWindowLong(record.ownerWindow, ui::GWL_STYLE);
    // Adds WS_CLIPCHILDREN so the owner's painting leaves the video child's area alone. A style of
    // 0, as when the read fails, is left unchanged.
    if (style != 0 && (static_cast<uint32_t>(style) & ui::WS_CLIPCHILDREN) == 0) {
        ui::SetWindowLong(record.ownerWindow, ui::GWL_STYLE,
                          static_cast<int32_t>(static_cast<uint32_t>(style) | ui::WS_CLIPCHILDREN));
    }
    record.videoWindow->put_Owner(record.ownerWindow);
    record.videoWindow->put_MessageDrain(nullptr);
    record.videoWindow->put_WindowStyle(static_cast<int32_t>(ui::WS_CHILD | ui::WS_CLIPSIBLINGS));
    // windowRect holds left, top, right and bottom, and width and height are the differences. For
    // example, {10, 20, 330, 260} gives a 320 by 240 window at (10, 20).
    record.videoWindow->SetWindowPosition(record.windowRect[0], record.windowRect[1],
                                          record.windowRect[2] - record.windowRect[0],
                                          record.windowRect[3] - record.windowRect[1]);
    record.videoWindow->put_Visible(shown ? media::OATRUE : media::OAFALSE);
}

}  // namespace vidflow
