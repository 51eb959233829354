#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/property_sets.h"
#include "host/camera_rig.h"
#include "streamclass/ks_video.h"
#include "streamclass/stream_descriptor.h"

namespace vxcam::test {

// A simulated camera brought up through the stream class, with helpers to negotiate a
// format, move the stream between states and read pictures.
class StreamSession {
public:
    explicit StreamSession(const host::RigOptions& options)
        : rig_(std::make_unique<host::CameraRig>(options)) {}

    host::CameraRig& rig() { return *rig_; }
    sc::Adapter& adapter() { return rig_->adapter(); }
    sc::HW_STREAM_OBJECT* stream() { return stream_; }
    const ks::KS_DATAFORMAT_VIDEOINFOHEADER& format() const { return format_; }
    uint32_t imageSize() const { return format_.VideoInfoHeader.bmiHeader.biSizeImage; }

    // Initialise and initialisation complete.
    bool bringUp() {
        return rig_->installed() && rig_->initialize() == STATUS_SUCCESS &&
               rig_->initializationComplete() == STATUS_SUCCESS;
    }

    // The offered data range of this size and bit count, or null.
    const ks::KS_DATARANGE_VIDEO* findRange(int32_t width, int32_t height, uint16_t bits) {
        sc::Request& info = adapter().newStreamInfo();
        if (adapter().call(info) != STATUS_SUCCESS) {
            return nullptr;
        }
        const sc::HW_STREAM_INFORMATION& s = sc::Adapter::descriptorOf(info)->StreamInfo[0];
        for (uint32_t i = 0; i < s.NumberOfFormatArrayEntries; ++i) {
            const auto* range = reinterpret_cast<const ks::KS_DATARANGE_VIDEO*>(s.StreamFormatsArray[i]);
            const ks::KS_BITMAPINFOHEADER& bmi = range->VideoInfoHeader.bmiHeader;
            if (bmi.biWidth == width && std::abs(bmi.biHeight) == height && bmi.biBitCount == bits) {
                return range;
            }
        }
        return nullptr;
    }

    // Negotiates the format through data intersection and opens the stream with it; a
    // non-zero `avgTimePerFrame` replaces the frame time the range offers.
    NTSTATUS open(int32_t width, int32_t height, uint16_t bits, int64_t avgTimePerFrame = 0) {
        const ks::KS_DATARANGE_VIDEO* range = findRange(width, height, bits);
        if (range == nullptr) {
            return STATUS_NO_MATCH;
        }
        sc::STREAM_DATA_INTERSECT_INFO info{0, &range->DataRange, &format_, sizeof format_};
        sc::Request& intersect = adapter().newRequest(sc::SRB_GET_DATA_INTERSECTION);
        intersect.srb.CommandData.IntersectInfo = &info;
        NTSTATUS status = adapter().call(intersect);
        if (status != STATUS_SUCCESS) {
            return status;
        }
        if (avgTimePerFrame != 0) {
            format_.VideoInfoHeader.AvgTimePerFrame = avgTimePerFrame;
        }
        stream_ = adapter().newStreamObject(0);
        return adapter().openStream(stream_, &format_.DataFormat);
    }

    NTSTATUS setState(ks::KSSTATE state) { return adapter().setStreamState(stream_, state); }

    // One read of one picture-sized buffer; the request, completed or not.
    sc::Request& read(uint32_t extent = 0) {
        sc::Request& request = adapter().newRead(stream_, 1, extent != 0 ? extent : imageSize());
        adapter().call(request);
        return request;
    }

    // A value of the camera's settings set, set or read through a device property request.
    NTSTATUS setSetting(uint32_t id, int32_t value) { return setProperty(PROPSETID_CAMERA_SETTINGS, id, value); }
    // A value property of any set the camera describes (the standard video controls too).
    NTSTATUS setProperty(const ks::GUID& set, uint32_t id, int32_t value) {
        sc::Request& r = adapter().newProperty(sc::SRB_SET_DEVICE_PROPERTY, set, id, ks::KSPROPERTY_TYPE_SET,
                                               kValuePropertySize, kValuePropertySize);
        std::memcpy(r.propertyData() + 24, &value, sizeof value);
        return adapter().call(r);
    }
    std::optional<int32_t> setting(uint32_t id) {
        sc::Request& r = adapter().newProperty(sc::SRB_GET_DEVICE_PROPERTY, PROPSETID_CAMERA_SETTINGS, id,
                                               ks::KSPROPERTY_TYPE_GET, kValuePropertySize, kValuePropertySize);
        if (adapter().call(r) != STATUS_SUCCESS) {
            return std::nullopt;
        }
        int32_t value = 0;
        std::memcpy(&value, r.propertyData() + 24, sizeof value);
        return value;
    }

    // Closes the stream and tears the camera down.
    NTSTATUS finish() {
        NTSTATUS status = adapter().closeStream(stream_);
        NTSTATUS down = rig_->uninitialize();
        return status != STATUS_SUCCESS ? status : down;
    }

private:
    std::unique_ptr<host::CameraRig> rig_;
    sc::HW_STREAM_OBJECT* stream_ = nullptr;
    ks::KS_DATAFORMAT_VIDEOINFOHEADER format_{};
};

}  // namespace vxcam::test
