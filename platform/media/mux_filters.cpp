/*
 * Registers the Smart Tee, AVI Mux, File Writer and simulated audio source classes with the
 * component runtime, each under its class identifier and creation function.
 */
#include "media/mux_filters.h"

#include "com/com_runtime.h"
#include "media/avi_mux.h"
#include "media/file_writer.h"
#include "media/filter_classes.h"
#include "media/simulated_audio_source.h"
#include "media/smart_tee.h"

namespace media {

void registerMuxFilters() {
    com::registerClass(CLSID_SmartTee, &SmartTee::create);
    com::registerClass(CLSID_AviDest, &AviMux::create);
    com::registerClass(CLSID_FileWriter, &FileWriter::create);
    com::registerClass(CLSID_SimulatedAudioSource, &SimulatedAudioSource::create);
}

}  // namespace media
