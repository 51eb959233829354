#pragma once

#include <array>
#include <cstdint>

namespace vxcam {

// Up to 64 (field index, value) pairs that a register model applies to its fields and sends
// as one block transfer. Lives on the caller's stack; never allocates.
class FieldWriteList {
public:
    static constexpr uint32_t kCapacity = 64;

    struct Entry {
        uint32_t field = 0;
        uint16_t value = 0;
    };

    // False, and the list unchanged, when the list is already full.
    bool Append(uint32_t field, uint16_t value) {
        if (count_ >= kCapacity) {
            return false;
        }
        entries_[count_++] = Entry{field, value};
        return true;
    }

    void Clear() { count_ = 0; }
    uint32_t Count() const { return count_; }
    const Entry& operator[](uint32_t i) const { return entries_[i]; }
    const Entry* begin() const { return entries_.data(); }
    const Entry* end() const { return entries_.data() + count_; }

private:
    uint32_t count_ = 0;
    std::array<Entry, kCapacity> entries_{};
};

}  // namespace vxcam
