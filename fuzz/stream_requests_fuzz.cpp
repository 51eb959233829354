// Fuzz target: requests built from the input and sent through the stream class to the
// driver on a simulated camera, as an application's calls reach it: property requests of
// any set, id, direction, sizes and contents, stream information of any size, data
// intersections and opens with formats patched from offered ones, stream states, and reads
// with any number of buffers, frame extents and missing data buffers. Every request must be
// completed exactly once, and the camera must come down with none outstanding.
//
// Input: a run of operations, each an opcode byte and its operands (see the switch below).
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/property_sets.h"
#include "core/stream_formats.h"
#include "host/camera_rig.h"
#include "kernel/kernel_file.h"
#include "registry/system_registry.h"
#include "streamclass/ks_property.h"
#include "streamclass/ks_video.h"
#include "streamclass/stream_class_host.h"

namespace {

constexpr uint32_t kMaxOperations = 12;

// The input, read front to back; missing bytes read as 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t word16() { return uint32_t(byte()) | uint32_t(byte()) << 8; }
    void bytes(uint8_t* out, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            out[i] = byte();
        }
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Kernel file names resolve below a directory of this process's own.
struct FileRoot {
    FileRoot() {
        path = std::filesystem::temp_directory_path() / ("vxcam-requests-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "C");
        ::setenv(kernel::kDosDevicesVariable, path.c_str(), 1);
    }
    ~FileRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

const ks::GUID* const kSets[] = {
    &vxcam::PROPSETID_CAMERA_SETTINGS,     &vxcam::PROPSETID_CAMERA_MOTOR,
    &ks::PROPSETID_VIDCAP_VIDEOPROCAMP,    &ks::PROPSETID_VIDCAP_CAMERACONTROL,
    &ks::PROPSETID_VIDCAP_VIDEOCONTROL,    &ks::KSPROPSETID_Connection,
    &ks::PROPSETID_VIDCAP_DROPPEDFRAMES,
};
constexpr uint32_t kSetCount = sizeof kSets / sizeof kSets[0];

class Session {
public:
    Session() : rig_(host()) {}

    bool bringUp() {
        if (!rig_.installed() || rig_.initialize() != STATUS_SUCCESS ||
            rig_.initializationComplete() != STATUS_SUCCESS) {
            return false;
        }
        info_ = &adapter().newStreamInfo();  // the class learns the property sets
        if (adapter().call(*info_) != STATUS_SUCCESS) {
            return false;
        }
        const sc::HW_STREAM_INFORMATION& s = sc::Adapter::descriptorOf(*info_)->StreamInfo[0];
        for (uint32_t i = 0; i < s.NumberOfFormatArrayEntries; ++i) {
            offered_.push_back(reinterpret_cast<const ks::KS_DATARANGE_VIDEO*>(s.StreamFormatsArray[i]));
        }
        return !offered_.empty();
    }

    void run(Reader& in) {
        for (uint32_t n = 0; n < kMaxOperations && !in.done(); ++n) {
            switch (in.byte() % 7) {
                case 0: property(in, false); break;
                case 1: property(in, true); break;
                case 2: open(in); break;
                case 3: intersect(in); break;
                case 4: state(in); break;
                case 5: read(in); break;
                default: streamInfo(in); break;
            }
        }
    }

    // Stops and closes the stream and tears the camera down; every request must have been
    // completed once.
    void finish() {
        if (stream_ != nullptr) {
            adapter().setStreamState(stream_, ks::KSSTATE_STOP);
            adapter().closeStream(stream_);
        }
        rig_.uninitialize();
        if (!adapter().faults().empty() || !adapter().pending().empty()) {
            std::abort();
        }
    }

private:
    static vxcam::host::RigOptions host() { return vxcam::host::RigOptions::product(0x1B3F, 0x2D3E, 6); }
    sc::Adapter& adapter() { return rig_.adapter(); }

    // A property request: set (one of the known ones, or any 16 bytes), id, direction,
    // property part and data sizes, then the data's bytes after the repeated property.
    void property(Reader& in, bool onStream) {
        const uint8_t which = in.byte();
        ks::GUID set{};
        if (which % (kSetCount + 1) < kSetCount) {
            set = *kSets[which % (kSetCount + 1)];
        } else {
            in.bytes(reinterpret_cast<uint8_t*>(&set), sizeof set);
        }
        const uint32_t id = in.byte();
        const bool write = (which & 0x80) != 0;
        const uint32_t propertySize = sizeof(ks::KSPROPERTY) + in.byte() % 32;
        const uint32_t dataSize = in.word16() % 1024;
        const int32_t command = onStream ? (write ? sc::SRB_SET_STREAM_PROPERTY : sc::SRB_GET_STREAM_PROPERTY)
                                         : (write ? sc::SRB_SET_DEVICE_PROPERTY : sc::SRB_GET_DEVICE_PROPERTY);
        if (onStream && stream_ == nullptr) {
            return;
        }
        sc::Request& r = adapter().newProperty(command, set, id,
                                               write ? ks::KSPROPERTY_TYPE_SET : ks::KSPROPERTY_TYPE_GET,
                                               propertySize, dataSize, onStream ? stream_ : nullptr);
        const uint32_t filled = std::min<uint32_t>(in.byte(), dataSize > 24 ? dataSize - 24 : 0);
        if (filled != 0) {
            in.bytes(r.propertyData() + 24, filled);
        }
        adapter().call(r);
    }

    // An offered range, by index, with up to four byte patches; its FormatSize is cut to
    // what is there.
    std::vector<uint8_t> patchedRange(Reader& in, size_t size) {
        const ks::KS_DATARANGE_VIDEO* range = offered_[in.byte() % offered_.size()];
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), range, std::min(size, sizeof *range));
        for (uint32_t patches = in.byte() % 5; patches > 0; --patches) {
            const uint32_t at = in.byte() * 2u;
            const uint8_t value = in.byte();
            if (at < bytes.size()) {
                bytes[at] = value;
            }
        }
        uint32_t claimed = 0;
        std::memcpy(&claimed, bytes.data(), sizeof claimed);
        claimed = std::min<uint32_t>(claimed, uint32_t(bytes.size()));
        std::memcpy(bytes.data(), &claimed, sizeof claimed);
        bytes.resize(std::max<size_t>(claimed, sizeof claimed));
        bytes.shrink_to_fit();
        return bytes;
    }

