/*
 * Runs the two-pin transform. Samples reaching the input pin go through process, which asks the
 * subclass's transform for an output sample and passes it to the output pin when that pin is
 * connected. Connection events on either pin are forwarded to the filter's inputConnected and
 * outputConnected hooks. The output pin builds its offered types from the input's connection type,
 * so the output can connect only after the input. When the input connects again, an output that is
 * already connected is reconnected to the same peer.
 */
#include "media/transform_filter.h"

namespace media {
namespace {

// Compares major type, subtype and format type, and for VIDEOINFOHEADER formats only width, height
// and bit count. Two types that both lack a VIDEOINFOHEADER match on the GUIDs alone; a type with
// one never matches a type without one.
bool sameType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype) {
        return false;
    }
    const VIDEOINFOHEADER* va = videoInfo(a);
    const VIDEOINFOHEADER* vb = videoInfo(b);
    if (va == nullptr || vb == nullptr) {
        return va == vb;
    }
    return va->bmiHeader.biWidth == vb->bmiHeader.biWidth &&
           va->bmiHeader.biHeight == vb->bmiHeader.biHeight &&
           va->bmiHeader.biBitCount == vb->bmiHeader.biBitCount;
}

}  // namespace

TransformFilter::TransformFilter(const com::CLSID& clsid)
    : BaseFilter(clsid), input_(*this), output_(*this) {}

// out starts as a copy of the input sample, so its times and flags carry over. When transform
// returns S_FALSE, the sample is dropped but upstream still gets S_OK; a failure is passed back
// unchanged.
HRESULT TransformFilter::process(const Sample& sample) {
    Sample out = sample;
    const HRESULT hr = transform(sample, buffer_, out);
    if (hr != com::S_OK) {
        return com::failed(hr) ? hr : com::S_OK;
    }
    if (!output_.isConnected()) {
        return com::S_OK;
    }
    return output_.deliver(out);
}

// ---------------------------------------------------------------------------------------
// Input

TransformFilter::InputPin::InputPin(TransformFilter& filter)
    : BasePin(filter, PINDIR_INPUT, u"Input"), owner_(filter) {}

HRESULT TransformFilter::InputPin::checkMediaType(const AM_MEDIA_TYPE& type) {
    return com::succeeded(owner_.checkInputType(type)) ? com::S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TransformFilter::InputPin::completeConnect(const AM_MEDIA_TYPE& type) {
    const HRESULT hr = owner_.inputConnected(&type);
    if (com::failed(hr)) {
        return hr;
    }
    // An input that connects again (its source changed format) while the output stays
    // connected: the output is connected again too, with a type made from the new input, or
    // left unconnected when its peer takes none.
    com::ComPtr<IPin> peer;
    // ConnectedTo returns S_OK only while the output has a peer. Both ends are disconnected first,
    // then Connect is called with a null type, so the output's type is chosen again against the
    // new input.
    if (owner_.output_.ConnectedTo(peer.put()) == com::S_OK && peer) {
        peer->Disconnect();
        owner_.output_.Disconnect();
        owner_.output_.Connect(peer.get(), nullptr);
    }
    return com::S_OK;
}

void TransformFilter::InputPin::breakConnect() {
    owner_.inputConnected(nullptr);
    // What the stream was set up for has gone with the input: nothing is delivered until
    // the output connects again.
    if (owner_.output_.isConnected()) {
        owner_.outputConnected(nullptr, nullptr);
    }
}

HRESULT TransformFilter::InputPin::receive(const Sample& sample) { return owner_.process(sample); }

void TransformFilter::InputPin::endOfStream() { owner_.output_.deliverEndOfStream(); }

// ---------------------------------------------------------------------------------------
// Output

TransformFilter::OutputPin::OutputPin(TransformFilter& filter)
    : BasePin(filter, PINDIR_OUTPUT, u"Output"), owner_(filter) {}

HRESULT TransformFilter::OutputPin::checkMediaType(const AM_MEDIA_TYPE& type) {
    for (const MediaType& offered : mediaTypes()) {
        if (sameType(offered.get(), type)) {
            return com::S_OK;
        }
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

std::vector<MediaType> TransformFilter::OutputPin::mediaTypes() {
    // With no connected input there is nothing to offer, so the list is empty and checkMediaType
    // refuses every type.
    if (!owner_.input_.isConnected()) {
        return {};
    }
    return owner_.outputTypes(owner_.input_.connectionType().get());
}

HRESULT TransformFilter::OutputPin::completeConnect(const AM_MEDIA_TYPE& type) {
    const MediaType input = owner_.input_.connectionType();
    return owner_.outputConnected(&input.get(), &type);
}

void TransformFilter::OutputPin::breakConnect() { owner_.outputConnected(nullptr, nullptr); }

}  // namespace media
