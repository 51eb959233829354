/*
 * Writes an MPEG-1 system stream through a ByteSink using libavformat's "mpeg" muxer held by
 * SinkOutput. Calls go addStream for each stream, then start once, then write for each sample,
 * then finish; started_ and finished_ refuse calls out of that order. Each stream keeps its last
 * decode time so that its decode times strictly increase. A failure passed to the SinkOutput is
 * returned by the later calls that check it.
 */
#include "media/mpeg_program_writer.h"

extern "C" {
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

constexpr AVRational kSampleTime{1, 10'000'000};  // time stamps: 100 ns units
constexpr int32_t kMaxDimension = 4095;
constexpr int64_t kUnknownStreamRate = 4'000'000;  // bit/s, for a stream that states none
constexpr int64_t kPackOverheadRate = 100'000;
// 4,194,303 × 8 × 50 = 1,677,721,200 bit/s, the largest rate start passes to the muxer.
constexpr int64_t kMaxMuxRate = ((int64_t(1) << 22) - 1) * 8 * 50;  // what a pack header holds

}  // namespace

MpegProgramWriter::MpegProgramWriter(ByteSink& sink, int packetSize) : output_(sink, "mpeg") {
    // The muxer takes packets of 20 bytes and more; it keeps its default (2048) otherwise.
    if (output_.format() != nullptr && packetSize >= 20) {
        output_.format()->packet_size = unsigned(packetSize);
    }
}

// A started file that was never finished is closed here so that what is held for interleaving and
// the end code are still written.
MpegProgramWriter::~MpegProgramWriter() {
    if (started_ && !finished_) {
        finish();
    }
}

bool MpegProgramWriter::acceptsVideo(const AM_MEDIA_TYPE& type) {
    const VIDEOINFOHEADER* info = videoInfo(type);
    // Width 1 to 4095, height nonzero with magnitude at most 4095, so negative heights pass too.
    return type.majortype == MEDIATYPE_Video && type.subtype == MEDIASUBTYPE_MPEG1Payload && info != nullptr &&
           info->bmiHeader.biWidth > 0 && info->bmiHeader.biWidth <= kMaxDimension && info->bmiHeader.biHeight != 0 &&
           std::abs(info->bmiHeader.biHeight) <= kMaxDimension;
}

bool MpegProgramWriter::acceptsAudio(const AM_MEDIA_TYPE& type) {
    const WAVEFORMATEX* wave = waveFormat(type);
    // One or two channels at 8000 to 48000 Hz.
    return type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_MPEG1AudioPayload && wave != nullptr &&
           wave->wFormatTag == WAVE_FORMAT_MPEG && (wave->nChannels == 1 || wave->nChannels == 2) &&
           wave->nSamplesPerSec >= 8000 && wave->nSamplesPerSec <= 48000;
}

HRESULT MpegProgramWriter::addStream(const AM_MEDIA_TYPE& type, int* index) {
    if (index == nullptr) {
        return com::E_POINTER;
    }
    if (started_ || finished_) {
        return VFW_E_WRONG_STATE;
    }
    if (com::failed(output_.error())) {
        return output_.error();
    }
    const bool video = acceptsVideo(type);
    if (!video && !acceptsAudio(type)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    AVStream* stream = avformat_new_stream(output_.format(), nullptr);
    if (stream == nullptr) {
        return output_.fail(com::E_OUTOFMEMORY);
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
            // The frame rate is 10,000,000 / AvgTimePerFrame as a reduced fraction: 400,000 (40
            // ms) gives 25/1.
            av_reduce(&stream->avg_frame_rate.num, &stream->avg_frame_rate.den, kSampleTime.den,
                      info.AvgTimePerFrame, INT_MAX);
        }
    } else {
        const WAVEFORMATEX& wave = *waveFormat(type);
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_MP2;
        par->sample_rate = int(wave.nSamplesPerSec);
        av_channel_layout_default(&par->ch_layout, wave.nChannels);
        // From bytes a second: 28000 gives 224000 bit/s.
        par->bit_rate = int64_t(wave.nAvgBytesPerSec) * 8;
        par->frame_size = 1152;
    }
    stream->time_base = kSampleTime;  // the muxer sets its own
    streams_.push_back(stream);
    // INT64_MIN marks a stream with no decode time written yet.
    lastDts_.push_back(INT64_MIN);
    *index = int(streams_.size()) - 1;
    return S_OK;
}

