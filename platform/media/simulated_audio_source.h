#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/base_filter.h"
#include "media/capture_interfaces.h"
#include "media/device_categories.h"

// A sound card's capture device without a sound card: the audio capture filter of the
// machine's audio input category, recording a tone.
//
// Its input pins are the card's lines ("Microphone", "Line In", "CD Player"), which connect
// to nothing and offer IAMAudioInputMixer. They are a selector: enabling a line disables the
// others; disabling the enabled one leaves none (and the recording silent). "Microphone" is
// enabled to begin with.
//
// The output pin "Capture" (pin category capture, through IKsPropertySet) records 16-bit
// PCM, 44100 Hz mono unless IAMStreamConfig::SetFormat chose another of 1 or 2 channels at
// 8000 to 48000 Hz. While the filter runs, a thread of its own delivers a buffer every
// 1/25 s of audio, paced by the steady clock from the run's start; each buffer's time stamps
// count its samples from that start (a pause holds the count, a stop clears it). The
// enabled line sounds a sine tone of its own frequency (kToneHz), the same in every
// channel and the same in every run.
namespace media {

inline constexpr com::CLSID CLSID_SimulatedAudioSource = {
    0x3F6C2A51, 0x9B4D, 0x4E7A, {0x8C, 0x12, 0x5D, 0x61, 0xA0, 0x47, 0xB3, 0x9E}};

// Property-set answers (documented values).

class SimulatedAudioSource final : public BaseFilter {
public:
    static constexpr size_t kLineCount = 3;
    static constexpr int32_t kToneHz[kLineCount] = {440, 880, 1320};
    static constexpr int32_t kToneAmplitude = 8000;
    static constexpr uint32_t kBuffersPerSecond = 25;

    SimulatedAudioSource();
    ~SimulatedAudioSource() override;

    // The class's creation function for the component runtime.
    static HRESULT create(com::IUnknown* outer, REFIID iid, void** object);

    // The lines, then "Capture".
    std::vector<BasePin*> pins() override;
    BasePin& line(size_t index);
    BasePin& capture();
    // The line recorded from, or -1 for none.
    int enabledLine() const { return enabledLine_.load(); }
    // The recording format.
    WAVEFORMATEX format() const;

    // Sample `n` (from the run's start) of the tone of `line` at `rate` samples a second.
    static int16_t toneSample(size_t line, int64_t n, uint32_t rate);

protected:
    HRESULT onPause() override;
    HRESULT onRun(int64_t start) override;
    HRESULT onStop() override;

private:
    class LinePin;
    class CapturePin;

    // A valid recording format with consistent byte counts, or false.
    static bool normalise(const AM_MEDIA_TYPE& type, WAVEFORMATEX* format);
    static MediaType mediaType(const WAVEFORMATEX& format);
    void setLineEnabled(size_t line, bool enable);
    void setFormat(const WAVEFORMATEX& format);
    void endThread();
    void produce(WAVEFORMATEX format, std::chrono::steady_clock::time_point base);

    std::vector<std::unique_ptr<LinePin>> lines_;
    std::unique_ptr<CapturePin> capture_;
    std::atomic<int> enabledLine_{0};

    mutable std::mutex formatMutex_;
    WAVEFORMATEX format_;

    std::mutex threadMutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::thread thread_;
    int64_t produced_ = 0;  // samples delivered since the run began (the thread's while it runs)
};

// Adds the simulated device to the audio input category under `friendlyName`; each bind
// makes a new filter.
DeviceId registerSimulatedAudioSource(std::u16string friendlyName);

}  // namespace media
