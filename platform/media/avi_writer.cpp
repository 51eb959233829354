#include "media/avi_writer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace media {
namespace {

using com::S_OK;

constexpr int64_t kUnitsPerSecond = 10'000'000;  // time stamps: 100 ns units
constexpr int64_t kDefaultFramePeriod = 333'333;  // 30 frames a second
constexpr int32_t kMaxDimension = 16384;

// What a stream is, read from its media type.
struct StreamFormat {
    AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    uint32_t tag = 0;
    int bitsPerSample = 0;
    // video
    int width = 0;
    int height = 0;
    int64_t framePeriod = 0;  // 100 ns units
    bool everyFrameKey = false;
    // audio
    int sampleRate = 0;
    int channels = 0;
    int blockAlign = 0;
    int64_t bitRate = 0;
    const uint8_t* extra = nullptr;
    int extraSize = 0;
};

std::optional<StreamFormat> describeVideo(const AM_MEDIA_TYPE& type) {
    const VIDEOINFOHEADER* info = videoInfo(type);
    if (info == nullptr) {
        return std::nullopt;
    }
    const BITMAPINFOHEADER& bmi = info->bmiHeader;
    if (bmi.biWidth <= 0 || bmi.biWidth > kMaxDimension || bmi.biHeight == 0 ||
        bmi.biHeight > kMaxDimension || bmi.biHeight < -kMaxDimension) {
        return std::nullopt;
    }
    StreamFormat f;
    f.kind = AVMEDIA_TYPE_VIDEO;
    f.width = bmi.biWidth;
    f.height = std::abs(bmi.biHeight);
    f.framePeriod = info->AvgTimePerFrame > 0 ? info->AvgTimePerFrame : kDefaultFramePeriod;
    f.bitsPerSample = bmi.biBitCount;
    if (bmi.biCompression == ks::KS_BI_RGB) {
        // Uncompressed RGB: 24-bit bottom-up rows, which the file keeps as they are.
        if (bmi.biBitCount != 24 || bmi.biHeight < 0) {
            return std::nullopt;
        }
        f.codec = AV_CODEC_ID_RAWVIDEO;
        f.tag = 0;
        f.everyFrameKey = true;
        return f;
    }
    // Anything with a compression code goes into the file under that code.
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    f.tag = bmi.biCompression;
    f.codec = av_codec_get_id(tags, f.tag);
    f.everyFrameKey = f.codec == AV_CODEC_ID_RAWVIDEO;
    return f;
}

std::optional<StreamFormat> describeAudio(const AM_MEDIA_TYPE& type) {
    const WAVEFORMATEX* wave = waveFormat(type);
    if (wave == nullptr || wave->nChannels == 0 || wave->nChannels > 8 || wave->nSamplesPerSec == 0 ||
        wave->nSamplesPerSec > 384'000 || wave->nBlockAlign == 0) {
        return std::nullopt;
    }
    StreamFormat f;
    f.kind = AVMEDIA_TYPE_AUDIO;
    f.tag = wave->wFormatTag;
    f.sampleRate = int(wave->nSamplesPerSec);
    f.channels = wave->nChannels;
    f.blockAlign = wave->nBlockAlign;
    f.bitsPerSample = wave->wBitsPerSample;
    f.bitRate = int64_t(wave->nAvgBytesPerSec) * 8;
    switch (wave->wFormatTag) {
        case WAVE_FORMAT_PCM:
            if (wave->wBitsPerSample != 8 && wave->wBitsPerSample != 16) {
                return std::nullopt;
            }
            if (wave->nBlockAlign != wave->nChannels * wave->wBitsPerSample / 8) {
                return std::nullopt;
            }
            f.codec = wave->wBitsPerSample == 8 ? AV_CODEC_ID_PCM_U8 : AV_CODEC_ID_PCM_S16LE;
            f.bitRate = int64_t(f.sampleRate) * f.blockAlign * 8;
            return f;
        case WAVE_FORMAT_ADPCM: {
            // The extra bytes start with the samples of each block, then the coefficients.
            const uint32_t extra = wave->cbSize;
            if (extra < 4 || type.cbFormat < sizeof(WAVEFORMATEX) + extra) {
                return std::nullopt;
            }
            f.codec = AV_CODEC_ID_ADPCM_MS;
            f.extra = type.pbFormat + sizeof(WAVEFORMATEX);
            f.extraSize = int(extra);
            if ((f.extra[0] | f.extra[1] << 8) == 0) {  // no samples in a block
                return std::nullopt;
            }
            return f;
        }
        default:
            return std::nullopt;
    }
}

std::optional<StreamFormat> describe(const AM_MEDIA_TYPE& type) {
    if (type.majortype == MEDIATYPE_Video) {
        return describeVideo(type);
    }
    if (type.majortype == MEDIATYPE_Audio) {
        return describeAudio(type);
    }
    return std::nullopt;
}

}  // namespace

struct AviWriter::Stream {
    StreamFormat format;
    AVStream* stream = nullptr;
    AVRational timeBase{1, 1};  // of the time this writer counts in
    // video: the last frame's time stamp and number; before the first, a frame one period
    // before the run's start
    int64_t lastStart = 0;
    int64_t lastFrame = -1;
    // audio: blocks written so far
    int64_t blocks = 0;

