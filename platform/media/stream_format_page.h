#pragma once

#include <cstdint>

#include "com/guid.h"
#include "com/unknown.h"
#include "media/property_page_interfaces.h"

// The layer's format page, which pins with a stream configuration offer: it lists the media
// types the pin proposes and, when applied, makes the chosen one the pin's format through
// IAMStreamConfig. A video type keeps the frame time of the format it replaces.
//
// Without a screen there is no list box; the frame's script works the page through
// IStreamFormatPage instead, as a user would through the list.
namespace media {

inline constexpr com::CLSID CLSID_StreamFormatPage = {
    0x7A3D5E12, 0x4C8B, 0x4A61, {0x9E, 0x27, 0x5F, 0x1B, 0xC0, 0x83, 0x6D, 0x4A}};

class IStreamFormatPage : public com::IUnknown {
public:
    static constexpr com::IID kIid = {0x7A3D5E13, 0x4C8B, 0x4A61,
                                      {0x9E, 0x27, 0x5F, 0x1B, 0xC0, 0x83, 0x6D, 0x4A}};
    // The formats listed while the page is active (0 otherwise).
    virtual com::HRESULT GetFormatCount(int32_t* count) = 0;
    // A format's line in the list ("RGB24 640 x 480", "PCM 44100 Hz 16-bit mono"), as UTF-8
    // into `text` (terminated, cut to `size`); E_INVALIDARG for an index out of the list.
    virtual com::HRESULT GetFormatText(int32_t index, char* text, int32_t size) = 0;
    // The chosen line: the current format's until the user picks another; -1 when the
    // current format is not in the list.
    virtual com::HRESULT GetSelection(int32_t* index) = 0;
    // Picks a line, as a click in the list does; the page then has changes to apply.
    virtual com::HRESULT Select(int32_t index) = 0;

protected:
    ~IStreamFormatPage() = default;
};

// Registers the page's class with the component runtime.
void registerStreamFormatPage();

// The page list of an object whose one page is the format page, in task memory.
com::HRESULT formatPageList(CAUUID* pages);

}  // namespace media
