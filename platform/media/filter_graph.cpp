/*
 * Keeps the graph's filters under unique names, connects their pins directly or through a
 * converter filter created by class id, and moves every filter between stopped, paused and
 * running. mutex_ guards the filter list; most methods copy or swap the list under it and then
 * call the filters with the lock released. stateMutex_ allows one state change at a time.
 * changeState orders the filters by their connections through upstreamFirst and reverses that
 * order for pause and run. Events are passed straight through to a MediaEventQueue.
 */
#include "media/filter_graph.h"

#include <algorithm>
#include <map>

#include "com/com_runtime.h"
#include "media/enumerators.h"
#include "media/filter_classes.h"
#include "media/pin_list.h"

namespace media {
namespace {

using com::ComPtr;
using com::E_POINTER;
using com::S_FALSE;
using com::S_OK;

// The filter a pin belongs to (not AddRef'ed: the pin's reference keeps it).
IBaseFilter* ownerOf(IPin* pin) {
    // PIN_INFO's filter arrives AddRef'ed; the Release below balances that count.
    PIN_INFO info{};
    if (com::failed(pin->QueryPinInfo(&info)) || info.pFilter == nullptr) {
        return nullptr;
    }
    info.pFilter->Release();
    return info.pFilter;
}

// What Connect puts between two pins that do not connect directly, in the order it tries.
struct Converter {
    com::CLSID clsid;
    const char16_t* name;
};
// Connect tries these in order and stops at the first that links both pins.
constexpr Converter kConverters[] = {
    {CLSID_AVIDec, u"AVI Decompressor"},
    {CLSID_Colour, u"Color Space Converter"},
};

// Registered by registerFilterGraph; aggregation is refused.
HRESULT createFilterGraph(com::IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) {
        return com::CLASS_E_NOAGGREGATION;
    }
    return com::makeComObject<FilterGraph>()->QueryInterface(iid, object);
}

}  // namespace

FilterGraph::~FilterGraph() {
    // Stopped first, because pins refuse Disconnect while their filter runs.
    Stop();
    // Connections hold references between filters: breaking them lets every filter go.
    std::vector<Entry> filters;
    {
        std::lock_guard lock(mutex_);
        // Swapped out under the lock so that the Disconnect and JoinFilterGraph calls run without
        // it; the references are released when `filters` goes out of scope.
        filters.swap(filters_);
    }
    for (Entry& entry : filters) {
        for (ComPtr<IPin>& pin : pinsOf(entry.filter.get())) {
            pin->Disconnect();
        }
        entry.filter->JoinFilterGraph(nullptr, nullptr);
    }
}

HRESULT FilterGraph::queryOther(REFIID iid, void** object) {
    if (iid == IFilterGraph::kIid) {
        *object = static_cast<IFilterGraph*>(static_cast<IGraphBuilder*>(this));
        AddRef();
        return S_OK;
    }
    // Asked of the filters in the order they were added, using a copy of the list so the lock is
    // not held during QueryInterface; the first filter that returns S_OK supplies the pointer.
    if (iid == IVideoWindow::kIid || iid == IBasicVideo::kIid) {
        std::vector<ComPtr<IBaseFilter>> filters;
        {
            std::lock_guard lock(mutex_);
            for (const Entry& entry : filters_) {
                filters.push_back(entry.filter);
            }
        }
        for (const ComPtr<IBaseFilter>& filter : filters) {
            if (filter->QueryInterface(iid, object) == S_OK) {
                return S_OK;
            }
        }
    }
    return com::E_NOINTERFACE;
}

