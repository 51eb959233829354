/*
 * Encodes 16-bit PCM into MPEG-1 Layer II with FFmpeg's MP2 encoder, inside a transform filter.
 * Settings come from the parameter store and are fixed when the filter pauses from stopped:
 * onPause builds an Encoder holding the codec, a reusable frame and packet, a resampler to the
 * configured rate and channels, and a sample FIFO. transform resamples each input buffer into the
 * FIFO. encodeFrames then cuts the FIFO into whole frames, encodes them and delivers each packet
 * downstream itself. onStop drains the resampler, pads and encodes the last partial frame, then
 * drops the Encoder; streamMutex_ keeps these three from touching the Encoder at once.
 */
#include "media/mpeg_audio_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include "media/ffmpeg_handles.h"

namespace media {
namespace {

using com::S_FALSE;
using com::S_OK;

constexpr int64_t kUnitsPerSecond = 10'000'000;  // time stamps: 100 ns units
constexpr int kFrameSamples = 1152;               // a Layer II frame
// Layer II bit rates (kbit/s) at 32000 Hz and above, and at the lower rates.
constexpr int kRates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int kLowRates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr int kSampleRates[] = {16000, 22050, 24000, 32000, 44100, 48000};

// Returns the entry of `values` closest to `wanted`; on a tie the earlier, smaller entry wins
// because min_element keeps the first minimum. With kRates, 200 gives 192, and 208 (16 from both
// 192 and 224) also gives 192.
template <size_t N>
int nearest(const int (&values)[N], int wanted) {
    return *std::min_element(std::begin(values), std::end(values),
                             [wanted](int a, int b) { return std::abs(a - wanted) < std::abs(b - wanted); });
}

// Accepts only interleaved 16-bit PCM audio of 1 to 8 channels at 4000 to 192000 Hz whose block is
// exactly two bytes a channel (4 for stereo); anything else yields null, so both the connection
// check and onPause refuse it.
const WAVEFORMATEX* pcmInput(const AM_MEDIA_TYPE& type) {
    const WAVEFORMATEX* wave = waveFormat(type);
    if (type.majortype != MEDIATYPE_Audio || wave == nullptr || wave->wFormatTag != WAVE_FORMAT_PCM ||
        wave->wBitsPerSample != 16 || wave->nChannels == 0 || wave->nChannels > 8 ||
        wave->nSamplesPerSec < 4000 || wave->nSamplesPerSec > 192'000 ||
        wave->nBlockAlign != wave->nChannels * 2) {
        return nullptr;
    }
    return wave;
}

}  // namespace

// The state of one run, existing only from a pause from stopped until the next stop.
struct MpegAudioEncoder::Encoder {
    ffmpeg::CodecPtr codec;
    ffmpeg::PacketPtr packet;
    ffmpeg::FramePtr frame;
    ffmpeg::ResamplerPtr resampler;
    ffmpeg::AudioFifoPtr fifo;
    std::vector<uint8_t> converted;  // resampled input, reused
    int inputBlock = 0;              // bytes of one input sample of every channel
    int channels = 0;
    int rate = 0;
    // Set by the first input buffer, whose start time fixes `next`; until then onStop has nothing
    // to flush.
    bool timed = false;
    int64_t next = 0;  // the next frame's first sample, counted from the run's start
};

MpegAudioEncoder::MpegAudioEncoder()
    : TransformFilter(CLSID_MpegAudioEncoder),
      parameters_({{kChannels, 2}, {kBitRate, 224}, {kSampleRate, 44100}}) {}

MpegAudioEncoder::~MpegAudioEncoder() = default;

// Aggregation is refused; the new object is returned through QueryInterface so the caller gets the
// interface it asked for, with a reference taken.
HRESULT MpegAudioEncoder::create(com::IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) {
        return com::CLASS_E_NOAGGREGATION;
    }
    return com::makeComObject<MpegAudioEncoder>()->QueryInterface(iid, object);
}

HRESULT MpegAudioEncoder::QueryInterface(REFIID iid, void** object) {
    return TransformFilter::QueryInterface(iid, object);
}
uint32_t MpegAudioEncoder::AddRef() { return TransformFilter::AddRef(); }
uint32_t MpegAudioEncoder::Release() { return TransformFilter::Release(); }

// The parameter interface is this same object seen as IEncoderParameters, so a reference is added
// as for any interface handed out.
HRESULT MpegAudioEncoder::queryOther(REFIID iid, void** object) {
    if (iid == IID_MpegAudioParameters) {
        *object = static_cast<IEncoderParameters*>(this);
        AddRef();
        return S_OK;
    }
    return TransformFilter::queryOther(iid, object);
}

HRESULT MpegAudioEncoder::GetParam(int32_t number, int32_t* value) { return parameters_.get(number, value); }
HRESULT MpegAudioEncoder::SetParam(int32_t number, int32_t value) { return parameters_.set(number, value); }

