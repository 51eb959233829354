/*
 * Reads a filter's pins from its pin enumerator into a list of references, then narrows that list
 * to one direction. A null filter or a failed enumeration gives an empty list.
 */
#include "media/pin_list.h"

namespace media {

std::vector<com::ComPtr<IPin>> pinsOf(IBaseFilter* filter) {
    std::vector<com::ComPtr<IPin>> pins;
    com::ComPtr<IEnumPins> list;
    if (filter == nullptr || com::failed(filter->EnumPins(list.put())) || !list) {
        return pins;
    }
    IPin* pin = nullptr;
    // Pins are fetched one at a time; the loop ends on any result other than S_OK, including the
    // end of the list.
    while (list->Next(1, &pin, nullptr) == com::S_OK) {
        pins.push_back(com::ComPtr<IPin>::adopt(pin));
    }
    return pins;
}

std::vector<com::ComPtr<IPin>> pinsOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    std::vector<com::ComPtr<IPin>> pins;
    for (com::ComPtr<IPin>& pin : pinsOf(filter)) {
        PIN_DIRECTION d{};
        // A pin whose direction query fails is left out.
        if (pin->QueryDirection(&d) == com::S_OK && d == direction) {
            pins.push_back(pin);
        }
    }
    return pins;
}

}  // namespace media
