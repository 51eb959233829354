#pragma once

// Registers the recording path's filter classes with the component runtime: the Smart Tee,
// the AVI Mux, the File Writer and the simulated audio capture device.
namespace media {

void registerMuxFilters();

}  // namespace media
