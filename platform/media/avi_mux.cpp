/*
 * Implements the AVI Mux filter's pins and run states on top of AviWriter. Input pins forward type
 * checks, connections and samples to the filter, and the output pin accepts only a peer that is a
 * ByteSink. onPause builds a writer over that sink with one stream per connected input and starts
 * the file. receive passes samples to the writer, onStop finishes it, and Stop then reports the
 * first writing failure. pinsMutex_ guards the pin list, and muxMutex_ guards the writer, the
 * streams and the error.
 */
#include "media/avi_mux.h"

#include <string>

#include "com/com_runtime.h"
#include "media/avi_writer.h"
#include "media/byte_sink.h"
#include "media/filter_classes.h"

namespace media {
namespace {

using com::S_OK;

std::u16string inputName(size_t index) {
    // Names use two digits, so index 0 gives "Input 01" and index 9 gives "Input 10".
    const std::string digits = (index + 1 < 10 ? "0" : "") + std::to_string(index + 1);
    return u"Input " + std::u16string(digits.begin(), digits.end());
}

}  // namespace

class AviMux::InputPin final : public BasePin {
public:
    InputPin(AviMux& mux, size_t index) : BasePin(mux, PINDIR_INPUT, inputName(index)), mux_(mux) {}

    // The pin's stream in the file being written, -1 while none (guarded by the mux).
    int stream = -1;

protected:
    HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override {
        return AviWriter::accepts(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT completeConnect(const AM_MEDIA_TYPE&) override {
        // Connecting a pin may add the next free input pin.
        mux_.inputConnected(*this);
        return S_OK;
    }
    HRESULT receive(const Sample& sample) override { return mux_.receive(*this, sample); }

private:
    AviMux& mux_;
};

class AviMux::OutputPin final : public BasePin {
public:
    explicit OutputPin(AviMux& mux) : BasePin(mux, PINDIR_OUTPUT, u"AVI Out") {}

    // The byte stream of the connected pin, or null.
    ByteSink* sink() const { return dynamic_cast<ByteSink*>(peer()); }

protected:
    HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override {
        return type.majortype == MEDIATYPE_Stream && type.subtype == MEDIASUBTYPE_Avi ? S_OK
                                                                                      : VFW_E_TYPE_NOT_ACCEPTED;
    }
    std::vector<MediaType> mediaTypes() override {
        MediaType type;
        type.get().majortype = MEDIATYPE_Stream;
        type.get().subtype = MEDIASUBTYPE_Avi;
        type.get().bFixedSizeSamples = 0;
        type.get().lSampleSize = 1;
        return {type};
    }
    // The file is written through the connected pin's byte stream: without one there is
    // nowhere to write.
    HRESULT completeConnect(const AM_MEDIA_TYPE&) override {
        return sink() != nullptr ? S_OK : VFW_E_CANNOT_CONNECT;
    }
};

AviMux::AviMux() : BaseFilter(CLSID_AviDest), output_(std::make_unique<OutputPin>(*this)) {
    // The filter starts with one input pin; more are added as the last pin connects.
    inputs_.push_back(std::make_unique<InputPin>(*this, 0));
}

AviMux::~AviMux() = default;

HRESULT AviMux::create(com::IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) {
        return com::CLASS_E_NOAGGREGATION;
    }
    // Aggregation is refused; otherwise the new object is queried for `iid`.
    return com::makeComObject<AviMux>()->QueryInterface(iid, object);
}

std::vector<BasePin*> AviMux::pins() {
    std::lock_guard lock(pinsMutex_);
    std::vector<BasePin*> list{output_.get()};
    for (const auto& pin : inputs_) {
        list.push_back(pin.get());
    }
    return list;
}

BasePin& AviMux::output() { return *output_; }

BasePin* AviMux::input(size_t index) {
    std::lock_guard lock(pinsMutex_);
    return index < inputs_.size() ? inputs_[index].get() : nullptr;
}

void AviMux::inputConnected(const InputPin& pin) {
    std::lock_guard lock(pinsMutex_);
    // A pin is added only when the last, free pin connects, so reconnecting an earlier pin adds
    // none. With kMaxInputs 8, the list stops at "Input 08".
    if (inputs_.back().get() == &pin && inputs_.size() < kMaxInputs) {
        inputs_.push_back(std::make_unique<InputPin>(*this, inputs_.size()));
    }
}

HRESULT AviMux::error() const {
    std::lock_guard lock(muxMutex_);
    return error_;
}

HRESULT AviMux::onPause() {
    std::lock_guard lock(muxMutex_);
    if (writer_) {
        return S_OK;  // from running: the file goes on
    }
    ByteSink* sink = output_->sink();
    if (sink == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    std::vector<InputPin*> inputs;
    {
        // The pin list is copied so that pinsMutex_ is not held while streams are added.
        std::lock_guard pinsLock(pinsMutex_);
        for (const auto& pin : inputs_) {
            inputs.push_back(pin.get());
        }
    }
    auto writer = std::make_unique<AviWriter>(*sink);
    bool anyStream = false;
    for (InputPin* pin : inputs) {
        // Each pin's stream is reset, so a pin that is unconnected now, or connects after this
        // pause, is refused by receive.
        pin->stream = -1;
        if (!pin->isConnected()) {
            continue;
        }
        const HRESULT added = writer->addStream(pin->connectionType().get(), &pin->stream);
        if (com::failed(added)) {
            // A failed stream abandons the whole writer, and writer_ stays null, so a later pause
            // starts over.
            return added;
        }
        anyStream = true;
    }
    if (!anyStream) {
        return VFW_E_NOT_CONNECTED;
    }
    const HRESULT started = writer->start();
    if (com::failed(started)) {
        // finish still closes the output, telling it the header was not written.
        writer->finish();
        return started;
    }
    writer_ = std::move(writer);
    // Each new file starts with a clean error, so an earlier run's failure no longer affects Stop.
    error_ = S_OK;
    return S_OK;
}

HRESULT AviMux::receive(const InputPin& pin, const Sample& sample) {
    std::lock_guard lock(muxMutex_);
    // Samples that arrive while stopped, or on a pin without a stream in this file, are refused.
    if (!writer_ || pin.stream < 0) {
        return VFW_E_WRONG_STATE;
    }
    if (com::failed(error_)) {
        return error_;  // the file is lost; upstream learns it from every sample
    }
    const HRESULT hr = writer_->write(pin.stream, sample);
    if (com::failed(hr)) {
        // Only the first failure is stored; later samples get it back without being written.
        error_ = hr;
    }
    return hr;
}

HRESULT AviMux::onStop() {
    std::lock_guard lock(muxMutex_);
    if (writer_) {
        const HRESULT finished = writer_->finish();
        // A finish failure is recorded only if writing had not already failed, which keeps the
        // first error.
        if (com::failed(finished) && com::succeeded(error_)) {
            error_ = finished;
        }
        writer_.reset();
    }
    return S_OK;
}

HRESULT AviMux::Stop() {
    // Stopping an already stopped filter returns BaseFilter's result without the stored error,
    // since this call finished no file.
    const bool wasStopped = state() == State_Stopped;
    const HRESULT hr = BaseFilter::Stop();
    if (com::failed(hr) || wasStopped) {
        return hr;
    }
    return error();
}

}  // namespace media
