// The simulated audio capture device: its lines and which one records, the formats its
// capture pin takes, the pin category, the device entry in the audio input category, and
// the recording itself: buffers paced and time-stamped from the run's start, the enabled
// line's tone (the same in every run), silence with no line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "media/device_categories.h"
#include "media/device_enumeration.h"
#include "media/filter_graph.h"
#include "media/simulated_audio_source.h"
#include "test_sink.h"

namespace {

using namespace media;
using namespace media::test;
using com::ComPtr;
using com::S_OK;

// This helper returns a value, so it uses EXPECT_EQ rather than ASSERT_EQ, which needs a void
// function. A failed query is reported and the caller goes on with whatever the pointer holds.
ComPtr<IAMAudioInputMixer> mixerOf(BasePin& pin) {
    ComPtr<IAMAudioInputMixer> mixer;
    EXPECT_EQ(pin.QueryInterface(IAMAudioInputMixer::kIid, mixer.putVoid()), S_OK);
    return mixer;
}

// Calls get_Enable on each of the kLineCount lines, in pin order. Each flag starts at -1, so a
// call that fails without writing shows up as -1 in the comparison instead of passing for a real 0
// or 1.
std::vector<int32_t> enabledFlags(SimulatedAudioSource& source) {
    std::vector<int32_t> flags;
    for (size_t i = 0; i < SimulatedAudioSource::kLineCount; ++i) {
        int32_t enabled = -1;
        EXPECT_EQ(mixerOf(source.line(i))->get_Enable(&enabled), S_OK);
        flags.push_back(enabled);
    }
    return flags;
}

TEST(SimulatedAudioSource, LinesAreASelectorStartingWithTheMicrophone) {
    auto source = com::makeComObject<SimulatedAudioSource>();
    const std::vector<std::u16string> names = {u"Microphone", u"Line In", u"CD Player", u"Capture"};
    const auto pins = source->pins();
    ASSERT_EQ(pins.size(), names.size());
    for (size_t i = 0; i < pins.size(); ++i) {
        EXPECT_EQ(pins[i]->name(), names[i]);
        // Indices 0 to 2 are the input lines and index 3 is the output pin.
        EXPECT_EQ(pins[i]->direction(), i < 3 ? PINDIR_INPUT : PINDIR_OUTPUT);
    }

    EXPECT_EQ(enabledFlags(*source), (std::vector<int32_t>{1, 0, 0}));
    // Enabling another line moves the selection: the flags go from {1, 0, 0} to {0, 1, 0}.
    EXPECT_EQ(mixerOf(source->line(1))->put_Enable(1), S_OK);
    EXPECT_EQ(enabledFlags(*source), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(mixerOf(source->line(0))->put_Enable(0), S_OK);  // not the enabled one
    EXPECT_EQ(enabledFlags(*source), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(mixerOf(source->line(1))->put_Enable(0), S_OK);
    EXPECT_EQ(enabledFlags(*source), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(source->enabledLine(), -1);
    // A null out-pointer is refused with E_POINTER rather than written through.
    EXPECT_EQ(mixerOf(source->line(0))->get_Enable(nullptr), com::E_POINTER);
}

// The capture pin answers the pin-category property through IKsPropertySet. Each wrong argument
// has its own error: a short buffer, an unknown property set or an unknown property id.
TEST(SimulatedAudioSource, CapturePinIsInTheCaptureCategory) {
    auto source = com::makeComObject<SimulatedAudioSource>();
    ComPtr<IKsPropertySet> properties;
    ASSERT_EQ(source->capture().QueryInterface(IKsPropertySet::kIid, properties.putVoid()), S_OK);
    com::GUID category{};
    uint32_t returned = 0;
    ASSERT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned),
              S_OK);
    EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
    EXPECT_EQ(returned, sizeof category);
    // A buffer of 8 bytes, less than sizeof category, is refused with E_INVALIDARG instead of
    // being partly filled.
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 8, &returned),
              com::E_INVALIDARG);
    // PIN_CATEGORY_CAPTURE is used here as the property set, which the pin does not know, so the
    // call gets E_PROP_SET_UNSUPPORTED.
    EXPECT_EQ(properties->Get(PIN_CATEGORY_CAPTURE, 0, nullptr, 0, &category, sizeof category, &returned),
              E_PROP_SET_UNSUPPORTED);
    // The set is right but id 7 is not the pin-category id, so the call gets
    // E_PROP_ID_UNSUPPORTED.
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, 7, nullptr, 0, &category, sizeof category, &returned),
              E_PROP_ID_UNSUPPORTED);
    // The lines have no category of their own.
    EXPECT_EQ(source->line(0).QueryInterface(IKsPropertySet::kIid, properties.putVoid()), com::E_NOINTERFACE);
}

