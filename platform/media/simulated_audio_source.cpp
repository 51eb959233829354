/*
 * Simulates an audio capture card as a filter: three input line pins that only choose the enabled
 * line, and a capture output pin that sends 16-bit PCM. While running, a worker thread waits on a
 * steady-clock schedule, fills each buffer with a sine tone for the enabled line (or silence when
 * none is), stamps it from the count of samples produced and delivers it. The recording format is
 * kept under its own mutex and changes through IAMStreamConfig or through a connection in another
 * format. Pausing ends the thread but keeps the count; stopping also zeroes it, so time starts
 * again at zero.
 */
#include "media/simulated_audio_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "com/com_runtime.h"
#include "media/device_enumeration.h"
#include "media/stream_format_page.h"

namespace media {
namespace {

using com::E_POINTER;
using com::S_OK;

// Pin names indexed by line number; the array's size ties the names to kLineCount.
constexpr const char16_t* kLineNames[SimulatedAudioSource::kLineCount] = {u"Microphone", u"Line In",
                                                                          u"CD Player"};
constexpr int64_t kUnitsPerSecond = 10'000'000;  // time stamps: 100 ns units

// Builds a 16-bit PCM format whose block alignment is two bytes per channel and whose byte rate
// follows from it; for example, 22050 Hz stereo gives 4-byte blocks and 88200 bytes a second.
WAVEFORMATEX pcm(uint32_t rate, uint16_t channels) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = channels;
    wave.nSamplesPerSec = rate;
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = uint16_t(channels * 2);
    wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
    wave.cbSize = 0;
    return wave;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Pins

class SimulatedAudioSource::LinePin final : public BasePin, public IAMAudioInputMixer {
public:
    // An input pin with no media connection; all it offers is the mixer's enable switch for the
    // line at its index.
    LinePin(SimulatedAudioSource& source, size_t index)
        : BasePin(source, PINDIR_INPUT, kLineNames[index]), source_(source), index_(index) {}

    HRESULT QueryInterface(REFIID iid, void** object) override { return BasePin::QueryInterface(iid, object); }
    uint32_t AddRef() override { return BasePin::AddRef(); }
    uint32_t Release() override { return BasePin::Release(); }

