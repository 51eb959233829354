#pragma once

#include <cstdint>
#include <memory>

#include "com/hresult.h"
#include "media/byte_sink.h"
#include "media/ffmpeg_pointers.h"

struct AVFormatContext;
struct AVIOContext;

// A libavformat muxer that writes through a ByteSink: the named muxer's format context with a
// custom I/O context over the sink (writes and seeks at byte positions), one packet to reuse,
// and the first failure, kept as the sink or the muxer reported it. What the layer's file
// writers (AVI, MPEG program stream) share; each adds its own streams and packets.
namespace media {

using com::HRESULT;

class SinkOutput {
public:
    // E_OUTOFMEMORY in error() (and a null format()) when the muxer could not be made.
    SinkOutput(ByteSink& sink, const char* muxer);
    ~SinkOutput();
    SinkOutput(const SinkOutput&) = delete;
    SinkOutput& operator=(const SinkOutput&) = delete;

    AVFormatContext* format() const { return format_.get(); }
    AVPacket* packet() const { return packet_.get(); }
    HRESULT error() const { return error_; }
    // Keeps the first failure; the failure kept.
    HRESULT fail(HRESULT hr);
    HRESULT failFfmpeg(int error);
    // Writes the trailer (when the header was written), flushes and lets the muxer go; the
    // first failure of the whole output.
    HRESULT close(bool headerWritten);

private:
    struct FormatContextDeleter {
        void operator()(AVFormatContext* context) const;
    };
    struct IoContextDeleter {
        void operator()(AVIOContext* context) const;
    };

    static int writeBytes(void* opaque, uint8_t* data, int length);
    static int64_t seekBytes(void* opaque, int64_t offset, int whence);

    ByteSink& sink_;
    int64_t position_ = 0;
    HRESULT error_ = com::S_OK;
    std::unique_ptr<AVIOContext, IoContextDeleter> io_;
    std::unique_ptr<AVFormatContext, FormatContextDeleter> format_;
    ffmpeg::PacketPtr packet_;
};

}  // namespace media