    // The number of the frame that starts at `start`: the next one, unless the frame comes
    // more than one and a half periods after the last, when the missing ones are counted.
    // The AVI muxer fills such a gap with empty chunks (the picture before repeated); before
    // the first frame there is no picture, so a first frame that comes late is shown from
    // the start and the frames after it keep their time.
    int64_t frameAt(int64_t start) {
        int64_t frame = lastFrame + 1;
        const int64_t gap = start - lastStart;
        const int64_t period = format.framePeriod;
        if (2 * gap > 3 * period) {
            frame = lastFrame + (gap + period / 2) / period;
        }
        lastStart = start;
        lastFrame = frame;
        return frame;
    }
};

AviWriter::AviWriter(ByteSink& sink) : output_(sink, "avi") {}

AviWriter::~AviWriter() {
    // The muxer may hold packets and private state that only the trailer releases.
    if (started_ && !finished_) {
        finish();
    }
}

bool AviWriter::accepts(const AM_MEDIA_TYPE& type) { return describe(type).has_value(); }

HRESULT AviWriter::addStream(const AM_MEDIA_TYPE& type, int* index) {
    if (index == nullptr) {
        return com::E_POINTER;
    }
    if (started_ || finished_) {
        return VFW_E_WRONG_STATE;
    }
    if (com::failed(output_.error())) {
        return output_.error();
    }
    const std::optional<StreamFormat> format = describe(type);
    if (!format) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    AVStream* stream = avformat_new_stream(output_.format(), nullptr);
    if (stream == nullptr) {
        return output_.fail(com::E_OUTOFMEMORY);
    }
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = format->kind;
    par->codec_id = format->codec;
    par->codec_tag = format->tag;
    par->bits_per_coded_sample = format->bitsPerSample;
    Stream entry;
    entry.format = *format;
    if (format->kind == AVMEDIA_TYPE_VIDEO) {
        par->width = format->width;
        par->height = format->height;
        if (format->codec == AV_CODEC_ID_RAWVIDEO && format->tag == 0) {
            par->format = AV_PIX_FMT_BGR24;
        }
        av_reduce(&entry.timeBase.num, &entry.timeBase.den, format->framePeriod, kUnitsPerSecond, INT_MAX);
        stream->avg_frame_rate = av_inv_q(entry.timeBase);
        entry.lastStart = -format->framePeriod;
    } else {
        par->sample_rate = format->sampleRate;
        av_channel_layout_default(&par->ch_layout, format->channels);
        par->block_align = format->blockAlign;
        par->bit_rate = format->bitRate;
        if (format->extraSize > 0) {
            par->extradata = static_cast<uint8_t*>(av_mallocz(size_t(format->extraSize) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (par->extradata == nullptr) {
                return output_.fail(com::E_OUTOFMEMORY);
            }
            std::memcpy(par->extradata, format->extra, size_t(format->extraSize));
            par->extradata_size = format->extraSize;
            entry.format.extra = nullptr;  // the media type's bytes are not kept
        }
        entry.timeBase = AVRational{1, format->sampleRate};  // the muxer sets its own
    }
    stream->time_base = entry.timeBase;
    entry.stream = stream;
    streams_.push_back(entry);
    *index = int(streams_.size()) - 1;
    return S_OK;
}

HRESULT AviWriter::start() {
    if (started_ || finished_) {
        return VFW_E_WRONG_STATE;
    }
    if (com::failed(output_.error())) {
        return output_.error();
    }
    if (streams_.empty()) {
        return VFW_E_NOT_CONNECTED;
    }
    // Raw RGB stays bottom-up as a DIB is, with a positive height in the stream header.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "flipped_raw_rgb", "1", 0);
    const int result = avformat_write_header(output_.format(), &options);
    av_dict_free(&options);
    if (result < 0) {
        return output_.failFfmpeg(result);
    }
    started_ = true;
    return S_OK;
}

HRESULT AviWriter::write(int index, const Sample& sample) {
    if (!started_ || finished_) {
        return VFW_E_WRONG_STATE;
    }
    if (index < 0 || size_t(index) >= streams_.size()) {
        return com::E_INVALIDARG;
    }
    if (com::failed(output_.error())) {
        return output_.error();
    }
    if (sample.data == nullptr || sample.length == 0) {
        return S_OK;
    }
    if (sample.length > uint32_t(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) {
        return com::E_INVALIDARG;
    }
    Stream& s = streams_[size_t(index)];
    AVPacket* packet = output_.packet();
    // The sample's bytes as they are: libavformat copies what it keeps for interleaving.
    packet->data = const_cast<uint8_t*>(sample.data);
    packet->size = int(sample.length);
    packet->stream_index = index;
    if (s.format.kind == AVMEDIA_TYPE_VIDEO) {
        const int64_t frame = s.frameAt(sample.start);
        packet->pts = av_rescale_q(frame, s.timeBase, s.stream->time_base);
        packet->dts = packet->pts;
        packet->duration = av_rescale_q(1, s.timeBase, s.stream->time_base);
        packet->flags = s.format.everyFrameKey || sample.syncPoint ? AV_PKT_FLAG_KEY : 0;
    } else {
        // The AVI muxer counts an audio stream's time in blocks (a PCM block is one sample
        // of every channel), so the stream's time is the count of blocks written.
        const int64_t blocks = sample.length / uint32_t(s.format.blockAlign);
        packet->pts = s.blocks;
        packet->dts = packet->pts;
        packet->duration = blocks;
        packet->flags = AV_PKT_FLAG_KEY;
        s.blocks += blocks;
    }
    const int result = av_interleaved_write_frame(output_.format(), packet);
    if (result < 0) {
        return output_.failFfmpeg(result);
    }
    return S_OK;
}

HRESULT AviWriter::finish() {
    if (finished_) {
        return output_.error();
    }
    finished_ = true;
    return output_.close(started_);
}

}  // namespace media
