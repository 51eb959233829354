#include "media/mpeg_program_writer.h"

extern "C" {
#include <libavutil/log.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace media {
namespace {

using com::S_OK;

constexpr int kIoBufferSize = 64 * 1024;
constexpr AVRational kSampleTime{1, 10'000'000};  // time stamps: 100 ns units
constexpr int32_t kMaxDimension = 4095;
// How far one stream may run ahead of another before the muxer writes what it holds (a
// connected stream that delivers nothing would otherwise hold the others to the end).
constexpr int64_t kMaxInterleaveDelta = AV_TIME_BASE;
constexpr int64_t kUnknownStreamRate = 4'000'000;  // bit/s, for a stream that states none
constexpr int64_t kPackOverheadRate = 100'000;
constexpr int64_t kMaxMuxRate = ((int64_t(1) << 22) - 1) * 8 * 50;  // what a pack header holds

}  // namespace

void MpegProgramWriter::FormatContextDeleter::operator()(AVFormatContext* context) const {
    avformat_free_context(context);
}

void MpegProgramWriter::IoContextDeleter::operator()(AVIOContext* context) const {
    if (context != nullptr) {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
}

void MpegProgramWriter::PacketDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }

MpegProgramWriter::MpegProgramWriter(ByteSink& sink, int packetSize) : sink_(sink) {
    // The muxer's advice on buffer sizes is for people tuning files by hand; the layer reports
    // its own failures.
    if (av_log_get_level() > AV_LOG_ERROR) {
        av_log_set_level(AV_LOG_ERROR);
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer != nullptr) {
        io_.reset(avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &writeBytes, &seekBytes));
        if (!io_) {
            av_free(buffer);
        }
    }
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, "mpeg", nullptr) >= 0) {
        format_.reset(context);
    }
    packet_.reset(av_packet_alloc());
    if (!io_ || !format_ || !packet_) {
        fail(com::E_OUTOFMEMORY);
        return;
    }
    format_->pb = io_.get();
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->max_interleave_delta = kMaxInterleaveDelta;
    // The muxer takes packets of 20 bytes and more; it keeps its default (2048) otherwise.
    if (packetSize >= 20) {
        format_->packet_size = unsigned(packetSize);
    }
}

MpegProgramWriter::~MpegProgramWriter() {
    if (started_ && !finished_) {
        finish();
    }
}

bool MpegProgramWriter::acceptsVideo(const AM_MEDIA_TYPE& type) {
    const VIDEOINFOHEADER* info = videoInfo(type);
    return type.majortype == MEDIATYPE_Video && type.subtype == MEDIASUBTYPE_MPEG1Payload && info != nullptr &&
           info->bmiHeader.biWidth > 0 && info->bmiHeader.biWidth <= kMaxDimension && info->bmiHeader.biHeight != 0 &&
           std::abs(info->bmiHeader.biHeight) <= kMaxDimension;
}

bool MpegProgramWriter::acceptsAudio(const AM_MEDIA_TYPE& type) {
    const WAVEFORMATEX* wave = waveFormat(type);
    return type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_MPEG1AudioPayload && wave != nullptr &&
           wave->wFormatTag == WAVE_FORMAT_MPEG && (wave->nChannels == 1 || wave->nChannels == 2) &&
           wave->nSamplesPerSec >= 8000 && wave->nSamplesPerSec <= 48000;
}

HRESULT MpegProgramWriter::fail(HRESULT hr) {
    if (com::succeeded(error_)) {
        error_ = hr;
    }
    return error_;
}

HRESULT MpegProgramWriter::failFfmpeg(int error) {
    // A failure of the sink is kept as the sink reported it; the muxer only passes it on.
    return fail(error == AVERROR(ENOMEM) ? com::E_OUTOFMEMORY : com::E_FAIL);
}

int MpegProgramWriter::writeBytes(void* opaque, uint8_t* data, int length) {
    auto* self = static_cast<MpegProgramWriter*>(opaque);
    if (com::failed(self->error_)) {
        return AVERROR(EIO);
    }
    const HRESULT hr = self->sink_.write(self->position_, data, size_t(length));
    if (com::failed(hr)) {
        self->fail(hr);
        return AVERROR(EIO);
    }
    self->position_ += length;
    return length;
}

int64_t MpegProgramWriter::seekBytes(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<MpegProgramWriter*>(opaque);
    int64_t position = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return self->sink_.size();
        case SEEK_SET:
            position = offset;
            break;
        case SEEK_CUR:
            position = self->position_ + offset;
            break;
        case SEEK_END:
            position = self->sink_.size() + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (position < 0) {
        return AVERROR(EINVAL);
    }
    self->position_ = position;
    return position;
}

