/*
 * Encodes 16-bit PCM into MS ADPCM blocks with libavcodec inside a transform filter. Connecting
 * the input opens the encoder and builds the output type from what the encoder reports. Connecting
 * the output enables streaming. transform copies input frames into the single pending libavcodec
 * frame and encodes it each time it fills, appending packets to the caller's buffer. One mutex
 * guards all state, and reconnecting the input or stopping discards a partly filled block.
 */
#include "media/adpcm_compressor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstring>

namespace media {
namespace {

using com::S_OK;

// Time stamps are in 100 ns units, so duration(1,000) at 8,000 Hz is 1,000 × 10,000,000 / 8,000 =
// 1,250,000.
constexpr int64_t kUnitsPerSecond = 10'000'000;
// checkInputType enforces these rate bounds before the encoder is opened. A rate of at least 1,000
// also keeps duration's divisor nonzero.
constexpr uint32_t kMinRate = 1'000;
constexpr uint32_t kMaxRate = 96'000;

}  // namespace


AdpcmCompressor::AdpcmCompressor() : TransformFilter(CLSID_ACMWrapper) {}

AdpcmCompressor::~AdpcmCompressor() = default;

int AdpcmCompressor::samplesPerBlock() const {
    std::lock_guard lock(mutex_);
    // The lock is taken because inputConnected may reset or replace the encoder at the same time.
    return encoder_ ? encoder_->frame_size : 0;
}

HRESULT AdpcmCompressor::checkInputType(const AM_MEDIA_TYPE& type) {
    if (type.majortype != MEDIATYPE_Audio || type.formattype != FORMAT_WaveFormatEx) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const WAVEFORMATEX* wave = waveFormat(type);
    // Block align must equal channels × 2, the size of one interleaved 16-bit frame. transform
    // relies on this when it divides buffer lengths by the frame size.
    if (wave == nullptr || wave->wFormatTag != WAVE_FORMAT_PCM || wave->wBitsPerSample != 16 ||
        (wave->nChannels != 1 && wave->nChannels != 2) || wave->nBlockAlign != wave->nChannels * 2 ||
        wave->nSamplesPerSec < kMinRate || wave->nSamplesPerSec > kMaxRate) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

std::vector<MediaType> AdpcmCompressor::outputTypes(const AM_MEDIA_TYPE&) {
    std::lock_guard lock(mutex_);
    // No output type exists before the input connects or after opening the encoder failed, so the
    // list is empty.
    if (!output_) {
        return {};
    }
    return {*output_};
}

HRESULT AdpcmCompressor::inputConnected(const AM_MEDIA_TYPE* type) {
    std::lock_guard lock(mutex_);
    // State from any earlier connection is dropped first, so a failed reopen leaves no encoder and
    // an empty output type list. A null type means a disconnect.
    encoder_.reset();
    frame_.reset();
    packet_.reset();
    output_.reset();
    streaming_ = false;
    if (type == nullptr) {
        return S_OK;
    }
    const WAVEFORMATEX* wave = waveFormat(*type);
    if (wave == nullptr) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return openEncoder(wave->nChannels, int(wave->nSamplesPerSec));
}

HRESULT AdpcmCompressor::openEncoder(int channels, int sampleRate) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ADPCM_MS);
    if (codec == nullptr) {
        return com::E_FAIL;
    }
    ffmpeg::CodecPtr encoder(avcodec_alloc_context3(codec));
    ffmpeg::FramePtr frame(av_frame_alloc());
    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!encoder || !frame || !packet) {
        return com::E_OUTOFMEMORY;
    }
    encoder->sample_fmt = AV_SAMPLE_FMT_S16;
    encoder->sample_rate = sampleRate;
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->time_base = AVRational{1, sampleRate};
    // The output type and the frame buffer are built from the frame size, block align and extra
    // data set by avcodec_open2. Each is checked, and block_align must also fit the 16-bit
    // nBlockAlign.
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0 || encoder->frame_size <= 0 ||
        encoder->block_align <= 0 || encoder->block_align > UINT16_MAX || encoder->extradata_size <= 0) {
        return com::E_FAIL;
    }
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = sampleRate;
    // The frame holds exactly one block of samples, and transform fills it to nb_samples before
    // encoding.
    frame->nb_samples = encoder->frame_size;
    if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0) {
        return com::E_OUTOFMEMORY;
    }

    // The output type: the encoder's block and its extra bytes after the record.
    const auto extra = uint16_t(encoder->extradata_size);
    std::vector<uint8_t> format(sizeof(WAVEFORMATEX) + extra);
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_ADPCM;
    wave.nChannels = uint16_t(channels);
    wave.nSamplesPerSec = uint32_t(sampleRate);
    wave.nBlockAlign = uint16_t(encoder->block_align);
    // Bytes per second = rate × block bytes / samples per block. For example, 8,000 Hz with
    // 256-byte blocks of 500 samples gives 4,096.
    wave.nAvgBytesPerSec = uint32_t(int64_t(sampleRate) * encoder->block_align / encoder->frame_size);
    wave.wBitsPerSample = 4;
    wave.cbSize = extra;
    std::memcpy(format.data(), &wave, sizeof wave);
    std::memcpy(format.data() + sizeof wave, encoder->extradata, extra);
    MediaType type;
    type.get().majortype = MEDIATYPE_Audio;
    type.get().subtype = fourCcSubtype(WAVE_FORMAT_ADPCM);
    type.get().bFixedSizeSamples = 1;
    type.get().bTemporalCompression = 0;
    type.get().lSampleSize = wave.nBlockAlign;
    if (!type.setFormat(FORMAT_WaveFormatEx, format.data(), uint32_t(format.size()))) {
        return com::E_OUTOFMEMORY;
    }

    // Members are replaced only after every step has succeeded, so any failure leaves them as
    // inputConnected reset them.
    encoder_ = std::move(encoder);
    frame_ = std::move(frame);
    packet_ = std::move(packet);
    output_ = std::move(type);
    channels_ = channels;
    sampleRate_ = sampleRate;
    filled_ = 0;
    nextPts_ = 0;
    return S_OK;
}

