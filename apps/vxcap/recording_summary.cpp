/*
 * Opens a media file with FFmpeg's demuxer and fills a RecordingSummary from its first video
 * stream and its first audio stream. Stream parameters come from avformat_find_stream_info. The
 * frame count comes from reading every packet and counting those of the video stream, and is
 * raised to the stream's own frame count when that is larger. The context and the packet are held
 * by unique_ptrs with the two deleters below, so every return path closes the input and frees the
 * packet.
 */
#include "recording_summary.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vxcap {
namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

}  // namespace

std::optional<RecordingSummary> summariseRecording(const std::string& path, std::string* error) {
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        // raw is not yet held by input here, so no closer runs on this path.
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        *error = text;
        return std::nullopt;
    }
    std::unique_ptr<AVFormatContext, InputCloser> input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) {
        *error = "no stream information";
        return std::nullopt;
    }
    RecordingSummary summary;
    summary.container = input->iformat->name;
    int video = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* p = input->streams[i]->codecpar;
        // Only the first video stream is summarised, and its index is kept for counting packets.
        // Later video streams are skipped, as are audio streams after the first.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && video < 0) {
            video = static_cast<int>(i);
            summary.videoCodec = avcodec_get_name(p->codec_id);
            // For raw video the codec tag's four bytes, lowest byte first, become four characters
            // appended after a space.
            if (p->codec_id == AV_CODEC_ID_RAWVIDEO && p->codec_tag != 0) {
                const char tag[5] = {static_cast<char>(p->codec_tag), static_cast<char>(p->codec_tag >> 8),
                                     static_cast<char>(p->codec_tag >> 16), static_cast<char>(p->codec_tag >> 24), 0};
                summary.videoCodec += std::string(" ") + tag;
            }
            summary.width = p->width;
            summary.height = p->height;
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && !summary.audio) {
            summary.audio = true;
            summary.audioCodec = avcodec_get_name(p->codec_id);
            summary.sampleRate = p->sample_rate;
            summary.channels = p->ch_layout.nb_channels;
        }
    }
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    // A failed packet allocation skips the loop and leaves frames at 0.
    while (packet && av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == video) {
            ++summary.frames;
        }
        av_packet_unref(packet.get());
    }
    if (video >= 0) {
        const AVStream* s = input->streams[video];
        // Frames the file's index counts, including those repeated over a gap in the video.
        if (s->nb_frames > summary.frames) {
            // For example, 90 video packets against an index of 95 frames gives repeated 5 and
            // frames 95. An index equal to or smaller than the packet count changes nothing.
            summary.repeated = s->nb_frames - summary.frames;
            summary.frames = s->nb_frames;
        }
        if (s->duration != AV_NOPTS_VALUE) {
            // The duration is in time-base units: 3000 at a time base of 1/1000 is 3.0 seconds.
            // Without a duration, seconds stays 0.
            summary.seconds = static_cast<double>(s->duration) * av_q2d(s->time_base);
        }
    }
    return summary;
}

}  // namespace vxcap