    // Opens the stream (closing it first) with a format negotiated from an offered range,
    // then patched.
    void open(Reader& in) {
        if (stream_ != nullptr) {
            adapter().closeStream(stream_);
            stream_ = nullptr;
        }
        std::vector<uint8_t> range = patchedRange(in, sizeof(ks::KS_DATARANGE_VIDEO));
        std::vector<uint8_t> format(sizeof(ks::KS_DATAFORMAT_VIDEOINFOHEADER) + 64);
        sc::STREAM_DATA_INTERSECT_INFO info{0, reinterpret_cast<const ks::KSDATARANGE*>(range.data()),
                                            format.data(), uint32_t(format.size())};
        sc::Request& intersect = adapter().newRequest(sc::SRB_GET_DATA_INTERSECTION);
        intersect.srb.CommandData.IntersectInfo = &info;
        if (adapter().call(intersect) != STATUS_SUCCESS || intersect.bytesTransferred() == 0) {
            std::memcpy(format.data(), offered_[0], sizeof(ks::KSDATAFORMAT));
        }
        for (uint32_t patches = in.byte() % 5; patches > 0; --patches) {
            const uint32_t at = in.byte();
            const uint8_t value = in.byte();
            format[at % format.size()] = value;
        }
        uint32_t claimed = 0;
        std::memcpy(&claimed, format.data(), sizeof claimed);
        claimed = std::max<uint32_t>(std::min<uint32_t>(claimed, uint32_t(format.size())), sizeof claimed);
        std::memcpy(format.data(), &claimed, sizeof claimed);
        std::unique_ptr<uint8_t[]> exact = std::make_unique<uint8_t[]>(claimed);
        std::memcpy(exact.get(), format.data(), claimed);
        sc::HW_STREAM_OBJECT* stream = adapter().newStreamObject(in.byte() % 2);
        if (adapter().openStream(stream, reinterpret_cast<ks::KSDATAFORMAT*>(exact.get())) == STATUS_SUCCESS) {
            if (stream->StreamNumber != 0) {
                std::abort();
            }
            stream_ = stream;
            formats_.push_back(std::move(exact));  // the class keeps the format while open
        }
    }