// Maps the stored parameters to what Layer II can encode. Channels clamp to 1 or 2 (0 gives 1, 6
// gives 2), and the sample rate snaps to the nearest listed rate (44000 gives 44100). The bit rate
// snaps within the table for that rate, so 224 kbit/s at 22050 Hz becomes 160000 bit/s, the top of
// the low table.
MpegAudioEncoder::Settings MpegAudioEncoder::settings() const {
    Settings s{};
    s.channels = std::clamp(parameters_.value(kChannels), 1, 2);
    s.sampleRate = nearest(kSampleRates, parameters_.value(kSampleRate));
    const int kbps = parameters_.value(kBitRate);
    s.bitRate = 1000 * (s.sampleRate >= 32000 ? nearest(kRates, kbps) : nearest(kLowRates, kbps));
    return s;
}

HRESULT MpegAudioEncoder::checkInputType(const AM_MEDIA_TYPE& type) {
    return pcmInput(type) != nullptr ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The output type does not depend on the input: it is the stream the current settings describe.
std::vector<MediaType> MpegAudioEncoder::outputTypes(const AM_MEDIA_TYPE&) { return {streamType()}; }

// The multiplexer also reads this through EncodedStream, so it rereads the settings each call to
// match what onPause will configure. nAvgBytesPerSec is the bit rate over 8, e.g. 224000 gives
// 28000.
MediaType MpegAudioEncoder::streamType() const {
    const Settings s = settings();
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_MPEG;
    wave.nChannels = uint16_t(s.channels);
    wave.nSamplesPerSec = uint32_t(s.sampleRate);
    wave.nAvgBytesPerSec = uint32_t(s.bitRate / 8);
    wave.nBlockAlign = 1;
    wave.wBitsPerSample = 0;
    wave.cbSize = 0;
    MediaType type;
    type.get().majortype = MEDIATYPE_Audio;
    type.get().subtype = MEDIASUBTYPE_MPEG1AudioPayload;
    type.get().bFixedSizeSamples = 0;
    type.get().bTemporalCompression = 0;
    type.get().lSampleSize = 0;
    type.setFormat(FORMAT_WaveFormatEx, &wave, sizeof wave);
    return type;
}

HRESULT MpegAudioEncoder::onPause() {
    // Pausing from running keeps the current Encoder and its timing.
    if (state() != State_Stopped) {
        return S_OK;  // from running: the stream goes on
    }
    std::lock_guard lock(streamMutex_);
    // The old Encoder is dropped first so that any failure below leaves none, and transform then
    // produces no output instead of using stale settings.
    encoder_.reset();
    if (!input().isConnected() || !output().isConnected()) {
        return S_OK;
    }
    const MediaType inputType = input().connectionType();
    const WAVEFORMATEX* in = pcmInput(inputType.get());
    if (in == nullptr) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const Settings s = settings();
    auto e = std::make_unique<Encoder>();
    e->inputBlock = in->nBlockAlign;
    e->channels = s.channels;
    e->rate = s.sampleRate;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (codec == nullptr) {
        return com::E_FAIL;
    }
    e->codec.reset(avcodec_alloc_context3(codec));
    e->packet.reset(av_packet_alloc());
    e->frame.reset(av_frame_alloc());
    if (!e->codec || !e->packet || !e->frame) {
        return com::E_OUTOFMEMORY;
    }
    AVCodecContext* c = e->codec.get();
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->sample_rate = s.sampleRate;
    c->bit_rate = s.bitRate;
    av_channel_layout_default(&c->ch_layout, s.channels);
    c->time_base = AVRational{1, s.sampleRate};
    if (avcodec_open2(c, codec, nullptr) < 0) {
        return com::E_FAIL;
    }
    AVFrame* frame = e->frame.get();
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = s.sampleRate;
    // Uses the codec's own frame size when it states one.
    frame->nb_samples = c->frame_size > 0 ? c->frame_size : kFrameSamples;
    if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
        return com::E_OUTOFMEMORY;
    }
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, in->nChannels);
    SwrContext* resampler = nullptr;
    const int made = swr_alloc_set_opts2(&resampler, &c->ch_layout, AV_SAMPLE_FMT_S16, s.sampleRate, &inLayout,
                                         AV_SAMPLE_FMT_S16, int(in->nSamplesPerSec), 0, nullptr);
    // The resampler keeps its own copy of the layouts, so the temporary input layout is released
    // right after.
    av_channel_layout_uninit(&inLayout);
    // Handed to its owner before the result is checked, so the resampler is freed on failure too.
    e->resampler.reset(resampler);
    if (made < 0 || swr_init(resampler) < 0) {
        return com::E_FAIL;
    }
    // Starts with room for four frames; av_audio_fifo_write enlarges it when a buffer resamples to
    // more.
    e->fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, s.channels, 4 * frame->nb_samples));
    if (!e->fifo) {
        return com::E_OUTOFMEMORY;
    }
    encoder_ = std::move(e);
    return S_OK;
}