// Caller holds mutex_. Names are cut to kMaxFilterName - 1 = 127 characters.
std::u16string FilterGraph::uniqueName(std::u16string name) const {
    if (name.size() > kMaxFilterName - 1) {
        name.resize(kMaxFilterName - 1);
    }
    const auto taken = [this](const std::u16string& n) {
        return std::any_of(filters_.begin(), filters_.end(),
                           [&](const Entry& e) { return e.name == n; });
    };
    if (!taken(name)) {
        return name;
    }
    // Appends " 1", " 2", ... and shortens the base so the result still fits: a taken
    // 127-character name becomes its first 125 characters plus " 1".
    for (uint32_t i = 1;; ++i) {
        std::string suffix = " " + std::to_string(i);
        std::u16string candidate =
            name.substr(0, std::min(name.size(), kMaxFilterName - 1 - suffix.size()));
        candidate.append(suffix.begin(), suffix.end());
        if (!taken(candidate)) {
            return candidate;
        }
    }
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, const char16_t* name) {
    if (filter == nullptr) {
        return E_POINTER;
    }
    std::u16string wanted;
    std::u16string given;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : filters_) {
            if (e.filter.get() == filter) {
                return com::E_INVALIDARG;  // already in this graph
            }
        }
        if (name != nullptr) {
            wanted = name;
        } else {
            // The counter is never reused; a caller-chosen name that clashes with it is still
            // caught by uniqueName.
            const std::string made = "Filter " + std::to_string(++unnamed_);
            wanted.assign(made.begin(), made.end());
        }
        given = uniqueName(wanted);
        // Listed before JoinFilterGraph and erased again if the join fails.
        filters_.push_back(Entry{ComPtr<IBaseFilter>(filter), given});
    }
    const HRESULT joined = filter->JoinFilterGraph(this, given.c_str());
    if (com::failed(joined)) {
        std::lock_guard lock(mutex_);
        std::erase_if(filters_, [filter](const Entry& e) { return e.filter.get() == filter; });
        return joined;
    }
    // Compared with the shortened request, so a name that was only cut to 127 characters still
    // gives S_OK; only a renamed duplicate gives VFW_S_DUPLICATE_NAME.
    const std::u16string asked = wanted.substr(0, kMaxFilterName - 1);
    return given == asked ? S_OK : VFW_S_DUPLICATE_NAME;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (filter == nullptr) {
        return E_POINTER;
    }
    // Keeps the filter alive after it leaves the list, until its pins are broken and it has left
    // the graph.
    ComPtr<IBaseFilter> held;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(filters_.begin(), filters_.end(),
                               [filter](const Entry& e) { return e.filter.get() == filter; });
        if (it == filters_.end()) {
            return VFW_E_NOT_FOUND;
        }
        held = it->filter;
        filters_.erase(it);
    }
    // Both ends are disconnected because a pin's Disconnect only breaks its own end.
    held->Stop();
    for (ComPtr<IPin>& pin : pinsOf(held.get())) {
        ComPtr<IPin> peer;
        if (pin->ConnectedTo(peer.put()) == S_OK) {
            peer->Disconnect();
        }
        pin->Disconnect();
    }
    held->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // The enumerator receives a snapshot; filters added later do not appear in it.
    std::vector<ComPtr<IBaseFilter>> list;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : filters_) {
            list.push_back(e.filter);
        }
    }
    *out = com::makeComObject<ReferenceEnumerator<IEnumFilters, IBaseFilter>>(std::move(list)).detach();
    return S_OK;
}