// Copies the given fields into a WAVEFORMATEX exactly as passed, without deriving the block align
// or the byte rate from the others. That lets a case hand in an inconsistent combination on
// purpose. The subtype is always PCM, and the tag and major type default to PCM audio, so a case
// overrides only the field it tests.
MediaType pcmType(uint32_t rate, uint16_t channels, uint16_t bits, uint16_t blockAlign, uint32_t bytesPerSecond,
                  uint16_t tag = WAVE_FORMAT_PCM, com::GUID major = MEDIATYPE_Audio) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = tag;
    wave.nChannels = channels;
    wave.nSamplesPerSec = rate;
    wave.nAvgBytesPerSec = bytesPerSecond;
    wave.nBlockAlign = blockAlign;
    wave.wBitsPerSample = bits;
    MediaType type;
    type.get().majortype = major;
    type.get().subtype = MEDIASUBTYPE_PCM;
    type.setFormat(FORMAT_WaveFormatEx, &wave, sizeof wave);
    return type;
}

// The accepted formats are 16-bit PCM audio at 8000 to 48000 Hz, with one or two channels and a
// block align of two bytes per channel. The byte rate may be zero, because the pin stores rate ×
// block align itself: 11025 × 4 = 44100.
TEST(SimulatedAudioSource, SetFormatTakesSixteenBitPcmOfOneOrTwoChannels) {
    struct Case {
        const char* what;
        MediaType type;
        bool accepted;
    };
    // The rates 7999 and 48001 fall one hertz outside the accepted 8000 to 48000 range. "Stereo
    // with a mono block" has a block align of 2 where two channels need 4.
    const Case cases[] = {
        {"44100 mono", pcmType(44100, 1, 16, 2, 88200), true},
        {"48000 stereo", pcmType(48000, 2, 16, 4, 192000), true},
        {"8000 mono", pcmType(8000, 1, 16, 2, 16000), true},
        {"11025 stereo, byte rate left out", pcmType(11025, 2, 16, 4, 0), true},
        {"7999 Hz", pcmType(7999, 1, 16, 2, 15998), false},
        {"48001 Hz", pcmType(48001, 1, 16, 2, 96002), false},
        {"three channels", pcmType(22050, 3, 16, 6, 132300), false},
        {"8 bits", pcmType(22050, 1, 8, 1, 22050), false},
        {"stereo with a mono block", pcmType(22050, 2, 16, 2, 44100), false},
        {"ADPCM", pcmType(22050, 1, 16, 2, 44100, WAVE_FORMAT_ADPCM), false},
        {"a video type", pcmType(22050, 1, 16, 2, 44100, WAVE_FORMAT_PCM, MEDIATYPE_Video), false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh source, so a refused type is compared with the untouched default
        // format rather than with an earlier case's result.
        auto source = com::makeComObject<SimulatedAudioSource>();
        ComPtr<IAMStreamConfig> config;
        ASSERT_EQ(source->capture().QueryInterface(IAMStreamConfig::kIid, config.putVoid()), S_OK);
        const WAVEFORMATEX before = source->format();
        // A refused type returns VFW_E_INVALIDMEDIATYPE.
        EXPECT_EQ(config->SetFormat(&c.type.get()), c.accepted ? S_OK : VFW_E_INVALIDMEDIATYPE) << c.what;
        AM_MEDIA_TYPE* current = nullptr;
        ASSERT_EQ(config->GetFormat(&current), S_OK);
        const WAVEFORMATEX* wave = waveFormat(*current);
        ASSERT_NE(wave, nullptr);
        // An accepted case must report its own rate and channel count; a refused case must report
        // the format read before the call, unchanged.
        const WAVEFORMATEX& expected = c.accepted ? *waveFormat(c.type.get()) : before;
        EXPECT_EQ(wave->nSamplesPerSec, expected.nSamplesPerSec) << c.what;
        EXPECT_EQ(wave->nChannels, expected.nChannels) << c.what;
        EXPECT_EQ(wave->wBitsPerSample, 16) << c.what;
        // This holds for every case, including the one that passed a byte rate of 0, because the
        // reported rate is filled in by the pin.
        EXPECT_EQ(wave->nAvgBytesPerSec, wave->nSamplesPerSec * wave->nBlockAlign) << c.what;
        EXPECT_EQ(current->majortype, MEDIATYPE_Audio);
        EXPECT_EQ(current->subtype, MEDIASUBTYPE_PCM);
        // GetFormat hands back a type that the caller must free, format block and all.
        deleteMediaType(current);
    }
    // The default format is 44100 Hz mono with two-byte blocks.
    auto source = com::makeComObject<SimulatedAudioSource>();
    const WAVEFORMATEX initial = source->format();
    EXPECT_EQ(initial.nSamplesPerSec, 44100u);
    EXPECT_EQ(initial.nChannels, 1);
    EXPECT_EQ(initial.nBlockAlign, 2);
}

// Each test gets its own COM initialisation and filter graph. TearDown calls Stop before dropping
// the graph, so a test that ended on a failed assertion while running still stops the graph before
// COM is uninitialised.
class AudioRecording : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
        registerFilterGraph();
        ASSERT_EQ(com::createInstance(CLSID_FilterGraph, graph_), S_OK);
        ASSERT_EQ(graph_.as(control_), S_OK);
    }
    void TearDown() override {
        control_->Stop();
        control_.reset();
        graph_.reset();
        com::CoUninitialize();
    }

    // Records until `samples` samples per channel have arrived, then stops.
    std::vector<ReceivedSample> record(SimulatedAudioSource& source, size_t samples) {
        // Connects the source to a new audio sink, runs the graph until the bytes received reach
        // samples × nBlockAlign, then stops it. Both filters are then removed, so a test can call
        // record again on the same graph. The result can hold more than asked for, because buffers
        // arrive whole.
        auto sink = com::makeComObject<TestSink>(MEDIATYPE_Audio);
        graph_->AddFilter(&source, nullptr);
        graph_->AddFilter(sink.get(), nullptr);
        EXPECT_EQ(graph_->Connect(&source.capture(), &sink->input()), S_OK);
        // Block align covers every channel of one sample instant: 4410 stereo samples × 4 bytes =
        // 17640 bytes.
        const size_t bytes = samples * source.format().nBlockAlign;
        EXPECT_EQ(control_->Run(), S_OK);
        // The predicate runs under the sink's lock each time something arrives. The end-of-stream
        // flag is ignored because only the byte count matters here, and the wait gives up after
        // the sink's default limit of 10 s.
        EXPECT_TRUE(sink->waitFor([bytes](const auto& received, bool) {
            size_t total = 0;
            for (const auto& s : received) {
                total += s.data.size();
            }
            return total >= bytes;
        }));
        // Stopping before RemoveFilter means the filters are taken out of a stopped graph.
        EXPECT_EQ(control_->Stop(), S_OK);
        graph_->RemoveFilter(&source);
        graph_->RemoveFilter(sink.get());
        return sink->samples();
    }

    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
};