HRESULT MpegProgramWriter::addStream(const AM_MEDIA_TYPE& type, int* index) {
    if (index == nullptr) {
        return com::E_POINTER;
    }
    if (started_ || finished_) {
        return VFW_E_WRONG_STATE;
    }
    if (com::failed(error_)) {
        return error_;
    }
    const bool video = acceptsVideo(type);
    if (!video && !acceptsAudio(type)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    AVStream* stream = avformat_new_stream(format_.get(), nullptr);
    if (stream == nullptr) {
        return fail(com::E_OUTOFMEMORY);
    }
    AVCodecParameters* par = stream->codecpar;
    if (video) {
        const VIDEOINFOHEADER& info = *videoInfo(type);
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_MPEG1VIDEO;
        par->width = info.bmiHeader.biWidth;
        par->height = std::abs(info.bmiHeader.biHeight);
        par->bit_rate = info.dwBitRate;
        if (info.AvgTimePerFrame > 0) {
            av_reduce(&stream->avg_frame_rate.num, &stream->avg_frame_rate.den, kSampleTime.den,
                      info.AvgTimePerFrame, INT_MAX);
        }
    } else {
        const WAVEFORMATEX& wave = *waveFormat(type);
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_MP2;
        par->sample_rate = int(wave.nSamplesPerSec);
        av_channel_layout_default(&par->ch_layout, wave.nChannels);
        par->bit_rate = int64_t(wave.nAvgBytesPerSec) * 8;
        par->frame_size = 1152;
    }
    stream->time_base = kSampleTime;  // the muxer sets its own
    streams_.push_back(stream);
    lastDts_.push_back(INT64_MIN);
    *index = int(streams_.size()) - 1;
    return S_OK;
}

HRESULT MpegProgramWriter::start() {
    if (started_ || finished_) {
        return VFW_E_WRONG_STATE;
    }
    if (com::failed(error_)) {
        return error_;
    }
    if (streams_.empty()) {
        return VFW_E_NOT_CONNECTED;
    }
    // The rate the packs are timed at: room for the encoders' peaks (twice their mean
    // rates) and the packs' own bytes, so that the timing never runs behind the data.
    int64_t rate = 0;
    for (const AVStream* stream : streams_) {
        rate += stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : kUnknownStreamRate;
    }
    rate = std::min(2 * rate + rate / 10 + kPackOverheadRate, kMaxMuxRate);
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "muxrate", rate, 0);
    const int result = avformat_write_header(format_.get(), &options);
    av_dict_free(&options);
    if (result < 0) {
        return failFfmpeg(result);
    }
    started_ = true;
    return S_OK;
}

HRESULT MpegProgramWriter::write(int index, const Sample& sample) {
    if (!started_ || finished_) {
        return VFW_E_WRONG_STATE;
    }
    if (index < 0 || size_t(index) >= streams_.size()) {
        return com::E_INVALIDARG;
    }
    if (com::failed(error_)) {
        return error_;
    }
    if (sample.data == nullptr || sample.length == 0) {
        return S_OK;
    }
    if (sample.length > uint32_t(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) {
        return com::E_INVALIDARG;
    }
    AVStream* stream = streams_[size_t(index)];
    AVPacket* packet = packet_.get();
    const int64_t pts = av_rescale_q(sample.start, kSampleTime, stream->time_base);
    int64_t dts = av_rescale_q(sample.decodeTime.value_or(sample.start), kSampleTime, stream->time_base);
    // A stream's decode times only go forward; a sample that would go back (a source's
    // clock stepping) is written right after the one before.
    int64_t& last = lastDts_[size_t(index)];
    if (last != INT64_MIN && dts <= last) {
        dts = last + 1;
    }
    last = dts;
    // The sample's bytes as they are: libavformat copies what it keeps for interleaving.
    packet->data = const_cast<uint8_t*>(sample.data);
    packet->size = int(sample.length);
    packet->stream_index = index;
    packet->pts = std::max(pts, dts);
    packet->dts = dts;
    packet->duration = sample.stop > sample.start ? av_rescale_q(sample.stop - sample.start, kSampleTime, stream->time_base) : 0;
    packet->flags = sample.syncPoint ? AV_PKT_FLAG_KEY : 0;
    const int result = av_interleaved_write_frame(format_.get(), packet);
    if (result < 0) {
        return failFfmpeg(result);
    }
    return S_OK;
}

HRESULT MpegProgramWriter::finish() {
    if (finished_) {
        return error_;
    }
    finished_ = true;
    if (started_) {
        const int result = av_write_trailer(format_.get());
        if (result < 0) {
            failFfmpeg(result);
        }
        avio_flush(io_.get());
        if (io_->error < 0) {
            failFfmpeg(io_->error);
        }
    }
    format_.reset();
    io_.reset();
    return error_;
}

}  // namespace media
