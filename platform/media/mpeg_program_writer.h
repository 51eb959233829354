#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "com/hresult.h"
#include "media/base_filter.h"
#include "media/byte_sink.h"
#include "media/media_type.h"
#include "media/sink_output.h"

struct AVStream;

// An MPEG-1 system stream written through a ByteSink with libavformat's "mpeg" muxer, in
// packs of a given packet size. Streams are described by media types:
//  - video: MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_VideoInfo (size, frame
//    period, bit rate), samples in decode order with their decode time in `decodeTime`;
//  - audio: MPEG-1 audio (MEDIASUBTYPE_MPEG1AudioPayload, FORMAT_WaveFormatEx with the
//    tag WAVE_FORMAT_MPEG: channels, rate, bytes a second), one or more frames a sample.
// Time stamps are those of the samples (100 ns from the run's start), kept as they are.
// Not thread-safe: the caller serialises every call.
namespace media {

class MpegProgramWriter {
public:
    MpegProgramWriter(ByteSink& sink, int packetSize);
    ~MpegProgramWriter();
    MpegProgramWriter(const MpegProgramWriter&) = delete;
    MpegProgramWriter& operator=(const MpegProgramWriter&) = delete;

    static bool acceptsVideo(const AM_MEDIA_TYPE& type);
    static bool acceptsAudio(const AM_MEDIA_TYPE& type);

    // Adds a stream before start(); its index in `index`. VFW_E_TYPE_NOT_ACCEPTED for a type
    // neither of the above.
    HRESULT addStream(const AM_MEDIA_TYPE& type, int* index);
    // Writes the first pack's headers.
    HRESULT start();
    // One sample of a stream. Empty samples are skipped.
    HRESULT write(int index, const Sample& sample);
    // Writes what is still held for interleaving and the end code. The writer is done
    // afterwards, whatever the result.
    HRESULT finish();
    HRESULT error() const { return output_.error(); }

private:

    SinkOutput output_;
    bool started_ = false;
    bool finished_ = false;
    std::vector<AVStream*> streams_;
    std::vector<int64_t> lastDts_;  // per stream, in the stream's time base
};

}  // namespace media