// The first channel's samples, in order.
std::vector<int16_t> channel0(const std::vector<ReceivedSample>& buffers, uint16_t channels) {
    // Reads little-endian 16-bit values from the first two bytes of each frame of 2 × channels
    // bytes; for stereo it steps 4 bytes and reads the left sample. The i + 1 < size test skips an
    // incomplete last value.
    std::vector<int16_t> out;
    for (const auto& b : buffers) {
        for (size_t i = 0; i + 1 < b.data.size(); i += 2u * channels) {
            out.push_back(int16_t(b.data[i] | b.data[i + 1] << 8));
        }
    }
    return out;
}

// Upward zero crossings a second over the first `count` samples.
double crossingsPerSecond(const std::vector<int16_t>& samples, size_t count, uint32_t rate) {
    // Counts each step from a negative sample to a non-negative one, which happens once per cycle
    // of a tone, then scales by rate / count. For example, 220 rises over 11025 samples at 22050
    // Hz (half a second) give 440 per second, and silence gives 0.
    int crossings = 0;
    for (size_t i = 1; i < count; ++i) {
        crossings += samples[i - 1] < 0 && samples[i] >= 0;
    }
    return crossings * double(rate) / double(count);
}

// While stopped, SetFormat on an already connected pin reconnects it, so the sink's connection
// type changes from 44100 Hz to 22050 Hz stereo. While running, SetFormat is refused with
// VFW_E_NOT_STOPPED and the 22050 Hz format stays.
TEST_F(AudioRecording, SetFormatOnAConnectedPinReconnectsAndWaitsForStop) {
    auto source = com::makeComObject<SimulatedAudioSource>();
    auto sink = com::makeComObject<TestSink>(MEDIATYPE_Audio);
    graph_->AddFilter(source.get(), nullptr);
    graph_->AddFilter(sink.get(), nullptr);
    ASSERT_EQ(graph_->Connect(&source->capture(), &sink->input()), S_OK);
    EXPECT_EQ(waveFormat(sink->input().connectionType().get())->nSamplesPerSec, 44100u);

    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(source->capture().QueryInterface(IAMStreamConfig::kIid, config.putVoid()), S_OK);
    ASSERT_EQ(config->SetFormat(&pcmType(22050, 2, 16, 4, 88200).get()), S_OK);
    const MediaType connection = sink->input().connectionType();
    const WAVEFORMATEX* connected = waveFormat(connection.get());
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->nSamplesPerSec, 22050u);
    EXPECT_EQ(connected->nChannels, 2);

    ASSERT_EQ(control_->Run(), S_OK);
    EXPECT_EQ(config->SetFormat(&pcmType(8000, 1, 16, 2, 16000).get()), VFW_E_NOT_STOPPED);
    ASSERT_EQ(control_->Stop(), S_OK);
    EXPECT_EQ(source->format().nSamplesPerSec, 22050u);
}

