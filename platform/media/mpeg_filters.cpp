/*
 * Registers the creation functions of the MPEG video encoder, audio encoder and multiplexer with
 * the component runtime, each under its class id.
 */
#include "media/mpeg_filters.h"

#include "com/com_runtime.h"
#include "media/encoder_interfaces.h"
#include "media/mpeg_audio_encoder.h"
#include "media/mpeg_multiplexer.h"
#include "media/mpeg_video_encoder.h"

namespace media {

void registerMpegFilters() {
    com::registerClass(CLSID_MpegVideoEncoder, &MpegVideoEncoder::create);
    com::registerClass(CLSID_MpegAudioEncoder, &MpegAudioEncoder::create);
    com::registerClass(CLSID_MpegMultiplexer, &MpegMultiplexer::create);
}

}  // namespace media