    // Enabling makes this line the only enabled one. Disabling clears the choice only if this line
    // holds it, so disabling some other line leaves the current one on.
    HRESULT put_Enable(int32_t enable) override {
        source_.setLineEnabled(index_, enable != 0);
        return S_OK;
    }
    // Reports 1 only when this line is the one the source has enabled now.
    HRESULT get_Enable(int32_t* enable) override {
        if (enable == nullptr) {
            return E_POINTER;
        }
        *enable = source_.enabledLine() == int(index_) ? 1 : 0;
        return S_OK;
    }

protected:
    // A line is the card's own input: nothing connects to it.
    HRESULT checkMediaType(const AM_MEDIA_TYPE&) override { return VFW_E_TYPE_NOT_ACCEPTED; }
    // Hands out the mixer interface with a reference added; any other identifier is refused here.
    HRESULT queryExtra(REFIID iid, void** object) override {
        if (iid == IAMAudioInputMixer::kIid) {
            *object = static_cast<IAMAudioInputMixer*>(this);
            AddRef();
            return S_OK;
        }
        return com::E_NOINTERFACE;
    }

private:
    SimulatedAudioSource& source_;
    const size_t index_;
};

// The output pin: it sends the generated audio and offers format control, the capture pin category
// and the format property page.
class SimulatedAudioSource::CapturePin final : public BasePin,
                                               public IAMStreamConfig,
                                               public IKsPropertySet,
                                               public ISpecifyPropertyPages {
public:
    explicit CapturePin(SimulatedAudioSource& source)
        : BasePin(source, PINDIR_OUTPUT, u"Capture"), source_(source) {}

    HRESULT QueryInterface(REFIID iid, void** object) override { return BasePin::QueryInterface(iid, object); }
    uint32_t AddRef() override { return BasePin::AddRef(); }
    uint32_t Release() override { return BasePin::Release(); }

    // IAMStreamConfig. On a connected pin the connection is made again with the new
    // format, which the connected pin must accept.
    HRESULT SetFormat(const AM_MEDIA_TYPE* type) override {
        if (type == nullptr) {
            return E_POINTER;
        }
        // The format changes only while stopped, because the worker thread keeps the copy of the
        // format it was started with.
        if (source_.state() != State_Stopped) {
            return VFW_E_NOT_STOPPED;
        }
        WAVEFORMATEX wave;
        // normalise both checks the request and rebuilds it, so the stored format always has a
        // block alignment and byte rate derived from the rate and channel count.
        if (!normalise(*type, &wave)) {
            return VFW_E_INVALIDMEDIATYPE;
        }
        com::ComPtr<IPin> peer;
        // With no connection, the new format is only stored; it becomes the first of the offered
        // types.
        if (ConnectedTo(peer.put()) != S_OK) {
            source_.setFormat(wave);
            return S_OK;
        }
        MediaType wanted = mediaType(wave);
        // The peer is asked first, so a connection is never torn down for a format the peer would
        // not accept again.
        if (peer->QueryAccept(&wanted.get()) != S_OK) {
            return VFW_E_INVALIDMEDIATYPE;
        }
        // The old format is kept so that a failed reconnection can restore it. The restoring
        // Connect's own result is not checked, and the first failure is what gets returned.
        const WAVEFORMATEX old = source_.format();
        // Both ends are disconnected before the format is set, and the format is set before
        // Connect, because completeConnect and mediaTypes read it.
        peer->Disconnect();
        Disconnect();
        source_.setFormat(wave);
        const HRESULT connected = Connect(peer.get(), &wanted.get());
        if (com::failed(connected)) {
            source_.setFormat(old);
            Connect(peer.get(), &mediaType(old).get());
        }
        return connected;
    }
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override {
        if (type == nullptr) {
            return E_POINTER;
        }
        *type = createMediaType(&mediaType(source_.format()).get());
        return *type != nullptr ? S_OK : com::E_OUTOFMEMORY;
    }

    // IKsPropertySet: the pin category, read only.
    HRESULT Set(const com::GUID& set, uint32_t id, void*, uint32_t, void*, uint32_t) override {
        // Writing the pin category returns E_NOTIMPL; any other property or property set is
        // reported as unsupported.
        if (set != AMPROPSETID_Pin) {
            return E_PROP_SET_UNSUPPORTED;
        }
        return id == AMPROPERTY_PIN_CATEGORY ? com::E_NOTIMPL : E_PROP_ID_UNSUPPORTED;
    }
    HRESULT Get(const com::GUID& set, uint32_t id, void*, uint32_t, void* data, uint32_t dataLength,
                uint32_t* returned) override {
        if (set != AMPROPSETID_Pin) {
            return E_PROP_SET_UNSUPPORTED;
        }
        // The checks run in order: property set, property id, buffer, buffer size. Only after all
        // of them pass is the capture category copied and, if asked for, its size reported.
        if (id != AMPROPERTY_PIN_CATEGORY) {
            return E_PROP_ID_UNSUPPORTED;
        }
        if (data == nullptr) {
            return E_POINTER;
        }
        if (dataLength < sizeof(com::GUID)) {
            return com::E_INVALIDARG;
        }
        std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(com::GUID));
        if (returned != nullptr) {
            *returned = sizeof(com::GUID);
        }
        return S_OK;
    }

protected:
    // Accepts any type that normalise accepts, not only the ones mediaTypes lists.
    HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override {
        WAVEFORMATEX wave;
        return normalise(type, &wave) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The recording format first, then the card's other rates and channel counts.
    std::vector<MediaType> mediaTypes() override {
        // Seven types in all: the current format, then 44100, 22050 and 11025 Hz, each in mono and
        // stereo, so the current format can appear twice.
        std::vector<MediaType> types{mediaType(source_.format())};
        for (const uint32_t rate : {44100U, 22050U, 11025U}) {
            for (const uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
                types.push_back(mediaType(pcm(rate, channels)));
            }
        }
        return types;
    }
    // A connection in another valid format makes it the recording format.
    HRESULT completeConnect(const AM_MEDIA_TYPE& type) override {
        // Always succeeds; a type that normalise rejects leaves the recording format as it was.
        WAVEFORMATEX wave;
        if (normalise(type, &wave)) {
            source_.setFormat(wave);
        }
        return S_OK;
    }
    // Each of the three extra interfaces is returned with a reference added; other identifiers
    // fall through to E_NOINTERFACE.
    HRESULT queryExtra(REFIID iid, void** object) override {
        if (iid == IAMStreamConfig::kIid) {
            *object = static_cast<IAMStreamConfig*>(this);
        } else if (iid == IKsPropertySet::kIid) {
            *object = static_cast<IKsPropertySet*>(this);
        } else if (iid == ISpecifyPropertyPages::kIid) {
            *object = static_cast<ISpecifyPropertyPages*>(this);
        } else {
            return com::E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

public:
    // ISpecifyPropertyPages: the layer's format page.
    HRESULT GetPages(CAUUID* pages) override { return formatPageList(pages); }

private:
    SimulatedAudioSource& source_;
};

// ---------------------------------------------------------------------------------------
// The filter

SimulatedAudioSource::SimulatedAudioSource()
    : BaseFilter(CLSID_SimulatedAudioSource),
      capture_(std::make_unique<CapturePin>(*this)),
      format_(pcm(44100, 1)) {
    // Line pins are created in index order; the default format set above is 44100 Hz mono.
    for (size_t i = 0; i < kLineCount; ++i) {
        lines_.push_back(std::make_unique<LinePin>(*this, i));
    }
}

// Ends any worker thread, which holds this pointer, before the members are destroyed.
SimulatedAudioSource::~SimulatedAudioSource() { endThread(); }

HRESULT SimulatedAudioSource::create(com::IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) {
        return com::CLASS_E_NOAGGREGATION;
    }
    return com::makeComObject<SimulatedAudioSource>()->QueryInterface(iid, object);
}

// The filter's pin order: the lines by index, then the capture pin last.
std::vector<BasePin*> SimulatedAudioSource::pins() {
    std::vector<BasePin*> list;
    for (const auto& line : lines_) {
        list.push_back(line.get());
    }
    list.push_back(capture_.get());
    return list;
}

// at() throws for an index past the last line instead of reading beyond the vector.
BasePin& SimulatedAudioSource::line(size_t index) { return *lines_.at(index); }
BasePin& SimulatedAudioSource::capture() { return *capture_; }

// Read and written under formatMutex_, because pin calls can replace the format while another
// thread reads it.
WAVEFORMATEX SimulatedAudioSource::format() const {
    std::lock_guard lock(formatMutex_);
    return format_;
}

void SimulatedAudioSource::setFormat(const WAVEFORMATEX& format) {
    std::lock_guard lock(formatMutex_);
    format_ = format;
}

// enabledLine_ holds -1 when no line is enabled. The compare-exchange clears it only while it
// still names this line, with no gap between the check and the write.
void SimulatedAudioSource::setLineEnabled(size_t line, bool enable) {
    if (enable) {
        enabledLine_.store(int(line));
    } else {
        int expected = int(line);
        enabledLine_.compare_exchange_strong(expected, -1);
    }
}

// Accepts audio whose subtype is PCM or null, carrying a 16-bit PCM wave format with one or two
// channels at 8000 to 48000 Hz and a matching block alignment (stereo needs 4).
bool SimulatedAudioSource::normalise(const AM_MEDIA_TYPE& type, WAVEFORMATEX* format) {
    if (type.majortype != MEDIATYPE_Audio ||
        (type.subtype != MEDIASUBTYPE_PCM && type.subtype != com::GUID_NULL)) {
        return false;
    }
    const WAVEFORMATEX* wave = waveFormat(type);
    if (wave == nullptr || wave->wFormatTag != WAVE_FORMAT_PCM || wave->wBitsPerSample != 16 ||
        wave->nChannels < 1 || wave->nChannels > 2 || wave->nSamplesPerSec < 8000 ||
        wave->nSamplesPerSec > 48000 || wave->nBlockAlign != wave->nChannels * 2) {
        return false;
    }
    // The byte rate follows from the rest; a caller's own figure for it is not kept.
    *format = pcm(wave->nSamplesPerSec, wave->nChannels);
    return true;
}

// Fixed-size samples of one block each, so lSampleSize is 2 for mono and 4 for stereo.
MediaType SimulatedAudioSource::mediaType(const WAVEFORMATEX& format) {
    MediaType type;
    type.get().majortype = MEDIATYPE_Audio;
    type.get().subtype = MEDIASUBTYPE_PCM;
    type.get().bFixedSizeSamples = 1;
    type.get().bTemporalCompression = 0;
    type.get().lSampleSize = format.nBlockAlign;
    type.setFormat(FORMAT_WaveFormatEx, &format, sizeof format);
    return type;
}

// An out-of-range line or a zero rate gives silence. At 44100 Hz, sample 88200 reduces to 0 and
// sample 44101 to 1, so the value depends only on n modulo the rate.
int16_t SimulatedAudioSource::toneSample(size_t line, int64_t n, uint32_t rate) {
    if (line >= kLineCount || rate == 0) {
        return 0;
    }
    // The tone's frequency is a whole number of hertz: it repeats every second, which keeps
    // the phase exact however long the recording.
    const int64_t inSecond = n % int64_t(rate);
    // The phase is 2π times the line's frequency times the sample's position within the second,
    // divided by the rate.
    const double phase = 2.0 * std::numbers::pi * double(kToneHz[line]) * double(inSecond) / double(rate);
    return int16_t(std::lround(kToneAmplitude * std::sin(phase)));
}

// When pausing from stopped there is no thread, so endThread only sets quit_; onRun clears it
// again.
HRESULT SimulatedAudioSource::onPause() {
    endThread();  // from running: recording pauses, the count of samples stays
    return S_OK;
}

// Starts the worker only if none is running, so a repeated run does nothing. The format is copied
// before the thread starts, so the thread records in the format that was current at start.
HRESULT SimulatedAudioSource::onRun(int64_t) {
    const WAVEFORMATEX wave = format();
    std::lock_guard lock(threadMutex_);
    if (thread_.joinable()) {
        return S_OK;
    }
    // Time goes on from the samples already recorded before a pause.
    const auto recorded = std::chrono::nanoseconds(produced_ * 1'000'000'000 / wave.nSamplesPerSec);
    const auto base = std::chrono::steady_clock::now() - recorded;
    // quit_ is cleared under the lock before the thread starts; otherwise the thread would see the
    // flag left by endThread and exit at once.
    quit_ = false;
    thread_ = std::thread([this, wave, base] { produce(wave, base); });
    return S_OK;
}

// The count is reset only after the thread has ended, so the next run starts at sample 0 and its
// first buffer is marked as a discontinuity.
HRESULT SimulatedAudioSource::onStop() {
    endThread();
    std::lock_guard lock(threadMutex_);
    produced_ = 0;
    return S_OK;
}

// The thread is taken out under the lock and then woken and joined outside it. produce must lock
// threadMutex_ again to see quit_, so joining while holding the lock would deadlock.
void SimulatedAudioSource::endThread() {
    std::thread thread;
    {
        std::lock_guard lock(threadMutex_);
        quit_ = true;
        thread.swap(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

void SimulatedAudioSource::produce(WAVEFORMATEX format, std::chrono::steady_clock::time_point base) {
    const uint32_t rate = format.nSamplesPerSec;
    // Frames per buffer is rate / kBuffersPerSecond, with at least 1; the buffer holds that many
    // blocks.
    const int64_t frames = std::max<int64_t>(1, rate / kBuffersPerSecond);
    std::vector<uint8_t> buffer(size_t(frames) * format.nBlockAlign);
    // The lock is held only while waiting and while updating produced_. Building and delivering a
    // buffer happen without it, so endThread can set quit_ meanwhile.
    std::unique_lock lock(threadMutex_);
    while (!quit_) {
        const int64_t first = produced_;
        const int64_t last = first + frames;
        // The buffer is ready once its last sample has been recorded.
        const auto due = base + std::chrono::nanoseconds(last * 1'000'000'000 / rate);
        // With the predicate, the wait returns true only when quit_ is set, so a stop ends it
        // early; a timeout returns false and the buffer is made.
        if (wake_.wait_until(lock, due, [this] { return quit_; })) {
            break;
        }
        lock.unlock();
        // The line is read once per buffer, so a change of line takes effect from the next buffer.
        const int line = enabledLine_.load();
        uint8_t* out = buffer.data();
        // Each sample is written low byte first and repeated in every channel.
        for (int64_t n = first; n < last; ++n) {
            const int16_t value = line >= 0 ? toneSample(size_t(line), n, rate) : int16_t(0);
            for (uint16_t c = 0; c < format.nChannels; ++c) {
                *out++ = uint8_t(uint16_t(value) & 0xFF);
                *out++ = uint8_t(uint16_t(value) >> 8);
            }
        }
        Sample sample;
        sample.data = buffer.data();
        sample.length = uint32_t(buffer.size());
        // Times in 100 ns units come from the sample count; for example, sample 4410 at 44100 Hz
        // is 1,000,000.
        sample.start = first * kUnitsPerSecond / rate;
        sample.stop = last * kUnitsPerSecond / rate;
        sample.syncPoint = true;
        // Only the first buffer after a stop is a discontinuity; a run after a pause keeps
        // counting and does not set it.
        sample.discontinuity = first == 0;
        // Delivery's result is ignored; the loop goes on until quit_ is set.
        capture_->deliver(sample);
        lock.lock();
        // produced_ advances under the lock, so onRun and onStop always read a whole buffer's
        // count.
        produced_ = last;
    }
}

// Registers a device in the audio input category whose creation callback builds a new source for
// each request and queries it for the asked interface.
DeviceId registerSimulatedAudioSource(std::u16string friendlyName) {
    return addDevice(CLSID_AudioInputDeviceCategory, std::move(friendlyName), [](const com::IID& iid, void** object) {
        return com::makeComObject<SimulatedAudioSource>()->QueryInterface(iid, object);
    });
}

}  // namespace media
