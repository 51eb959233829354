/*
 * Registers five renderer, converter and still-capture filter classes with the component runtime.
 * All of them use one creation template, which builds the filter as a component object and returns
 * the interface asked for.
 */
#include "media/render_filters.h"

#include "com/com_object.h"
#include "com/com_runtime.h"
#include "media/avi_decompressor.h"
#include "media/color_space_converter.h"
#include "media/filter_classes.h"
#include "media/null_renderer.h"
#include "media/still_capture_filter.h"
#include "media/video_renderer.h"

namespace media {
namespace {

template <typename Filter>
com::HRESULT create(com::IUnknown* outer, REFIID iid, void** object) {
    // A null out pointer is rejected before anything is written; after that the pointer is
    // cleared, so the aggregation refusal also leaves it null.
    if (object == nullptr) {
        return com::E_POINTER;
    }
    *object = nullptr;
    if (outer != nullptr) {
        return com::CLASS_E_NOAGGREGATION;
    }
    return com::makeComObject<Filter>()->QueryInterface(iid, object);
}

}  // namespace

void registerRenderFilters() {
    com::registerClass(CLSID_VideoRenderer, &create<VideoRenderer>);
    com::registerClass(CLSID_NullRenderer, &create<NullRenderer>);
    com::registerClass(CLSID_AVIDec, &create<AviDecompressor>);
    com::registerClass(CLSID_Colour, &create<ColorSpaceConverter>);
    com::registerClass(CLSID_StillCapture, &create<StillCaptureFilter>);
}

}  // namespace media
