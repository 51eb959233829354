/*
 * Maps each JpegError to its text by expanding the shared X-macro list into switch cases; None and
 * unlisted values get fixed strings.
 */
#include "imaging/jpeg_error.h"

namespace vxcam {

const char* JpegErrorText(JpegError error) {
    switch (error) {
        case JpegError::None:
            return "no error";
#define VXCAM_JPEG_ERROR_TEXT(code, name, text) \
    case JpegError::name:                       \
        return text;
            VXCAM_JPEG_ERRORS(VXCAM_JPEG_ERROR_TEXT)
#undef VXCAM_JPEG_ERROR_TEXT
    }
    return "unknown error";
}

}  // namespace vxcam