HRESULT AdpcmCompressor::outputConnected(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) {
    std::lock_guard lock(mutex_);
    // Streaming needs both connections and an open encoder. filled_ is zeroed so a new connection
    // starts on a fresh block.
    streaming_ = input != nullptr && output != nullptr && encoder_ != nullptr;
    filled_ = 0;
    return S_OK;
}

HRESULT AdpcmCompressor::onStop() {
    std::lock_guard lock(mutex_);
    // The partial block is dropped. nextPts_ is not reset, so the encoder's time stamps keep
    // counting across a stop.
    filled_ = 0;
    return S_OK;
}

int64_t AdpcmCompressor::duration(int64_t samples) const { return samples * kUnitsPerSecond / sampleRate_; }

HRESULT AdpcmCompressor::encodeBlock(std::vector<uint8_t>& buffer) {
    // pts counts samples in the encoder's 1/rate time base. The filter's own time stamps come from
    // blockStart_ instead.
    frame_->pts = nextPts_;
    nextPts_ += frame_->nb_samples;
    if (avcodec_send_frame(encoder_.get(), frame_.get()) < 0) {
        return com::E_FAIL;
    }
    const int received = avcodec_receive_packet(encoder_.get(), packet_.get());
    // EAGAIN means the encoder has no packet yet. The call still succeeds, with nothing appended.
    if (received == AVERROR(EAGAIN)) {
        return S_OK;
    }
    if (received < 0) {
        return com::E_FAIL;
    }
    buffer.insert(buffer.end(), packet_->data, packet_->data + packet_->size);
    // The packet is unreferenced so that packet_ can be reused for the next block.
    av_packet_unref(packet_.get());
    return S_OK;
}

HRESULT AdpcmCompressor::transform(const Sample& in, std::vector<uint8_t>& buffer, Sample& out) {
    std::lock_guard lock(mutex_);
    if (!streaming_) {
        return com::S_FALSE;
    }
    const uint32_t frameBytes = uint32_t(channels_) * 2;
    // Only whole frames are accepted. With stereo, frameBytes is 4, so a 10-byte buffer is
    // rejected.
    if (in.data == nullptr || in.length % frameBytes != 0) {
        return com::E_INVALIDARG;
    }
    const int available = int(in.length / frameBytes);
    const int blockSamples = frame_->nb_samples;
    buffer.clear();  // the capacity stays
    int64_t firstStart = -1;
    int64_t lastStop = 0;
    int used = 0;
    while (used < available) {
        // A new block starts at the input time of its first sample. With in.start 0 at 8,000 Hz, a
        // block that begins at used = 400 starts at 500,000.
        if (filled_ == 0) {
            if (av_frame_make_writable(frame_.get()) < 0) {
                return com::E_OUTOFMEMORY;
            }
            blockStart_ = in.start + duration(used);
        }
        // Takes only what fits. If 300 samples remain in the block and 1,000 are available, 300
        // complete it, the block is encoded, and the other 700 go into a new block.
        const int take = std::min(available - used, blockSamples - filled_);
        std::memcpy(frame_->data[0] + size_t(filled_) * frameBytes, in.data + size_t(used) * frameBytes,
                    size_t(take) * frameBytes);
        filled_ += take;
        used += take;
        if (filled_ == blockSamples) {
            const HRESULT hr = encodeBlock(buffer);
            // filled_ is cleared even when encoding fails, so the next call starts a fresh block.
            filled_ = 0;
            if (com::failed(hr)) {
                return hr;
            }
            if (firstStart < 0) {
                firstStart = blockStart_;
            }
            // lastStop is the computed end of the last completed block, not the input buffer's own
            // stop time.
            lastStop = blockStart_ + duration(blockSamples);
        }
    }
    // Returns S_FALSE when no block completed; those samples wait in frame_ for the next buffer.
    if (buffer.empty()) {
        return com::S_FALSE;
    }
    out.data = buffer.data();
    out.length = uint32_t(buffer.size());
    out.start = firstStart;
    out.stop = lastStop;
    // Each output sample starts on a block boundary, so it is marked as a sync point.
    out.syncPoint = true;
    return S_OK;
}

}  // namespace media