HRESULT FilterGraph::FindFilterByName(const char16_t* name, IBaseFilter** filter) {
    if (name == nullptr || filter == nullptr) {
        return E_POINTER;
    }
    *filter = nullptr;
    std::lock_guard lock(mutex_);
    for (const Entry& e : filters_) {
        if (e.name == name) {
            *filter = ComPtr<IBaseFilter>(e.filter).detach();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
    if (out == nullptr || in == nullptr) {
        return E_POINTER;
    }
    // Starts from the wrong directions, so a failing QueryDirection rejects the pair.
    PIN_DIRECTION outDirection = PINDIR_INPUT;
    PIN_DIRECTION inDirection = PINDIR_OUTPUT;
    out->QueryDirection(&outDirection);
    in->QueryDirection(&inDirection);
    if (outDirection != PINDIR_OUTPUT || inDirection != PINDIR_INPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    return out->Connect(in, type);
}

HRESULT FilterGraph::Connect(IPin* out, IPin* in) {
    const HRESULT direct = ConnectDirect(out, in, nullptr);
    // These failures would recur through any converter, so they are returned at once; other
    // failures, such as a type mismatch, go on to try the converters.
    if (com::succeeded(direct) || direct == E_POINTER || direct == VFW_E_INVALID_DIRECTION ||
        direct == VFW_E_ALREADY_CONNECTED || direct == VFW_E_NOT_STOPPED) {
        return direct;
    }
    for (const Converter& converter : kConverters) {
        if (com::succeeded(connectThrough(converter.clsid, converter.name, out, in))) {
            return S_OK;
        }
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::connectThrough(const com::CLSID& clsid, const char16_t* name, IPin* out, IPin* in) {
    ComPtr<IBaseFilter> filter;
    HRESULT hr = com::createInstance(clsid, filter);
    if (com::failed(hr)) {
        return hr;
    }
    hr = AddFilter(filter.get(), name);
    if (com::failed(hr)) {
        return hr;
    }
    ComPtr<IPin> input;
    ComPtr<IPin> output;
    // The converter's first input pin and first output pin are used.
    for (ComPtr<IPin>& pin : pinsOf(filter.get())) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        pin->QueryDirection(&direction);
        ComPtr<IPin>& slot = direction == PINDIR_INPUT ? input : output;
        if (!slot) {
            slot = pin;
        }
    }
    hr = input && output ? ConnectDirect(out, input.get(), nullptr) : VFW_E_CANNOT_CONNECT;
    if (com::succeeded(hr)) {
        hr = ConnectDirect(output.get(), in, nullptr);
    }
    if (com::failed(hr)) {
        // RemoveFilter disconnects both ends of every pin, so when only `out` was connected it is
        // left unconnected again.
        RemoveFilter(filter.get());  // breaks whatever it had connected
    }
    return hr;
}

HRESULT FilterGraph::Disconnect(IPin* pin) {
    if (pin == nullptr) {
        return E_POINTER;
    }
    return pin->Disconnect();
}

std::vector<ComPtr<IBaseFilter>> FilterGraph::upstreamFirst() {
    std::vector<ComPtr<IBaseFilter>> filters;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : filters_) {
            filters.push_back(e.filter);
        }
    }
    // Count, for each filter, the connected input pins fed by other filters; take filters
    // whose feeders are all taken (a cycle, which connections cannot make, would end it).
    std::map<IBaseFilter*, std::vector<IBaseFilter*>> downstream;
    std::map<IBaseFilter*, int> feeders;
    for (const auto& f : filters) {
        // Creates a zero count, so a filter with no connected inputs can be taken.
        feeders[f.get()];
        for (ComPtr<IPin>& pin : pinsOf(f.get())) {
            PIN_DIRECTION direction = PINDIR_INPUT;
            ComPtr<IPin> peer;
            // Counts connections: a filter fed twice by the same filter gets 2 and is listed twice
            // downstream, so both are counted off.
            if (pin->QueryDirection(&direction) == S_OK && direction == PINDIR_OUTPUT &&
                pin->ConnectedTo(peer.put()) == S_OK) {
                // A peer whose owner cannot be found is not counted as a feeder.
                if (IBaseFilter* next = ownerOf(peer.get())) {
                    downstream[f.get()].push_back(next);
                    ++feeders[next];
                }
            }
        }
    }
    std::vector<ComPtr<IBaseFilter>> ordered;
    std::vector<bool> taken(filters.size(), false);
    while (ordered.size() < filters.size()) {
        bool progress = false;
        // With list [W, D, S] for S→D→W, the first pass takes only S, the second takes D, and the
        // third takes W, giving S, D, W.
        for (size_t i = 0; i < filters.size(); ++i) {
            if (!taken[i] && feeders[filters[i].get()] == 0) {
                taken[i] = true;
                progress = true;
                ordered.push_back(filters[i]);
                for (IBaseFilter* next : downstream[filters[i].get()]) {
                    --feeders[next];
                }
            }
        }
        // When no filter can be taken, the rest are appended in list order so that each still gets
        // the state change.
        if (!progress) {
            for (size_t i = 0; i < filters.size(); ++i) {
                if (!taken[i]) {
                    ordered.push_back(filters[i]);
                }
            }
            break;
        }
    }
    return ordered;
}

HRESULT FilterGraph::changeState(FILTER_STATE target) {
    std::lock_guard state(stateMutex_);
    std::vector<ComPtr<IBaseFilter>> order = upstreamFirst();
    if (target != State_Stopped) {
        std::reverse(order.begin(), order.end());  // sinks first
    }
    HRESULT result = S_OK;
    // Every filter is called even after one fails; the result is the first failure.
    for (const auto& filter : order) {
        HRESULT hr = S_OK;
        switch (target) {
            case State_Stopped:
                hr = filter->Stop();
                break;
            case State_Paused:
                hr = filter->Pause();
                break;
            case State_Running:
                hr = filter->Run(0);
                break;
        }
        if (com::failed(hr) && com::succeeded(result)) {
            result = hr;
        }
    }
    if (com::failed(result) && target != State_Stopped) {
        // A filter refused: the graph goes back to stopped rather than half running.
        for (const auto& filter : upstreamFirst()) {
            filter->Stop();
        }
        state_ = State_Stopped;
        return result;
    }
    state_ = target;
    return result;
}

HRESULT FilterGraph::Run() { return changeState(State_Running); }
HRESULT FilterGraph::Pause() { return changeState(State_Paused); }
HRESULT FilterGraph::Stop() { return changeState(State_Stopped); }

HRESULT FilterGraph::GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2,
                              int32_t timeoutMs) {
    return events_.next(code, param1, param2, timeoutMs);
}

HRESULT FilterGraph::SetNotifyWindow(ui::HWND window, uint32_t message, intptr_t instance) {
    events_.setNotifyWindow(window, message, instance);
    return S_OK;
}

HRESULT FilterGraph::Notify(int32_t code, intptr_t param1, intptr_t param2) {
    events_.notify(code, param1, param2);
    return S_OK;
}

// The timeout is unused; changeState is synchronous, so the state read here is final.
HRESULT FilterGraph::GetState(int32_t, FILTER_STATE* state) {
    if (state == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(stateMutex_);
    *state = state_;
    return S_OK;
}

void registerFilterGraph() { com::registerClass(CLSID_FilterGraph, &createFilterGraph); }

}  // namespace media
