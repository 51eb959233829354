/*
 * Joins an MPEG-1 video stream and an optional audio stream into one system stream written by
 * MpegProgramWriter. A pause from stopped describes each connected input to a new writer, stores
 * the writer's stream index in the pin, and writes the headers. Each input pin forwards its
 * samples to receive, which writes under muxMutex_ and latches the first failure. onStop finishes
 * the file and Stop reports that failure. The output pin connects only to a pin exposing a
 * ByteSink, where the writer's bytes go.
 */
#include "media/mpeg_multiplexer.h"

#include "com/com_runtime.h"
#include "media/byte_sink.h"
#include "media/encoded_stream.h"
#include "media/mpeg_program_writer.h"

namespace media {
namespace {

using com::S_OK;

// The subtype the output pin offers and accepts, besides GUID_NULL.
inline constexpr com::GUID MEDIASUBTYPE_MPEG1System = {
    0xE436EB84, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

}  // namespace

// An input pin that takes only the types the writer accepts for its kind and hands each sample to
// the multiplexer.
class MpegMultiplexer::InputPin final : public BasePin {
public:
    InputPin(MpegMultiplexer& mux, bool video)
        : BasePin(mux, PINDIR_INPUT, video ? u"Video" : u"Audio"), mux_(mux), video_(video) {}

    // The pin's stream in the file being written, -1 while none (guarded by the mux).
    int stream = -1;

    // The stream as the filter upstream will produce it, else the connection's type.
    MediaType streamType() const {
        if (BasePin* upstream = peer()) {
            if (const auto* encoder = dynamic_cast<const EncodedStream*>(&upstream->filter())) {
                MediaType type = encoder->streamType();
                // checkMediaType is not const, hence the cast; an upstream type the writer would
                // refuse falls back to the connection's type.
                if (com::succeeded(const_cast<InputPin*>(this)->checkMediaType(type.get()))) {
                    return type;
                }
            }
        }
        return connectionType();
    }

protected:
    HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override {
        const bool accepted = video_ ? MpegProgramWriter::acceptsVideo(type) : MpegProgramWriter::acceptsAudio(type);
        return accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT receive(const Sample& sample) override { return mux_.receive(*this, sample); }

private:
    MpegMultiplexer& mux_;
    const bool video_;
};

class MpegMultiplexer::OutputPin final : public BasePin {
public:
    explicit OutputPin(MpegMultiplexer& mux) : BasePin(mux, PINDIR_OUTPUT, u"Output") {}

