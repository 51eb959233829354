/*
 * Sets up and tears down the simulated capture machine. start registers the media components,
 * installs the camera rig, sets its scene, brings the driver up, lists the camera as a video input
 * and optionally adds a microphone. The destructor releases these again, starting with the capture
 * helper.
 */
#include "capture_machine.h"

#include <cstdio>

#include "camera_support.h"
#include "capture_helper/vidflow.h"
#include "media/capture_graph_builder.h"
#include "media/filter_graph.h"
#include "media/mpeg_filters.h"
#include "media/mux_filters.h"
#include "media/render_filters.h"
#include "media/stream_format_page.h"
#include "media/simulated_audio_source.h"
#include "ui/afx.h"
#include "ui/message_box.h"

namespace vxcap {

CaptureMachine::~CaptureMachine() {
    // The helper lets go of every filter before the camera goes.
    Vidflow_Uninitialize();
    if (microphone_) {
        media::removeDevice(*microphone_);
    }
    media::unregisterCompressors(compressors_);
    // rig_ is null when start failed before creating it or never ran.
    if (rig_) {
        rig_->unregisterVideoInput();
    }
    ui::setMessageBoxSink(nullptr);
}

bool CaptureMachine::start(const char* command, const MachineOptions& options) {
    // Attached before the rig is built, so the registry data it installs goes to the file.
    if (!openRegistry()) {
        return false;
    }
    ui::AfxSetAppName("vxcap");
    ui::setMessageBoxSink([](const ui::MessageBoxRecord& box) {
        // The caption and its ": " appear only when there is a caption.
        std::fprintf(stderr, "vxcap: message box: %s%s%s\n", box.captionUtf8.c_str(),
                     box.captionUtf8.empty() ? "" : ": ", box.textUtf8.c_str());
    });
    media::registerDeviceEnumerator();
    media::registerFilterGraph();
    media::registerCaptureGraphBuilder();
    media::registerRenderFilters();
    media::registerMuxFilters();
    media::registerMpegFilters();
    media::registerStreamFormatPage();
    // Kept so the destructor can unregister exactly these.
    compressors_ = media::registerCompressors();

    // An OV7648 camera on bridge variant 6.
    rig_ = std::make_unique<vxcam::host::CameraRig>(vxcam::host::RigOptions::product(0x1B3F, 0x2D3E, 6));
    if (!rig_->installed()) {
        std::fprintf(stderr, "vxcap %s: cannot install the camera's registry data: %s\n", command,
                     rig_->installError().c_str());
        return false;
    }
    // The scene is chosen before the driver is brought up.
    rig_->camera().pictureStream().setScene(options.scene);
    // Both the initialisation and its completion must succeed.
    if (rig_->initialize() != STATUS_SUCCESS || rig_->initializationComplete() != STATUS_SUCCESS) {
        std::fprintf(stderr, "vxcap %s: the driver did not bring the camera up\n", command);
        return false;
    }
    rig_->registerVideoInput();
    if (options.microphone) {
        microphone_ = media::registerSimulatedAudioSource(u"Simulated Microphone");
    }
    return true;
}

}  // namespace vxcap
