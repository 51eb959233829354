// Fuzz target: the parser that cuts the camera's byte stream into frames. The input is
// split into deliveries whose sizes come from the input itself; completed frames are handed
// back at once or kept, as consumers would. Slot contents must stay within their buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "usb/frame_assembler.h"

namespace {

class Consumer : public vxcam::FrameCompletionSink {
public:
    vxcam::FrameAssembler* assembler = nullptr;
    bool keep = false;
    void frameCompleted(vxcam::FrameSlot& slot) override {
        if (slot.fill > vxcam::FrameAssembler::kFrameBufferSize ||
            slot.fill < 2 * vxcam::FrameAssembler::kHeaderSize) {
            std::abort();
        }
        if (!keep && assembler->acquireSlot(vxcam::SlotUse::Processing) != nullptr) {
            assembler->releaseSlot(vxcam::SlotUse::Processing);
            assembler->acquireSlot(vxcam::SlotUse::Reading);
            assembler->releaseSlot(vxcam::SlotUse::Reading);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Consumer consumer;
    static vxcam::FrameAssembler assembler(&consumer);
    static bool ready = [] {
        consumer.assembler = &assembler;
        return assembler.allocate();
    }();
    if (!ready || size < 2) {
        return 0;
    }
    consumer.keep = (data[0] & 1) != 0;
    const size_t chunk = 1 + (size_t(data[1]) << 3);
    assembler.restart();
    for (size_t at = 2; at < size; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        assembler.feed(data + at, uint32_t(n));
        if (assembler.carryLength() > vxcam::FrameAssembler::kCarrySize) {
            std::abort();
        }
    }
    return 0;
}
