#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "com/hresult.h"
#include "media/base_filter.h"
#include "media/byte_sink.h"
#include "media/media_type.h"
#include "media/sink_output.h"


// An AVI file written through a ByteSink with libavformat's AVI muxer, which interleaves
// the streams and, at the end, completes the header and writes the index. Streams are
// described by the media types of the connections that feed them:
//  - video (FORMAT_VideoInfo): RGB24 as a bottom-up DIB stream (positive height, the rows
//    as they arrive), and any format with a compression code (I420, MP42, ...) stored as it
//    is under that code. Frames are numbered by their time stamps (from the run's start)
//    at the connection's frame period: a frame more than 1.5 periods after the one before
//    it leaves empty chunks (the previous picture repeated), and a first frame that comes
//    late is shown from the file's start, so the file keeps the run's time.
//  - audio (FORMAT_WaveFormatEx): PCM with 8 or 16 bits, and MS ADPCM with its extra
//    format bytes; the stream's time is its count of blocks (for PCM, of samples).
// Not thread-safe: the caller serialises every call.
namespace media {

class AviWriter {
public:
    explicit AviWriter(ByteSink& sink);
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Whether a stream of this type can be written.
    static bool accepts(const AM_MEDIA_TYPE& type);

    // Adds a stream before start(); its index (0, 1, ...) in `index`.
    // VFW_E_TYPE_NOT_ACCEPTED for a type that accepts() refuses.
    HRESULT addStream(const AM_MEDIA_TYPE& type, int* index);
    // Writes the file's header.
    HRESULT start();
    // One sample of a stream: a video frame, or a buffer of audio. Empty samples are skipped.
    HRESULT write(int index, const Sample& sample);
    // Writes what is still held for interleaving, the index and the completed header.
    // The writer is done afterwards, whatever the result.
    HRESULT finish();
    // The first failure so far, S_OK without one.
    HRESULT error() const { return output_.error(); }

private:
    struct Stream;

    SinkOutput output_;
    bool started_ = false;
    bool finished_ = false;
    std::vector<Stream> streams_;
};

}  // namespace media