// The tests that count samples run the device at 22050 Hz mono.
void at22050(SimulatedAudioSource& source) {
    // An ASSERT in a void helper only leaves the helper, so the calling test carries on after a
    // failure here.
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(source.capture().QueryInterface(IAMStreamConfig::kIid, config.putVoid()), S_OK);
    ASSERT_EQ(config->SetFormat(&pcmType(22050, 1, 16, 2, 44100).get()), S_OK);
}

// Records 22050 / 5 = 4410 samples, a fifth of a second, which arrive as at least five buffers of
// 882 samples (1764 bytes) each. Each buffer spans 882 / 22050 = 0.04 s, which is 400,000 in
// 100-ns units. Each one starts where the one before stopped, and the first starts at 0.
TEST_F(AudioRecording, BuffersArePacedAndTimeStampedFromTheRunStart) {
    auto source = com::makeComObject<SimulatedAudioSource>();
    at22050(*source);
    const auto buffers = record(*source, 22050 / 5);
    // 4410 / 882 is exactly 5, so five buffers cover the requested bytes.
    ASSERT_GE(buffers.size(), 5u);
    int64_t expectedStart = 0;
    for (size_t i = 0; i < buffers.size(); ++i) {
        EXPECT_EQ(buffers[i].data.size(), 882u * 2) << i;  // 1/25 s of 22050 Hz mono
        EXPECT_EQ(buffers[i].start, expectedStart) << i;
        EXPECT_EQ(buffers[i].stop - buffers[i].start, 400'000) << i;
        expectedStart = buffers[i].stop;
    }
}

TEST_F(AudioRecording, TheEnabledLineSoundsItsToneTheSameInEveryRun) {
    struct Case {
        int line;  // -1: none
        double hertz;
    };
    for (const Case& c : {Case{0, 440}, Case{1, 880}, Case{2, 1320}, Case{-1, 0}}) {
        auto source = com::makeComObject<SimulatedAudioSource>();
        at22050(*source);
        if (c.line >= 0) {
            // Enabling one line turns the others off, so only c.line sounds.
            mixerOf(source->line(size_t(c.line)))->put_Enable(1);
        } else {
            mixerOf(source->line(0))->put_Enable(0);
        }
        const auto samples = channel0(record(*source, 11025), 1);
        ASSERT_GE(samples.size(), 11025u);
        // The tolerance of 4 crossings a second allows for a partial cycle at either end of the
        // half-second window.
        EXPECT_NEAR(crossingsPerSecond(samples, 11025, 22050), c.hertz, 4) << "line " << c.line;
        int peak = 0;
        for (size_t i = 0; i < 11025; ++i) {
            peak = std::max(peak, std::abs(int(samples[i])));
        }
        // The peak must equal kToneAmplitude exactly, so within 11025 samples the tone reaches its
        // full amplitude and never goes past it.
        EXPECT_EQ(peak, c.line >= 0 ? SimulatedAudioSource::kToneAmplitude : 0) << "line " << c.line;
    }

    // Another run, in stereo: both channels carry what the first run's one channel did.
    auto mono = com::makeComObject<SimulatedAudioSource>();
    // A fresh mono source and a fresh stereo source record the same length. Comparing both stereo
    // channels with the mono run shows that every run starts the tone at the same phase and writes
    // it to both channels.
    at22050(*mono);
    const auto first = channel0(record(*mono, 4410), 1);
    auto stereo = com::makeComObject<SimulatedAudioSource>();
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(stereo->capture().QueryInterface(IAMStreamConfig::kIid, config.putVoid()), S_OK);
    ASSERT_EQ(config->SetFormat(&pcmType(22050, 2, 16, 4, 88200).get()), S_OK);
    const auto buffers = record(*stereo, 4410);
    const auto left = channel0(buffers, 2);
    std::vector<ReceivedSample> shifted = buffers;
    for (auto& b : shifted) {
        // Dropping the first two bytes of each buffer moves every frame's start onto its right
        // sample, so channel0 then reads the right channel. This works per buffer, so it relies on
        // each buffer starting on a frame boundary.
        b.data.erase(b.data.begin(), b.data.begin() + 2);
    }
    const auto right = channel0(shifted, 2);
    ASSERT_GE(left.size(), 4410u);
    ASSERT_GE(first.size(), 4410u);
    // Both comparisons run over the first 4410 samples only, as the ASSERTs above guarantee that
    // many.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 4410, left.begin()));
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 4410, right.begin()));
}

