#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "media/filter_interfaces.h"

// Enumerators over a snapshot taken when they are made: of references (pins, filters) and of
// media types (handed out as task-memory records).
namespace media {

template <typename Enum, typename Item>
class ReferenceEnumerator final : public com::ComObject<Enum> {
public:
    explicit ReferenceEnumerator(std::vector<com::ComPtr<Item>> items, size_t position = 0)
        : items_(std::move(items)), position_(position) {}

    HRESULT Next(uint32_t count, Item** out, uint32_t* fetched) override {
        if (out == nullptr || (fetched == nullptr && count != 1)) {
            return com::E_POINTER;
        }
        std::lock_guard lock(mutex_);
        uint32_t n = 0;
        while (n < count && position_ < items_.size()) {
            out[n++] = com::ComPtr<Item>(items_[position_++]).detach();
        }
        if (fetched != nullptr) {
            *fetched = n;
        }
        return n == count ? com::S_OK : com::S_FALSE;
    }
    HRESULT Skip(uint32_t count) override {
        std::lock_guard lock(mutex_);
        const size_t left = items_.size() - position_;
        position_ += std::min<size_t>(count, left);
        return count <= left ? com::S_OK : com::S_FALSE;
    }
    HRESULT Reset() override {
        std::lock_guard lock(mutex_);
        position_ = 0;
        return com::S_OK;
    }
    HRESULT Clone(Enum** copy) override {
        if (copy == nullptr) {
            return com::E_POINTER;
        }
        std::lock_guard lock(mutex_);
        *copy = com::makeComObject<ReferenceEnumerator>(items_, position_).detach();
        return com::S_OK;
    }

private:
    std::mutex mutex_;
    std::vector<com::ComPtr<Item>> items_;
    size_t position_;
};

class MediaTypeEnumerator final : public com::ComObject<IEnumMediaTypes> {
public:
    explicit MediaTypeEnumerator(std::vector<MediaType> types, size_t position = 0)
        : types_(std::move(types)), position_(position) {}

    HRESULT Next(uint32_t count, AM_MEDIA_TYPE** out, uint32_t* fetched) override;
    HRESULT Skip(uint32_t count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMediaTypes** copy) override;

private:
    std::mutex mutex_;
    std::vector<MediaType> types_;
    size_t position_;
};

}  // namespace media
