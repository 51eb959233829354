#pragma once

// Reads back a file the recording path wrote, with libavformat and libavcodec as any player
// would: the container, each stream's codec and parameters, the packets it holds, and a
// decoded video frame as packed top-down rows.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media::test {

struct StreamProbe {
    AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    uint32_t tag = 0;
    int pixelFormat = -1;
    int width = 0;
    int height = 0;
    int64_t frames = 0;  // as the stream header counts them
    int sampleRate = 0;
    int channels = 0;
    int packets = 0;  // packets with data
    int64_t bytes = 0;
    double duration = 0;  // seconds, from the stream's own time
};

struct FileProbe {
    std::string format;
    std::vector<StreamProbe> streams;
    // The data of the first audio packets, in file order.
    std::vector<uint8_t> audioStart;
};

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

inline InputPtr openInput(const std::string& path) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        return nullptr;
    }
    InputPtr input(context);
    if (avformat_find_stream_info(context, nullptr) < 0) {
        return nullptr;
    }
    return input;
}

inline std::optional<FileProbe> probeFile(const std::string& path, size_t audioBytes = 4096) {
    InputPtr input = openInput(path);
    if (!input) {
        return std::nullopt;
    }
    FileProbe probe;
    probe.format = input->iformat->name;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        StreamProbe s;
        s.kind = st->codecpar->codec_type;
        s.codec = st->codecpar->codec_id;
        s.tag = st->codecpar->codec_tag;
        s.pixelFormat = st->codecpar->format;
        s.width = st->codecpar->width;
        s.height = st->codecpar->height;
        s.frames = st->nb_frames;
        s.sampleRate = st->codecpar->sample_rate;
        s.channels = st->codecpar->ch_layout.nb_channels;
        // The AVI demuxer leaves an audio stream's duration out; its length is in frames.
        const int64_t ticks = st->duration != AV_NOPTS_VALUE ? st->duration : st->nb_frames;
        s.duration = double(ticks) * av_q2d(st->time_base);
        probe.streams.push_back(s);
    }
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        StreamProbe& s = probe.streams.at(size_t(packet->stream_index));
        if (packet->size > 0) {
            ++s.packets;
            s.bytes += packet->size;
        }
        if (s.kind == AVMEDIA_TYPE_AUDIO && probe.audioStart.size() < audioBytes) {
            const size_t take = std::min(audioBytes - probe.audioStart.size(), size_t(packet->size));
            probe.audioStart.insert(probe.audioStart.end(), packet->data, packet->data + take);
        }
        av_packet_unref(packet.get());
    }
    return probe;
}

// Decoded frame number `index` (counting frames with data) of the first video stream: for
// BGR24 its rows of width*3 bytes, top row first; for YUV 4:2:0 the three planes top-down.
inline std::optional<std::vector<uint8_t>> decodeVideoFrame(const std::string& path, int index) {
    InputPtr input = openInput(path);
    if (!input) {
        return std::nullopt;
    }
    const int streamIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (streamIndex < 0) {
        return std::nullopt;
    }
    const AVCodecParameters* par = input->streams[streamIndex]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
    if (!decoder || !codec || avcodec_parameters_to_context(codec.get(), par) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return std::nullopt;
    }
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    int seen = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const bool wanted = packet->stream_index == streamIndex && packet->size > 0 && seen++ == index;
        if (wanted && avcodec_send_packet(codec.get(), packet.get()) >= 0 &&
            avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            av_packet_unref(packet.get());
            std::vector<uint8_t> out;
            const int w = frame->width;
            const int h = frame->height;
            const auto copyPlane = [&](int plane, int bytesPerRow, int rows) {
                for (int y = 0; y < rows; ++y) {
                    const uint8_t* row = frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane];
                    out.insert(out.end(), row, row + bytesPerRow);
                }
            };
            if (frame->format == AV_PIX_FMT_BGR24) {
                copyPlane(0, w * 3, h);
            } else if (frame->format == AV_PIX_FMT_YUV420P) {
                copyPlane(0, w, h);
                copyPlane(1, w / 2, h / 2);
                copyPlane(2, w / 2, h / 2);
            } else {
                return std::nullopt;
            }
            return out;
        }
        av_packet_unref(packet.get());
    }
    return std::nullopt;
}

}  // namespace media::test
