/*
 * Implements the four enumerator methods over a private vector and a cursor, all under one mutex.
 * Next hands out items from the cursor through handOut, Skip and Reset move the cursor, and Clone
 * copies the items and cursor into a new enumerator that then advances on its own. The two aliases
 * bind the template to COM references and to media types.
 */
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "media/media_type.h"

// Enumerators over a snapshot taken when they are made. `handOut` gives the caller its own
// copy of an item (an AddRef'ed reference, a media type in task memory); null ends the list.
namespace media {

template <typename Enum, typename Stored, typename Out, Out* (*handOut)(const Stored&)>
class SnapshotEnumerator final : public com::ComObject<Enum> {
public:
    explicit SnapshotEnumerator(std::vector<Stored> items, size_t position = 0)
        : items_(std::move(items)), position_(position) {}

    com::HRESULT Next(uint32_t count, Out** out, uint32_t* fetched) override {
        // fetched may be null only when asking for one item, since otherwise the caller could not
        // tell how many arrived.
        if (out == nullptr || (fetched == nullptr && count != 1)) {
            return com::E_POINTER;
        }
        std::lock_guard lock(mutex_);
        uint32_t n = 0;
        while (n < count && position_ < items_.size()) {
            Out* item = handOut(items_[position_]);
            // A null from handOut stops the fetch with the cursor still on that item, so the next
            // call tries it again; this call then returns S_FALSE.
            if (item == nullptr) {
                break;
            }
            out[n++] = item;
            ++position_;
        }
        if (fetched != nullptr) {
            *fetched = n;
        }
        return n == count ? com::S_OK : com::S_FALSE;
    }
    com::HRESULT Skip(uint32_t count) override {
        std::lock_guard lock(mutex_);
        // Skipping past the end stops at the end: with 3 items left, Skip(5) moves 3 and returns
        // S_FALSE.
        const size_t left = items_.size() - position_;
        position_ += std::min<size_t>(count, left);
        return count <= left ? com::S_OK : com::S_FALSE;
    }
    com::HRESULT Reset() override {
        std::lock_guard lock(mutex_);
        position_ = 0;
        return com::S_OK;
    }
    com::HRESULT Clone(Enum** copy) override {
        if (copy == nullptr) {
            return com::E_POINTER;
        }
        std::lock_guard lock(mutex_);
        *copy = com::makeComObject<SnapshotEnumerator>(items_, position_).detach();
        return com::S_OK;
    }

private:
    std::mutex mutex_;
    std::vector<Stored> items_;
    size_t position_;
};

template <typename Item>
Item* handOutReference(const com::ComPtr<Item>& item) {
    // Copying the ComPtr adds a reference that detach hands to the caller, leaving the stored
    // reference as it was.
    return com::ComPtr<Item>(item).detach();
}

inline AM_MEDIA_TYPE* handOutMediaType(const MediaType& type) { return createMediaType(&type.get()); }

template <typename Enum, typename Item>
using ReferenceEnumerator =
    SnapshotEnumerator<Enum, com::ComPtr<Item>, Item, &handOutReference<Item>>;

template <typename Enum>
using MediaTypeSnapshot = SnapshotEnumerator<Enum, MediaType, AM_MEDIA_TYPE, &handOutMediaType>;

}  // namespace media