HRESULT MpegProgramWriter::start() {
    if (started_ || finished_) {
        return VFW_E_WRONG_STATE;
    }
    if (com::failed(output_.error())) {
        return output_.error();
    }
    if (streams_.empty()) {
        return VFW_E_NOT_CONNECTED;
    }
    // The rate the packs are timed at: room for the encoders' peaks (twice their mean
    // rates) and the packs' own bytes, so that the timing never runs behind the data.
    int64_t rate = 0;
    for (const AVStream* stream : streams_) {
        // A stream stating no bit rate counts as 4 Mbit/s. Video at 1,150,000 and audio at 224,000
        // sum to 1,374,000, giving 2,748,000 + 137,400 + 100,000 = 2,985,400 bit/s.
        rate += stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : kUnknownStreamRate;
    }
    rate = std::min(2 * rate + rate / 10 + kPackOverheadRate, kMaxMuxRate);
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "muxrate", rate, 0);
    const int result = avformat_write_header(output_.format(), &options);
    // Freed whatever the result, since the muxer leaves the options it did not use in the
    // dictionary.
    av_dict_free(&options);
    if (result < 0) {
        return output_.failFfmpeg(result);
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
    if (com::failed(output_.error())) {
        return output_.error();
    }
    if (sample.data == nullptr || sample.length == 0) {
        return S_OK;
    }
    // Keeps the size plus libavformat's input padding within an int.
    if (sample.length > uint32_t(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) {
        return com::E_INVALIDARG;
    }
    AVStream* stream = streams_[size_t(index)];
    AVPacket* packet = output_.packet();
    const int64_t pts = av_rescale_q(sample.start, kSampleTime, stream->time_base);
    int64_t dts = av_rescale_q(sample.decodeTime.value_or(sample.start), kSampleTime, stream->time_base);
    // A stream's decode times only go forward; a sample that would go back (a source's
    // clock stepping) is written right after the one before.
    int64_t& last = lastDts_[size_t(index)];
    // A previous 900 with a new 880 gives 901; an equal 900 also gives 901.
    if (last != INT64_MIN && dts <= last) {
        dts = last + 1;
    }
    last = dts;
    // The sample's bytes as they are: libavformat copies what it keeps for interleaving.
    packet->data = const_cast<uint8_t*>(sample.data);
    packet->size = int(sample.length);
    packet->stream_index = index;
    // A decode time moved forward can pass the presentation time, so the presentation time is
    // raised to keep it from preceding decode, which the muxer requires.
    packet->pts = std::max(pts, dts);
    packet->dts = dts;
    // A sample without a positive span gets duration 0.
    packet->duration = sample.stop > sample.start ? av_rescale_q(sample.stop - sample.start, kSampleTime, stream->time_base) : 0;
    packet->flags = sample.syncPoint ? AV_PKT_FLAG_KEY : 0;
    const int result = av_interleaved_write_frame(output_.format(), packet);
    if (result < 0) {
        return output_.failFfmpeg(result);
    }
    return S_OK;
}

HRESULT MpegProgramWriter::finish() {
    // A repeated finish does nothing and returns the recorded result.
    if (finished_) {
        return output_.error();
    }
    // Set before closing so that the writer counts as done even when closing fails, and the
    // destructor does not close again.
    finished_ = true;
    return output_.close(started_);
}

}  // namespace media