// Encodes as many whole frames as the FIFO holds, plus, with `flush`, the remainder padded with
// silence. It delivers every packet the codec returns. Time stamps count output samples from
// `next`: at 44100 Hz a packet with pts 22050 gets start 5,000,000 and stop 5,261,224 in 100 ns
// units.
HRESULT MpegAudioEncoder::encodeFrames(Encoder& e, bool flush) {
    AVFrame* frame = e.frame.get();
    const int frameSamples = frame->nb_samples;
    AVCodecContext* codec = e.codec.get();
    while (av_audio_fifo_size(e.fifo.get()) >= frameSamples || (flush && av_audio_fifo_size(e.fifo.get()) > 0)) {
        // The codec is done with the frame once it returns (it keeps no reference).
        if (av_frame_make_writable(frame) < 0) {
            return com::E_OUTOFMEMORY;
        }
        const int read = av_audio_fifo_read(e.fifo.get(), reinterpret_cast<void**>(frame->data), frameSamples);
        if (read < 0) {
            return com::E_FAIL;
        }
        // A short read happens only when flushing; the rest of the frame is filled with silence so
        // the codec always gets a full frame, e.g. 300 samples left leave 852 silent ones.
        if (read < frameSamples) {
            av_samples_set_silence(frame->data, read, frameSamples - read, e.channels, AV_SAMPLE_FMT_S16);
        }
        frame->pts = e.next;
        e.next += frameSamples;
        if (avcodec_send_frame(codec, frame) < 0) {
            return com::E_FAIL;
        }
        AVPacket* packet = e.packet.get();
        int result = 0;
        while ((result = avcodec_receive_packet(codec, packet)) >= 0) {
            Sample sample;
            sample.data = packet->data;
            sample.length = uint32_t(packet->size);
            sample.start = av_rescale(packet->pts, kUnitsPerSecond, e.rate);
            sample.stop = av_rescale(packet->pts + frameSamples, kUnitsPerSecond, e.rate);
            // Without a connected output the packets are still drained and discarded, keeping the
            // codec's output queue empty.
            const HRESULT delivered = output().isConnected() ? output().deliver(sample) : S_OK;
            av_packet_unref(packet);
            if (com::failed(delivered)) {
                return delivered;
            }
        }
        // EAGAIN means the codec wants more input, the normal end of a round; any other code, end
        // of stream included, fails the call.
        if (result != AVERROR(EAGAIN)) {
            return com::E_FAIL;
        }
    }
    return S_OK;
}

HRESULT MpegAudioEncoder::transform(const Sample& in, std::vector<uint8_t>&, Sample&) {
    std::lock_guard lock(streamMutex_);
    if (!encoder_) {
        return S_FALSE;
    }
    Encoder& e = *encoder_;
    // Trailing bytes short of a whole block are dropped: 4410 bytes of stereo give 1102 samples.
    const int samples = int(in.length / uint32_t(e.inputBlock));
    if (in.data == nullptr || samples == 0) {
        return S_FALSE;
    }
    // Only the first buffer's start time is used; later buffers are timed by counting samples, so
    // jitter in upstream stamps does not reach the output. A start of 5,000,000 at 44100 Hz gives
    // next = 22050.
    if (!e.timed) {
        e.next = av_rescale(in.start, e.rate, kUnitsPerSecond);
        e.timed = true;
    }
    // An upper bound on the output for this input plus what the resampler holds back; `converted`
    // needs room × channels × 2 bytes of interleaved 16-bit samples.
    const int room = swr_get_out_samples(e.resampler.get(), samples);
    if (room < 0) {
        return com::E_FAIL;
    }
    const size_t bytes = size_t(room) * size_t(e.channels) * 2;
    if (e.converted.size() < bytes) {
        e.converted.resize(bytes);  // grows for the first buffers only
    }
    uint8_t* out = e.converted.data();
    const uint8_t* source = in.data;
    const int made = swr_convert(e.resampler.get(), &out, room, &source, samples);
    if (made < 0 || av_audio_fifo_write(e.fifo.get(), reinterpret_cast<void**>(&out), made) < made) {
        return com::E_FAIL;
    }
    const HRESULT hr = encodeFrames(e, false);
    // The `out` sample is left untouched: everything encoded went downstream through encodeFrames.
    return com::failed(hr) ? hr : S_FALSE;  // delivered here, frame by frame
}

HRESULT MpegAudioEncoder::onStop() {
    std::lock_guard lock(streamMutex_);
    if (!encoder_) {
        return S_OK;
    }
    Encoder& e = *encoder_;
    // Nothing to flush when no buffer has arrived since the pause.
    if (e.timed) {
        // What the resampler holds, then the rest of the last frame.
        const int room = swr_get_out_samples(e.resampler.get(), 0);
        if (room > 0) {
            e.converted.resize(std::max(e.converted.size(), size_t(room) * size_t(e.channels) * 2));
            uint8_t* out = e.converted.data();
            const int made = swr_convert(e.resampler.get(), &out, room, nullptr, 0);
            if (made > 0) {
                av_audio_fifo_write(e.fifo.get(), reinterpret_cast<void**>(&out), made);
            }
        }
        encodeFrames(e, true);
    }
    // Dropped so the next pause from stopped builds a fresh Encoder with the parameters then
    // current.
    encoder_.reset();
    return S_OK;
}

}  // namespace media
