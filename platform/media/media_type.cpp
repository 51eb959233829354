/*
 * Copies, frees and inspects media type records whose format block lives in task memory, and wraps
 * one in MediaType, which owns that block. copyMediaType never frees what the target held, so
 * every path that overwrites a record calls freeMediaType first. videoInfo and waveFormat check
 * the format type and length before handing out a typed view.
 */
#include "media/media_type.h"

#include <cstring>

#include "com/com_runtime.h"

namespace media {

com::HRESULT copyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    if (target == nullptr || source == nullptr) {
        return com::E_POINTER;
    }
    *target = *source;
    // The copy holds no interface, so freeMediaType on it never releases a reference it did not
    // take.
    target->pUnk = nullptr;
    // Either field alone marks the block empty, so both are cleared together.
    if (source->cbFormat == 0 || source->pbFormat == nullptr) {
        target->cbFormat = 0;
        target->pbFormat = nullptr;
        return com::S_OK;
    }
    target->pbFormat = static_cast<uint8_t*>(com::CoTaskMemAlloc(source->cbFormat));
    if (target->pbFormat == nullptr) {
        target->cbFormat = 0;
        return com::E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    return com::S_OK;
}

void freeMediaType(AM_MEDIA_TYPE& type) {
    com::CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    // Cleared so that videoInfo and waveFormat answer null for the freed record.
    type.formattype = com::GUID_NULL;
    if (type.pUnk != nullptr) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

AM_MEDIA_TYPE* createMediaType(const AM_MEDIA_TYPE* source) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(com::CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (type == nullptr) {
        return nullptr;
    }
    // A failed copy leaves no format block in `type`, so only the record itself is freed.
    if (com::failed(copyMediaType(type, source))) {
        com::CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

void deleteMediaType(AM_MEDIA_TYPE* type) {
    if (type != nullptr) {
        freeMediaType(*type);
        com::CoTaskMemFree(type);
    }
}

const VIDEOINFOHEADER* videoInfo(const AM_MEDIA_TYPE& type) {
    // The size check keeps the typed view inside the block: a VIDEOINFOHEADER block needs at least
    // 88 bytes.
    if (type.formattype != FORMAT_VideoInfo || type.pbFormat == nullptr ||
        type.cbFormat < sizeof(VIDEOINFOHEADER)) {
        return nullptr;
    }
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}

VIDEOINFOHEADER* videoInfo(AM_MEDIA_TYPE& type) {
    return const_cast<VIDEOINFOHEADER*>(videoInfo(static_cast<const AM_MEDIA_TYPE&>(type)));
}

const WAVEFORMATEX* waveFormat(const AM_MEDIA_TYPE& type) {
    if (type.formattype != FORMAT_WaveFormatEx || type.pbFormat == nullptr ||
        type.cbFormat < sizeof(WAVEFORMATEX)) {
        return nullptr;
    }
    return reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
}

MediaType::MediaType() : type_{} {}

// Zeroed first, so if the copy fails the destructor frees nothing.
MediaType::MediaType(const AM_MEDIA_TYPE& type) : type_{} { copyMediaType(&type_, &type); }

MediaType::MediaType(const MediaType& other) : type_{} { copyMediaType(&type_, &other.type_); }

MediaType& MediaType::operator=(const MediaType& other) {
    if (this != &other) {
        // copyMediaType does not free the old block, so it is freed here; the self-check keeps the
        // source from being freed before it is copied.
        freeMediaType(type_);
        copyMediaType(&type_, &other.type_);
    }
    return *this;
}

MediaType::~MediaType() { freeMediaType(type_); }

bool MediaType::setFormat(const com::GUID& formatType, const void* bytes, uint32_t length) {
    // The old block goes first; a length of zero leaves the record with no block, only the format
    // type.
    freeMediaType(type_);
    type_.formattype = formatType;
    if (length == 0) {
        return true;
    }
    type_.pbFormat = static_cast<uint8_t*>(com::CoTaskMemAlloc(length));
    if (type_.pbFormat == nullptr) {
        return false;
    }
    std::memcpy(type_.pbFormat, bytes, length);
    type_.cbFormat = length;
    return true;
}

}  // namespace media
