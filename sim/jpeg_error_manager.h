#pragma once

// libjpeg's error handling, made quiet and recoverable: warnings are dropped, and an error
// formats its message and jumps back to the setjmp of the call that failed. Include after
// <jpeglib.h>.

#include <csetjmp>

namespace vxcam::sim {

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];

    // Installs the handlers on a compress or decompress object before it is created.
    void attach(j_common_ptr info) {
        info->err = jpeg_std_error(&base);
        base.error_exit = &exit;
        base.emit_message = &quiet;
    }

  private:
    static void exit(j_common_ptr info) {
        auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
        info->err->format_message(info, manager->message);
        std::longjmp(manager->jump, 1);
    }
    static void quiet(j_common_ptr, int) {}
};

}  // namespace vxcam::sim