// Registering adds exactly one device to the audio input category, listed under its FriendlyName.
// Binding its moniker twice makes two distinct filters of class CLSID_SimulatedAudioSource.
// removeDevice undoes the registration before COM is uninitialised.
TEST(SimulatedAudioSourceDevice, IsListedUnderItsNameAndEachBindMakesANewFilter) {
    ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
    registerDeviceEnumerator();
    const size_t before = deviceCount(CLSID_AudioInputDeviceCategory);
    const DeviceId id = registerSimulatedAudioSource(u"Simulated Microphone");
    EXPECT_EQ(deviceCount(CLSID_AudioInputDeviceCategory), before + 1);

    ComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(com::createInstance(CLSID_SystemDeviceEnum, devices), S_OK);
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, monikers.put(), 0), S_OK);
    IMoniker* raw = nullptr;
    ComPtr<IMoniker> ours;
    // Next returns S_OK only while it yields a moniker. Each raw pointer is adopted, so it is
    // released at the end of the pass unless it was kept in ours.
    while (monikers->Next(1, &raw, nullptr) == S_OK) {
        auto moniker = ComPtr<IMoniker>::adopt(raw);
        ComPtr<IPropertyBag> bag;
        ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IPropertyBag::kIid, bag.putVoid()), S_OK);
        com::VARIANT name;
        // VariantInit comes before Read, and VariantClear runs on every pass, whether or not the
        // name matched.
        com::VariantInit(&name);
        if (S_OK == bag->Read(u"FriendlyName", &name, nullptr) &&
            std::u16string(name.bstrVal, com::SysStringLen(name.bstrVal)) == u"Simulated Microphone") {
            ours = moniker;
        }
        com::VariantClear(&name);
    }
    ASSERT_TRUE(ours);
    ComPtr<IBaseFilter> a;
    ComPtr<IBaseFilter> b;
    ASSERT_EQ(ours->BindToObject(nullptr, nullptr, IBaseFilter::kIid, a.putVoid()), S_OK);
    ASSERT_EQ(ours->BindToObject(nullptr, nullptr, IBaseFilter::kIid, b.putVoid()), S_OK);
    // Each bind returns a separate object, not a shared instance.
    EXPECT_NE(a.get(), b.get());
    com::CLSID clsid{};
    ASSERT_EQ(a->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_SimulatedAudioSource);

    removeDevice(id);
    com::CoUninitialize();
}

}  // namespace
