/*
 * Implements the connection handshake, the IPin and IBaseFilter plumbing and sample delivery that
 * the layer's pins and filters share. An output pin's Connect picks a type: the caller's type when
 * it is complete, or else the first candidate that fits the caller's pattern, taken from its own
 * proposals and then the receiver's. It asks the input pin through ReceiveConnection, then records
 * the peer and completes its own side, undoing both if that fails. Each pin keeps its peer and
 * type under its own mutex, and the filter keeps its state, graph and name under its mutex. State
 * changes run the subclass hook first and record the new state only if the hook succeeds; a Run
 * from stopped goes through Pause first.
 */
#include "media/base_filter.h"

#include <algorithm>
#include <cstring>

#include "media/enumerators.h"

namespace media {
namespace {

using com::ComPtr;
using com::E_POINTER;
using com::S_FALSE;
using com::S_OK;

// A type that names its major type, subtype and format is complete; anything less is a
// pattern that proposed types are matched against.
bool complete(const AM_MEDIA_TYPE& type) {
    // If any of the three fields is GUID_NULL, the type is only a pattern, and Connect searches
    // the proposals instead of trying it directly.
    return type.majortype != com::GUID_NULL && type.subtype != com::GUID_NULL &&
           type.formattype != com::GUID_NULL;
}

// A null pattern matches everything. Otherwise each pattern field left at GUID_NULL is a wildcard,
// and each field that is set must equal the proposal's; a pattern with only majortype set to video
// matches any video subtype and format.
bool matches(const AM_MEDIA_TYPE& proposed, const AM_MEDIA_TYPE* pattern) {
    if (pattern == nullptr) {
        return true;
    }
    return (pattern->majortype == com::GUID_NULL || pattern->majortype == proposed.majortype) &&
           (pattern->subtype == com::GUID_NULL || pattern->subtype == proposed.subtype) &&
           (pattern->formattype == com::GUID_NULL || pattern->formattype == proposed.formattype);
}

// Truncates to kMaxFilterName - 1 characters so the terminator always fits, which means a name of
// exactly kMaxFilterName characters loses its last one.
void copyName(const std::u16string& name, char16_t (&out)[kMaxFilterName]) {
    const size_t n = std::min<size_t>(name.size(), kMaxFilterName - 1);
    std::copy_n(name.data(), n, out);
    out[n] = u'\0';
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Pins

BasePin::BasePin(BaseFilter& filter, PIN_DIRECTION direction, std::u16string name)
    : filter_(filter), direction_(direction), name_(std::move(name)) {}

HRESULT BasePin::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // Both IPin and IUnknown return the IPin pointer, and the reference taken lands on the filter
    // because AddRef forwards to it.
    if (iid == IPin::kIid || iid == com::IUnknown::kIid) {
        *object = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    // `*object` is already null here, so a subclass that declines leaves it null.
    return queryExtra(iid, object);
}

// Pins have no count of their own: a reference to a pin keeps the whole filter alive.
uint32_t BasePin::AddRef() { return filter_.AddRef(); }
uint32_t BasePin::Release() { return filter_.Release(); }

bool BasePin::isConnected() const {
    std::lock_guard lock(mutex_);
    return peerPin_ != nullptr;
}

BasePin* BasePin::peer() const {
    std::lock_guard lock(mutex_);
    return peerPin_;
}

MediaType BasePin::connectionType() const {
    std::lock_guard lock(mutex_);
    return type_;
}

// peer_ holds a counted reference for ConnectedTo, and peerPin_ holds the raw layer pointer for
// delivery. Both change together with the type under one lock, and a null type clears the stored
// type.
void BasePin::setConnection(BasePin* peer, const AM_MEDIA_TYPE* type) {
    std::lock_guard lock(mutex_);
    peerPin_ = peer;
    peer_ = ComPtr<IPin>(peer);
    type_ = type != nullptr ? MediaType(*type) : MediaType();
}

// The receiver checks and records first; only then does this side record and run completeConnect.
// If completeConnect fails, the receiver is disconnected and this side is cleared, so neither pin
// keeps a half-made connection.
HRESULT BasePin::tryConnect(BasePin& receiver, const AM_MEDIA_TYPE& type) {
    // The type is checked here before the receiver is asked; the receiver runs its own
    // checkMediaType in ReceiveConnection.
    if (com::failed(checkMediaType(type))) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const HRESULT received = receiver.ReceiveConnection(this, &type);
    if (com::failed(received)) {
        return received;
    }
    setConnection(&receiver, &type);
    const HRESULT completed = completeConnect(type);
    if (com::failed(completed)) {
        receiver.Disconnect();
        setConnection(nullptr, nullptr);
        return completed;
    }
    return S_OK;
}

HRESULT BasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
    if (receiver == nullptr) {
        return E_POINTER;
    }
    if (direction_ != PINDIR_OUTPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    if (isConnected()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (filter_.state() != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    // Samples travel only between pins of this layer.
    auto* input = dynamic_cast<BasePin*>(receiver);
    // A pin from outside this layer can't receive Samples, so it is refused outright instead of
    // being negotiated with.
    if (input == nullptr) {
        return VFW_E_CANNOT_CONNECT;
    }
    if (input->direction() != PINDIR_INPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    // A complete type is tried alone: if it fails, its failure is returned as is and the proposals
    // are not tried.
    if (type != nullptr && complete(*type)) {
        return tryConnect(*input, *type);
    }
    // The output pin's types come first, then the input's, each list best first, and the first
    // candidate that fits the pattern and that both sides accept wins. With a pattern of {video,
    // NULL, NULL}, audio candidates are skipped and a rejected video candidate just moves on to
    // the next.
    for (BasePin* proposer : {static_cast<BasePin*>(this), input}) {
        for (const MediaType& candidate : proposer->mediaTypes()) {
            if (matches(candidate.get(), type) && com::succeeded(tryConnect(*input, candidate.get()))) {
                return S_OK;
            }
        }
    }
    // Also returned when neither pin proposes any type.
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT BasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (connector == nullptr || type == nullptr) {
        return E_POINTER;
    }
    if (direction_ != PINDIR_INPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    if (isConnected()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (filter_.state() != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    auto* output = dynamic_cast<BasePin*>(connector);
    // A foreign pin gets VFW_E_INVALID_DIRECTION here, not the VFW_E_CANNOT_CONNECT that Connect
    // returns for one.
    if (output == nullptr || output->direction() != PINDIR_OUTPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    if (com::failed(checkMediaType(*type))) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The connection is recorded before completeConnect so that the subclass hook already sees it,
    // and it is cleared again if the hook fails.
    setConnection(output, type);
    const HRESULT completed = completeConnect(*type);
    if (com::failed(completed)) {
        setConnection(nullptr, nullptr);
    }
    return completed;
}

// Only this side is disconnected; the connected pin keeps its record until Disconnect is also
// called on it.
HRESULT BasePin::Disconnect() {
    if (filter_.state() != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    if (!isConnected()) {
        return S_FALSE;
    }
    breakConnect();
    setConnection(nullptr, nullptr);
    return S_OK;
}

HRESULT BasePin::ConnectedTo(IPin** pin) {
    if (pin == nullptr) {
        return E_POINTER;
    }
    // Under the lock, the caller gets a reference of its own to the peer; with no peer the result
    // is null and VFW_E_NOT_CONNECTED.
    std::lock_guard lock(mutex_);
    *pin = ComPtr<IPin>(peer_).detach();
    return *pin != nullptr ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT BasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(mutex_);
    // When the pin is unconnected, the caller's structure is zeroed rather than left with stale
    // contents.
    if (peerPin_ == nullptr) {
        std::memset(type, 0, sizeof *type);
        return VFW_E_NOT_CONNECTED;
    }
    return copyMediaType(type, &type_.get());
}

HRESULT BasePin::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    // The filter is handed out AddRef'ed, so the caller must release it.
    info->pFilter = &filter_;
    filter_.AddRef();
    info->dir = direction_;
    copyName(name_, info->achName);
    return S_OK;
}

HRESULT BasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (direction == nullptr) {
        return E_POINTER;
    }
    *direction = direction_;
    return S_OK;
}

HRESULT BasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    // Any failure of checkMediaType becomes S_FALSE, a plain no rather than an error.
    return com::succeeded(checkMediaType(*type)) ? S_OK : S_FALSE;
}

// The enumerator is built from the list mediaTypes() returns at this call.
HRESULT BasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (types == nullptr) {
        return E_POINTER;
    }
    *types = com::makeComObject<MediaTypeSnapshot<IEnumMediaTypes>>(mediaTypes()).detach();
    return S_OK;
}

// Runs the input pin's receive on the caller's thread and returns its result unchanged.
HRESULT BasePin::deliver(const Sample& sample) {
    BasePin* input = peer();
    if (direction_ != PINDIR_OUTPUT || input == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    // The connection stays while samples flow: pins disconnect only when stopped, and a
    // filter's stop ends its delivering threads first.
    return input->receive(sample);
}

void BasePin::deliverEndOfStream() {
    // Does nothing on an input pin or an unconnected output.
    if (BasePin* input = peer(); input != nullptr && direction_ == PINDIR_OUTPUT) {
        input->endOfStream();
    }
}

// ---------------------------------------------------------------------------------------
// Filters

HRESULT BaseFilter::GetClassID(com::CLSID* clsid) {
    if (clsid == nullptr) {
        return E_POINTER;
    }
    *clsid = clsid_;
    return S_OK;
}

FILTER_STATE BaseFilter::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// Stopping when already stopped returns S_OK without calling onStop; if onStop fails, the state
// stays what it was.
HRESULT BaseFilter::Stop() {
    if (state() == State_Stopped) {
        return S_OK;
    }
    const HRESULT hr = onStop();
    if (com::succeeded(hr)) {
        std::lock_guard lock(mutex_);
        state_ = State_Stopped;
    }
    return hr;
}

HRESULT BaseFilter::Pause() {
    if (state() == State_Paused) {
        return S_OK;
    }
    const HRESULT hr = onPause();
    if (com::succeeded(hr)) {
        std::lock_guard lock(mutex_);
        state_ = State_Paused;
    }
    return hr;
}

// From stopped, Run goes through Pause so that onRun always starts from paused. If onRun then
// fails, the filter stays paused, not stopped.
HRESULT BaseFilter::Run(int64_t start) {
    if (state() == State_Running) {
        return S_OK;
    }
    if (state() == State_Stopped) {
        const HRESULT paused = Pause();
        if (com::failed(paused)) {
            return paused;
        }
    }
    const HRESULT hr = onRun(start);
    if (com::succeeded(hr)) {
        std::lock_guard lock(mutex_);
        state_ = State_Running;
    }
    return hr;
}

// The timeout is unused: state changes here finish before they return, so the state is reported at
// once.
HRESULT BaseFilter::GetState(uint32_t, FILTER_STATE* state) {
    if (state == nullptr) {
        return E_POINTER;
    }
    *state = this->state();
    return S_OK;
}

HRESULT BaseFilter::EnumPins(IEnumPins** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // Each entry takes a reference, which lands on the filter, and the enumerator holds the list.
    std::vector<ComPtr<IPin>> list;
    for (BasePin* pin : pins()) {
        list.emplace_back(pin);
    }
    *out = com::makeComObject<ReferenceEnumerator<IEnumPins, IPin>>(std::move(list)).detach();
    return S_OK;
}

HRESULT BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(mutex_);
    copyName(name_, info->achName);
    // The graph is AddRef'ed for the caller, although the filter itself holds it without a
    // reference.
    info->pGraph = graph_;
    if (graph_ != nullptr) {
        graph_->AddRef();
    }
    return S_OK;
}

HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* graph, const char16_t* name) {
    std::lock_guard lock(mutex_);
    // A filter is in one graph at a time: it must leave one before it joins another.
    if (graph != nullptr && graph_ != nullptr && graph != graph_) {
        return com::E_UNEXPECTED;
    }
    graph_ = graph;
    name_ = graph != nullptr && name != nullptr ? std::u16string(name) : std::u16string();
    return S_OK;
}

IFilterGraph* BaseFilter::graph() const {
    std::lock_guard lock(mutex_);
    return graph_;
}

std::u16string BaseFilter::graphName() const {
    std::lock_guard lock(mutex_);
    return name_;
}

}  // namespace media
