/*
 * One output pin per driver stream: it offers and checks media types against the stream's data
 * ranges, keeps the chosen format, answers the pin-category property and drives the stream through
 * the adapter. Streaming moves between Closed, Paused and Running under controlMutex_. Pause from
 * Closed opens the stream through data intersection, open, acquire and pause; run starts a
 * StreamReader picked by frame size; stop halts the reader and closes. Each frame from the reader
 * is stamped relative to the run start and handed to deliver.
 */
#include "ks/capture_pin.h"

#include <cstring>
#include <string>

#include "kernel/system_time.h"
#include "ks/driver_status.h"
#include "ks/video_ranges.h"
#include "media/stream_format_page.h"
#include "streamclass/stream_class_host.h"

namespace ks {
namespace {

using com::E_FAIL;
using com::E_POINTER;
using com::E_UNEXPECTED;
using com::HRESULT;
using com::S_OK;

// The pin's name from the driver's name identifier.
std::u16string pinName(const StreamDescription& stream) {
    // The two known names get fixed pin names; any other stream is named by its number, so stream
    // 2 becomes "Stream 2".
    if (stream.name == PINNAME_VIDEO_CAPTURE) {
        return u"Capture";
    }
    if (stream.name == media::PIN_CATEGORY_PREVIEW) {
        return u"Preview";
    }
    std::u16string name = u"Stream ";
    // The digits from std::to_string are ASCII, so widening each char gives the same text in
    // UTF-16.
    for (char c : std::to_string(stream.number)) {
        name += char16_t(c);
    }
    return name;
}

// A type the pin streams with: it names a range and agrees with it in what the range fixes
// (0 leaves the image size and the frame time to the range).
bool agreesWithRange(const media::AM_MEDIA_TYPE& type, const KS_DATARANGE_VIDEO& range) {
    const media::VIDEOINFOHEADER& info = *media::videoInfo(type);
    const KS_BITMAPINFOHEADER& offered = range.VideoInfoHeader.bmiHeader;
    const int64_t frameTime = info.AvgTimePerFrame;
    // Bit depth and compression must match exactly; a size of 0 or the range's own size passes,
    // and so does a frame time of 0 or one within the range's interval. With intervals 333333 to
    // 666666, 400000 agrees and 1000000 does not.
    return info.bmiHeader.biBitCount == offered.biBitCount &&
           info.bmiHeader.biCompression == offered.biCompression &&
           (info.bmiHeader.biSizeImage == 0 || info.bmiHeader.biSizeImage == offered.biSizeImage) &&
           (frameTime == 0 || (frameTime >= range.ConfigCaps.MinFrameInterval &&
                               frameTime <= range.ConfigCaps.MaxFrameInterval));
}

}  // namespace

CapturePin::CapturePin(media::BaseFilter& filter, sc::Adapter& adapter, StreamDescription stream)
    : BasePin(filter, media::PINDIR_OUTPUT, pinName(stream)),
      adapter_(adapter),
      stream_(std::move(stream)) {}

// Stops and closes a stream still open, before the pin's members are destroyed.
CapturePin::~CapturePin() { stop(); }

HRESULT CapturePin::QueryInterface(com::REFIID iid, void** object) {
    return BasePin::QueryInterface(iid, object);
}

uint32_t CapturePin::AddRef() { return BasePin::AddRef(); }

uint32_t CapturePin::Release() { return BasePin::Release(); }

// Each recognised interface is counted once with AddRef before S_OK; any other id is
// E_NOINTERFACE.
HRESULT CapturePin::queryExtra(com::REFIID iid, void** object) {
    if (iid == media::IAMStreamConfig::kIid) {
        *object = static_cast<media::IAMStreamConfig*>(this);
    } else if (iid == media::IKsPropertySet::kIid) {
        *object = static_cast<media::IKsPropertySet*>(this);
    } else if (iid == media::ISpecifyPropertyPages::kIid) {
        *object = static_cast<media::ISpecifyPropertyPages*>(this);
    } else {
        return com::E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT CapturePin::GetPages(media::CAUUID* pages) { return media::formatPageList(pages); }

// ---------------------------------------------------------------------------------------
// Media types and the stream configuration

media::MediaType CapturePin::currentFormat() const {
    {
        // The stored format is copied while locked; the fallback from the ranges needs no lock, as
        // the pin never changes them.
        std::lock_guard lock(formatMutex_);
        if (format_) {
            return *format_;
        }
    }
    // Until a format is chosen the first range stands in; a stream with no range gives an empty
    // type.
    return stream_.ranges.empty() ? media::MediaType() : mediaTypeOf(stream_.ranges.front());
}

std::vector<media::MediaType> CapturePin::mediaTypes() {
    std::vector<media::MediaType> types;
    const KS_DATARANGE_VIDEO* chosen = nullptr;
    {
        std::lock_guard lock(formatMutex_);
        if (format_) {
            types.push_back(*format_);
            // The chosen format heads the list, and the range it names is skipped below so that
            // range is not listed twice.
            chosen = rangeNamedBy(stream_.ranges, format_->get());
        }
    }
    for (const KS_DATARANGE_VIDEO& range : stream_.ranges) {
        if (&range != chosen) {
            types.push_back(mediaTypeOf(range));
        }
    }
    return types;
}

HRESULT CapturePin::checkMediaType(const media::AM_MEDIA_TYPE& type) {
    // A type is accepted only when it names one of the stream's ranges and agrees with that range.
    const KS_DATARANGE_VIDEO* range = rangeNamedBy(stream_.ranges, type);
    return range != nullptr && agreesWithRange(type, *range) ? S_OK
                                                              : media::VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CapturePin::completeConnect(const media::AM_MEDIA_TYPE& type) {
    // The connection's type is the format from now on, so that GetFormat tells what the
    // pin will stream.
    const KS_DATARANGE_VIDEO* range = rangeNamedBy(stream_.ranges, type);
    if (range == nullptr) {
        return media::VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Built before the lock is taken, so the lock covers only the swap of the stored format.
    auto format = std::make_unique<media::MediaType>(conformedToRange(type, *range));
    std::lock_guard lock(formatMutex_);
    format_ = std::move(format);
    return S_OK;
}

HRESULT CapturePin::SetFormat(const media::AM_MEDIA_TYPE* type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    // Formats change only while stopped, because open reads the connection type when a pause
    // leaves Closed.
    if (filter().state() != media::State_Stopped) {
        return media::VFW_E_NOT_STOPPED;
    }
    const KS_DATARANGE_VIDEO* range = rangeNamedBy(stream_.ranges, *type);
    if (range == nullptr) {
        return media::VFW_E_INVALIDMEDIATYPE;
    }
    auto format = std::make_unique<media::MediaType>(conformedToRange(*type, *range));

    com::ComPtr<IPin> peer;
    // Anything but S_OK is taken as unconnected, and the format is simply stored for the next
    // connection.
    if (ConnectedTo(peer.put()) != S_OK) {
        std::lock_guard lock(formatMutex_);
        format_ = std::move(format);
        return S_OK;
    }
    // Connected: the peer must take the new format, and the two are connected again with it.
    if (peer->QueryAccept(&format->get()) != S_OK) {
        return media::VFW_E_INVALIDMEDIATYPE;
    }
    // Copied because format is moved into format_ below, and Connect still needs the type
    // afterwards.
    const media::MediaType reconnectWith = *format;
    {
        std::lock_guard lock(formatMutex_);
        format_ = std::move(format);
    }
    // Both ends disconnect before reconnecting with the new type; if Connect fails, the pin stays
    // unconnected with the new format stored.
    peer->Disconnect();
    Disconnect();
    return Connect(peer.get(), &reconnectWith.get());
}

HRESULT CapturePin::GetFormat(media::AM_MEDIA_TYPE** type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    *type = media::createMediaType(&currentFormat().get());
    // A null copy is reported as out of memory.
    return *type != nullptr ? S_OK : com::E_OUTOFMEMORY;
}

// ---------------------------------------------------------------------------------------
// Property sets

HRESULT CapturePin::Set(const com::GUID& set, uint32_t, void*, uint32_t, void*, uint32_t) {
    // The pin's one property is read-only.
    return set == media::AMPROPSETID_Pin ? media::E_PROP_ID_UNSUPPORTED
                                         : media::E_PROP_SET_UNSUPPORTED;
}

HRESULT CapturePin::Get(const com::GUID& set, uint32_t id, void*, uint32_t, void* data,
                        uint32_t dataLength, uint32_t* returned) {
    if (set != media::AMPROPSETID_Pin) {
        return media::E_PROP_SET_UNSUPPORTED;
    }
    // A stream whose category is GUID_NULL has none to report, so the id counts as unsupported.
    if (id != media::AMPROPERTY_PIN_CATEGORY || stream_.category == com::GUID_NULL) {
        return media::E_PROP_ID_UNSUPPORTED;
    }
    if (data == nullptr) {
        return E_POINTER;
    }
    // The buffer must hold a whole 16-byte GUID; a shorter one is refused before anything is
    // written.
    if (dataLength < sizeof(com::GUID)) {
        return E_UNEXPECTED;
    }
    std::memcpy(data, &stream_.category, sizeof(com::GUID));
    if (returned != nullptr) {
        *returned = sizeof(com::GUID);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Streaming

HRESULT CapturePin::setState(KSSTATE state) {
    return hresultFromStatus(adapter_.setStreamState(streamObject_, state));
}

// Readers are kept for the pin's life, one per frame size, so reopening at the same size, say
// 614400 bytes, reuses a reader and a new size adds one.
StreamReader& CapturePin::readerFor(uint32_t frameSize) {
    for (const auto& reader : readers_) {
        if (reader->frameSize() == frameSize) {
            return *reader;
        }
    }
    readers_.push_back(std::make_unique<StreamReader>(adapter_, streamObject_, frameSize));
    return *readers_.back();
}

HRESULT CapturePin::open() {
    // The stream opens with the live connection's type, not format_, conformed to the range that
    // type names.
    const media::MediaType connection = connectionType();
    const KS_DATARANGE_VIDEO* range = rangeNamedBy(stream_.ranges, connection.get());
    if (range == nullptr) {
        return media::VFW_E_INVALIDMEDIATYPE;
    }
    const media::MediaType format = conformedToRange(connection.get(), *range);
    // One stream object per pin, made on the first open and reused after every close.
    if (streamObject_ == nullptr) {
        streamObject_ = adapter_.newStreamObject(stream_.number);
    }

    // The driver's own format for the range, as the class asks it of the driver.
    openFormat_ = {};
    // intersect_ and openFormat_ are members because the request carries pointers to them.
    intersect_ = {stream_.number, &range->DataRange, &openFormat_, sizeof openFormat_};
    sc::Request& intersection = adapter_.newRequest(sc::SRB_GET_DATA_INTERSECTION);
    intersection.srb.CommandData.IntersectInfo = &intersect_;
    if (const NTSTATUS status = adapter_.call(intersection); status != STATUS_SUCCESS) {
        return hresultFromStatus(status);
    }
    // A reply shorter than a full format means the driver gave back no format for this range.
    if (intersection.bytesTransferred() < sizeof openFormat_) {
        return media::VFW_E_NO_ACCEPTABLE_TYPES;  // the driver no longer offers the range
    }
    // The driver's format keeps its own fields but takes the connection's frame time, for example
    // 333333 for 30 frames per second.
    openFormat_.VideoInfoHeader.AvgTimePerFrame = media::videoInfo(format.get())->AvgTimePerFrame;

    if (const NTSTATUS status = adapter_.openStream(streamObject_, &openFormat_.DataFormat);
        status != STATUS_SUCCESS) {
        return hresultFromStatus(status);
    }
    // The driver goes through acquire and then pause; any failure sends it back to stop and closes
    // the stream, so the pin stays Closed.
    HRESULT hr = setState(KSSTATE_ACQUIRE);
    if (com::succeeded(hr)) {
        hr = setState(KSSTATE_PAUSE);
    }
    if (com::failed(hr)) {
        setState(KSSTATE_STOP);
        adapter_.closeStream(streamObject_);
        return hr;
    }
    // Frame time and image size come from the format the stream was opened with, the format the
    // driver delivers.
    frameTime_ = openFormat_.VideoInfoHeader.AvgTimePerFrame;
    reader_ = &readerFor(openFormat_.VideoInfoHeader.bmiHeader.biSizeImage);
    streaming_ = Streaming::Paused;
    return S_OK;
}

HRESULT CapturePin::close() {
    // Both steps run even when the first fails; a stop failure is reported in preference to a
    // close failure.
    const HRESULT stopped = setState(KSSTATE_STOP);
    const HRESULT closed = hresultFromStatus(adapter_.closeStream(streamObject_));
    streaming_ = Streaming::Closed;
    reader_ = nullptr;
    return com::failed(stopped) ? stopped : closed;
}

HRESULT CapturePin::pause() {
    std::lock_guard lock(controlMutex_);
    switch (streaming_) {
        case Streaming::Closed:
            // An unconnected pin has nothing to open and stays Closed without error.
            return isConnected() ? open() : S_OK;
        case Streaming::Running:
            if (!reader_->stop()) {
                return E_FAIL;  // a read is still out: the stream stays as it is
            }
            if (const HRESULT hr = setState(KSSTATE_PAUSE); com::failed(hr)) {
                return hr;
            }
            streaming_ = Streaming::Paused;
            return S_OK;
        case Streaming::Paused:
            return S_OK;
    }
    return S_OK;
}

HRESULT CapturePin::run() {
    std::lock_guard lock(controlMutex_);
    if (streaming_ != Streaming::Paused) {
        return S_OK;  // running already, or not connected (the filter pauses before it runs)
    }
    // The base that deliverFrame subtracts from each frame's presentation time, taken before the
    // driver starts running.
    runStart_ = kernel::querySystemTime();
    if (const HRESULT hr = setState(KSSTATE_RUN); com::failed(hr)) {
        return hr;
    }
    const bool started = reader_->start([this](const Frame& frame) { deliverFrame(frame); },
                                        [this] { deliverEndOfStream(); });
    if (!started) {
        // The driver goes back to pause, so the pin's Paused state still matches it.
        setState(KSSTATE_PAUSE);
        return E_FAIL;
    }
    streaming_ = Streaming::Running;
    return S_OK;
}

HRESULT CapturePin::stop() {
    std::lock_guard lock(controlMutex_);
    if (streaming_ == Streaming::Closed) {
        return S_OK;
    }
    // Only a running stream has a reader to halt; a paused one can close at once.
    if (streaming_ == Streaming::Running && !reader_->stop()) {
        return E_FAIL;  // a read is still out: the stream cannot close under it
    }
    return close();
}

void CapturePin::deliverFrame(const Frame& frame) {
    media::Sample sample;
    sample.data = frame.data;
    sample.length = frame.length;
    // Times are relative to the run start and each sample spans one frame time: a frame stamped
    // 500000 after a start of 200000 with frame time 333333 covers 300000 to 633333.
    sample.start = frame.presentationTime - runStart_;
    sample.stop = sample.start + frameTime_;
    sample.discontinuity = frame.discontinuity;
    deliver(sample);
}

}  // namespace ks
