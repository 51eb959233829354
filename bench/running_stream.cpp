/*
 * Brings up a simulated camera rig, negotiates a 640 x 480 24-bit format for stream 0, runs it,
 * and hands out pictures by sending one read request again and again. The constructor only
 * configures the camera's picture stream; start must succeed before nextPicture is called. The
 * remaining methods read the rig's last slot length, the controller's quality level and its sensor
 * frame rate. The destructor stops and closes the stream whenever start got as far as opening it.
 */
#include "running_stream.h"

#include <cstdlib>
#include <ctime>

#include "imaging/camera_controller.h"
#include "streamclass/stream_descriptor.h"
#include "usb/camera_device.h"

namespace vxcam::bench {
namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
// nextPicture gives up after this many completed reads in a row that carried no data.
constexpr int kReadsPerPictureLimit = 40;

}  // namespace

RunningStream::RunningStream(const Options& options)
    : options_(options),
      rig_(std::make_unique<host::CameraRig>(host::RigOptions::product(0x1B3F, 0x2D3E, 6))) {
    sim::PictureStream& pictures = rig_->camera().pictureStream();
    pictures.setScene(options.scene);
    pictures.setReplay(options.replay);
    pictures.setPacing(options.pacing);
    if (options.cameraFps > 0) {
        pictures.setFrameRate(options.cameraFps);
    }
}

RunningStream::~RunningStream() {
    if (stream_ != nullptr) {
        adapter().setStreamState(stream_, ks::KSSTATE_STOP);
        adapter().closeStream(stream_);
    }
    rig_->uninitialize();
}

// Returns nullptr on success, otherwise a short reason. With warmUpPictures <= 0 it returns as
// soon as the read exists, without sending it.
const char* RunningStream::start(int warmUpPictures) {
    if (!rig_->installed() || rig_->initialize() != STATUS_SUCCESS ||
        rig_->initializationComplete() != STATUS_SUCCESS) {
        return "bring-up failed";
    }
    const ks::KS_DATARANGE_VIDEO* range = findRange();
    if (range == nullptr) {
        return "no RGB24 640x480 range";
    }
    // The intersection picks a format from the matching range and writes it into format_.
    sc::STREAM_DATA_INTERSECT_INFO info{0, &range->DataRange, &format_, sizeof format_};
    sc::Request& intersect = adapter().newRequest(sc::SRB_GET_DATA_INTERSECTION);
    intersect.srb.CommandData.IntersectInfo = &info;
    if (adapter().call(intersect) != STATUS_SUCCESS) {
        return "intersection failed";
    }
    // Applied after the intersection, so that the intersection cannot overwrite the chosen frame
    // interval.
    if (options_.avgTimePerFrame != 0) {
        format_.VideoInfoHeader.AvgTimePerFrame = options_.avgTimePerFrame;
    }
    stream_ = adapter().newStreamObject(0);
    if (adapter().openStream(stream_, &format_.DataFormat) != STATUS_SUCCESS) {
        // Cleared so that the destructor does not stop or close a stream that never opened. A
        // stream whose run step failed stays set and is still closed there.
        stream_ = nullptr;
        return "open failed";
    }
    if (adapter().setStreamState(stream_, ks::KSSTATE_RUN) != STATUS_SUCCESS) {
        return "run failed";
    }
    // One read request, sent again for every picture (a client reusing its buffer; the class
    // allocates nothing per read).
    read_ = &adapter().newRead(stream_, 1, format_.VideoInfoHeader.bmiHeader.biSizeImage);
    if (warmUpPictures <= 0) {
        return nullptr;
    }
    // The read goes through call once before warm-up. Each nextPicture then recycles it and sends
    // it again.
    adapter().call(*read_);
    for (int i = 0; i < warmUpPictures; ++i) {
        if (!nextPicture()) {
            return "no picture while warming up";
        }
    }
    // Empty reads counted during warm-up are dropped, so the count covers only the pictures taken
    // afterwards.
    emptyReads_ = 0;
    return nullptr;
}

// Returns false on a 10-second timeout, on a failing status, or after kReadsPerPictureLimit empty
// reads.
bool RunningStream::nextPicture() {
    for (int i = 0; i < kReadsPerPictureLimit; ++i) {
        adapter().recycle(*read_);
        adapter().send(*read_);
        if (!read_->waitForCompletion(std::chrono::seconds(10)) ||
            read_->status() != STATUS_SUCCESS) {
            return false;
        }
        if (read_->header(0)->DataUsed != 0) {
            return true;
        }
        ++emptyReads_;
    }
    return false;
}

uint64_t RunningStream::lastSlotLength() {
    const auto record = rig_->camera().pictureStream().record();
    return record.empty() ? 0 : record.back().slotLength;
}

uint32_t RunningStream::qualityLevel() {
    CameraDevice* camera = rig_->extension().camera;
    if (camera == nullptr || !camera->controller) {
        return 0;
    }
    const BankRecord& bank = camera->controller->Bank();
    // The low bit of currentBank picks one of two level entries; bank 3, for example, reads
    // level[1].
    return bank.level[bank.currentBank & 1];
}

double RunningStream::sensorFrameRate() {
    CameraDevice* camera = rig_->extension().camera;
    return camera != nullptr && camera->controller ? camera->controller->FrameRate() : 0.0;
}

const ks::KS_DATARANGE_VIDEO* RunningStream::findRange() {
    sc::Request& info = adapter().newStreamInfo();
    if (adapter().call(info) != STATUS_SUCCESS) {
        return nullptr;
    }
    const sc::HW_STREAM_INFORMATION& s = sc::Adapter::descriptorOf(info)->StreamInfo[0];
    for (uint32_t i = 0; i < s.NumberOfFormatArrayEntries; ++i) {
        const auto* range =
            reinterpret_cast<const ks::KS_DATARANGE_VIDEO*>(s.StreamFormatsArray[i]);
        const ks::KS_BITMAPINFOHEADER& bmi = range->VideoInfoHeader.bmiHeader;
        // The abs accepts ranges with either a negative (top-down) or a positive (bottom-up)
        // height.
        if (bmi.biWidth == kWidth && std::abs(bmi.biHeight) == kHeight && bmi.biBitCount == 24) {
            return range;
        }
    }
    return nullptr;
}

// CPU time used by all threads of the process, with the seconds and nanoseconds fields added
// together.
std::chrono::nanoseconds processCpuTime() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace vxcam::bench