    void intersect(Reader& in) {
        std::vector<uint8_t> range = patchedRange(in, sizeof(ks::KS_DATARANGE_VIDEO) + in.byte() % 16);
        const uint32_t bufferSize = in.word16() % 512;
        std::unique_ptr<uint8_t[]> buffer = std::make_unique<uint8_t[]>(bufferSize);
        sc::STREAM_DATA_INTERSECT_INFO info{uint32_t(in.byte() % 2u), reinterpret_cast<const ks::KSDATARANGE*>(range.data()),
                                            buffer.get(), bufferSize};
        sc::Request& request = adapter().newRequest(sc::SRB_GET_DATA_INTERSECTION);
        request.srb.CommandData.IntersectInfo = &info;
        adapter().call(request);
        if (request.completed() && request.bytesTransferred() > bufferSize) {
            std::abort();
        }
    }

    void state(Reader& in) {
        const auto next = static_cast<ks::KSSTATE>(in.byte() % 4);
        if (stream_ != nullptr) {
            adapter().setStreamState(stream_, next);
        }
    }

    // A read of one to three buffers; the frame extent is the image size, one byte off it
    // either way, or any size below 64 KiB; any buffer may come without data.
    void read(Reader& in) {
        const uint8_t shape = in.byte();
        const uint32_t buffers = 1 + shape % 3;
        const uint32_t image = imageSize();
        uint32_t extent = 0;
        switch ((shape >> 2) % 4) {
            case 0: extent = image; break;
            case 1: extent = image > 0 ? image - 1 : 0; break;
            case 2: extent = image + 1; break;
            default: extent = in.word16(); break;
        }
        const uint8_t noData = in.byte();
        if (stream_ == nullptr) {
            return;
        }
        sc::Request& r = adapter().newRead(stream_, buffers, extent);
        for (uint32_t i = 0; i < buffers; ++i) {
            if ((noData >> i & 1) != 0) {
                r.header(i)->Data = nullptr;
            }
        }
        adapter().call(r);
        if (r.completed()) {
            for (uint32_t i = 0; i < buffers; ++i) {
                if (r.header(i)->DataUsed > r.header(i)->FrameExtent) {
                    std::abort();
                }
            }
        }
    }

    void streamInfo(Reader& in) {
        sc::Request& r = adapter().newStreamInfo(in.byte() * 2u);
        adapter().call(r);
    }

    uint32_t imageSize() {
        if (stream_ == nullptr) {
            return 0;
        }
        sc::Request& r = adapter().newProperty(sc::SRB_GET_STREAM_PROPERTY, ks::KSPROPSETID_Connection,
                                               ks::KSPROPERTY_CONNECTION_ALLOCATORFRAMING,
                                               ks::KSPROPERTY_TYPE_GET, sizeof(ks::KSPROPERTY),
                                               sizeof(ks::KSALLOCATOR_FRAMING), stream_);
        if (adapter().call(r) != STATUS_SUCCESS) {
            return 0;
        }
        ks::KSALLOCATOR_FRAMING framing{};
        std::memcpy(&framing, r.propertyData(), sizeof framing);
        return framing.FrameSize;
    }

    vxcam::host::CameraRig rig_;
    sc::Request* info_ = nullptr;
    std::vector<const ks::KS_DATARANGE_VIDEO*> offered_;
    sc::HW_STREAM_OBJECT* stream_ = nullptr;
    std::vector<std::unique_ptr<uint8_t[]>> formats_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FileRoot root;
    registry::systemRegistry().clear();
    {
        Session session;
        if (session.bringUp()) {
            Reader in(data, size);
            session.run(in);
        }
        session.finish();
    }
    registry::systemRegistry().clear();
    return 0;
}