    // The byte stream of the connected pin, or null.
    ByteSink* sink() const { return dynamic_cast<ByteSink*>(peer()); }

protected:
    HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override {
        // A null subtype is accepted so that a downstream pin proposing none can still connect.
        return type.majortype == MEDIATYPE_Stream &&
                       (type.subtype == MEDIASUBTYPE_MPEG1System || type.subtype == com::GUID_NULL)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    std::vector<MediaType> mediaTypes() override {
        MediaType type;
        type.get().majortype = MEDIATYPE_Stream;
        type.get().subtype = MEDIASUBTYPE_MPEG1System;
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

MpegMultiplexer::MpegMultiplexer()
    : BaseFilter(CLSID_MpegMultiplexer),
      parameters_({{kPacketSize, 2324}, {kSystemType, 2}}),
      video_(std::make_unique<InputPin>(*this, true)),
      audio_(std::make_unique<InputPin>(*this, false)),
      output_(std::make_unique<OutputPin>(*this)) {}

MpegMultiplexer::~MpegMultiplexer() = default;

HRESULT MpegMultiplexer::create(com::IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) {
        return com::CLASS_E_NOAGGREGATION;
    }
    return com::makeComObject<MpegMultiplexer>()->QueryInterface(iid, object);
}

HRESULT MpegMultiplexer::QueryInterface(REFIID iid, void** object) { return BaseFilter::QueryInterface(iid, object); }
uint32_t MpegMultiplexer::AddRef() { return BaseFilter::AddRef(); }
uint32_t MpegMultiplexer::Release() { return BaseFilter::Release(); }

HRESULT MpegMultiplexer::queryOther(REFIID iid, void** object) {
    if (iid == IID_MultiplexerParameters) {
        *object = static_cast<IEncoderParameters*>(this);
        AddRef();
        return S_OK;
    }
    return BaseFilter::queryOther(iid, object);
}

HRESULT MpegMultiplexer::GetParam(int32_t number, int32_t* value) { return parameters_.get(number, value); }
HRESULT MpegMultiplexer::SetParam(int32_t number, int32_t value) { return parameters_.set(number, value); }

std::vector<BasePin*> MpegMultiplexer::pins() { return {video_.get(), audio_.get(), output_.get()}; }
BasePin& MpegMultiplexer::video() { return *video_; }
BasePin& MpegMultiplexer::audio() { return *audio_; }
BasePin& MpegMultiplexer::output() { return *output_; }

HRESULT MpegMultiplexer::error() const {
    std::lock_guard lock(muxMutex_);
    return error_;
}

HRESULT MpegMultiplexer::onPause() {
    std::lock_guard lock(muxMutex_);
    // A writer exists only from a pause from stopped until the stop, so pausing from running keeps
    // writing the same file.
    if (writer_) {
        return S_OK;  // from running: the file goes on
    }
    ByteSink* sink = output_->sink();
    if (sink == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    if (!video_->isConnected()) {
        return VFW_E_NOT_CONNECTED;  // a system stream without its video is no recording
    }
    auto writer = std::make_unique<MpegProgramWriter>(*sink, parameters_.value(kPacketSize));
    // Every pin's index is reset first, so an unconnected audio pin keeps -1 and receive refuses
    // its samples. Video is added first and gets index 0.
    for (InputPin* pin : {video_.get(), audio_.get()}) {
        pin->stream = -1;
        if (!pin->isConnected()) {
            continue;
        }
        const HRESULT added = writer->addStream(pin->streamType().get(), &pin->stream);
        if (com::failed(added)) {
            // Returning here drops the unstarted writer and leaves writer_ empty, so the filter
            // has no file.
            return added;
        }
    }
    const HRESULT started = writer->start();
    if (com::failed(started)) {
        // Finishing after a failed start closes the output the writer opened.
        writer->finish();
        return started;
    }
    writer_ = std::move(writer);
    // A new file starts with no recorded failure.
    error_ = S_OK;
    return S_OK;
}

HRESULT MpegMultiplexer::receive(const InputPin& pin, const Sample& sample) {
    std::lock_guard lock(muxMutex_);
    // Samples arriving without a file, or on a pin that has no stream, are refused.
    if (!writer_ || pin.stream < 0) {
        return VFW_E_WRONG_STATE;
    }
    if (com::failed(error_)) {
        return error_;  // the file is lost; upstream learns it from every sample
    }
    const HRESULT hr = writer_->write(pin.stream, sample);
    if (com::failed(hr)) {
        // Later samples return early above, so error_ keeps this first failure.
        error_ = hr;
    }
    return hr;
}

HRESULT MpegMultiplexer::onStop() {
    std::lock_guard lock(muxMutex_);
    if (writer_) {
        const HRESULT finished = writer_->finish();
        // A failure to finish is recorded only if writing had not already failed.
        if (com::failed(finished) && com::succeeded(error_)) {
            error_ = finished;
        }
        writer_.reset();
    }
    return S_OK;
}

HRESULT MpegMultiplexer::Stop() {
    // Read before stopping, since the base Stop changes the state.
    const bool wasStopped = state() == State_Stopped;
    const HRESULT hr = BaseFilter::Stop();
    // Stopping a filter already stopped returns the base result alone, not a failure left over
    // from an earlier run.
    if (com::failed(hr) || wasStopped) {
        return hr;
    }
    return error();
}

}  // namespace media
