/*
 * Implements the pages command: after the options are read, a CaptureMachine is started and the
 * first camera connected, a short recording with sound is made, and then each of the twelve page
 * kinds is asked through Vidflow_IsPropertyExist and printed with its reason. With --show,
 * describeFrame is installed as the property frame script, the chosen kind's dialog is displayed
 * through it, and the script is removed again.
 */
#include "pages_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "camera_support.h"
#include "capture_helper/vidflow.h"
#include "capture_machine.h"
#include "com/hresult.h"
#include "com/text.h"
#include "media/stream_format_page.h"
#include "ui/property_frame.h"
#include "vidflow_session.h"

namespace {

using namespace vxcap;

// Entry n names page kind n, the number Vidflow_IsPropertyExist and --show both take.
constexpr int kKinds = 12;
constexpr const char* kKindNames[kKinds] = {
    "camera (video capture filter)", "capture format",       "preview format",
    "video crossbar",                "audio capture filter", "audio capture format",
    "audio crossbar",                "TV audio",             "TV tuner",
    "video-for-Windows format",      "video-for-Windows source", "video-for-Windows display"};

int usage(const std::string& problem) {
    FILE* out = problem.empty() ? stdout : stderr;
    if (!problem.empty()) {
        std::fprintf(stderr, "vxcap pages: %s\n", problem.c_str());
    }
    std::fprintf(out, "usage: vxcap pages [--show KIND]   (KIND 0..11)\n");
    return problem.empty() ? kExitOk : kExitUsage;
}

// exists is tested before hr, so a page reported present wins whatever the result; otherwise a
// non-negative hr means no page on the object, E_NOINTERFACE or E_FAIL mean no such object on this
// device, and any other failure is printed in hex.
void printKind(int kind) {
    int exists = 0;
    const vidflow::HRESULT hr = Vidflow_IsPropertyExist(0, kind, &exists);
    if (exists != 0) {
        std::printf("%2d  %-28s yes\n", kind, kKindNames[kind]);
    } else if (hr >= 0) {
        std::printf("%2d  %-28s no (the object has no page)\n", kind, kKindNames[kind]);
    } else if (hr == com::E_NOINTERFACE || hr == com::E_FAIL) {
        std::printf("%2d  %-28s no (not on this device)\n", kind, kKindNames[kind]);
    } else {
        std::printf("%2d  %-28s no (0x%08X)\n", kind, kKindNames[kind], static_cast<unsigned>(hr));
    }
}

// The frame as it opens: its caption, each page's title and, for a format page, its list.
ui::FrameButton describeFrame(ui::PropertyFrame& frame) {
    std::printf("frame \"%s\" with %zu page(s)\n", com::wideToAnsi(frame.caption()).c_str(),
                frame.pages().size());
    for (size_t i = 0; i < frame.pages().size(); ++i) {
        const ui::PropertyFrame::Page& page = frame.pages()[i];
        // Each page is selected in turn before it is described.
        frame.select(i);
        std::printf("  page \"%s\" (%d x %d)\n", com::wideToAnsi(page.title).c_str(), page.size.cx,
                    page.size.cy);
        com::ComPtr<media::IStreamFormatPage> formats;
        // Only pages that answer for IStreamFormatPage list formats; for any other page formats
        // stays empty and the page is skipped.
        page.page->QueryInterface(media::IStreamFormatPage::kIid, formats.putVoid());
        if (!formats) {
            continue;
        }
        int32_t count = 0;
        // Starts at -1 so no line is starred if no selection is reported.
        int32_t selected = -1;
        formats->GetFormatCount(&count);
        formats->GetSelection(&selected);
        for (int32_t f = 0; f < count; ++f) {
            char line[96];
            formats->GetFormatText(f, line, sizeof line);
            std::printf("    %c %s\n", f == selected ? '*' : ' ', line);
        }
    }
    // Cancel closes the frame without applying anything.
    return ui::FrameButton::Cancel;
}

// A moment of recording with sound, which gives the device its audio capture filter.
bool recordAMoment() {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vxcap-pages-" + std::to_string(::getpid()) + ".avi")).string();
    Vidflow_IfCaptureAudio(0, 1);
    Vidflow_SetCaptureFile(0, path.c_str());
    const bool recorded = Vidflow_StartCapture(0, 0, "Microphone") == 0 && Vidflow_StopCapture(0) == 0;
    std::error_code error;
    // The error_code overload keeps a missing file from throwing; the file is removed whether or
    // not the recording worked.
    std::filesystem::remove(path, error);
    return recorded;
}

}  // namespace

int runPages(int argc, char** argv) {
    std::optional<int> show;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            return usage("");
        }
        // '--show' with no value after it falls to the else branch and is reported as an unknown
        // argument.
        if (arg == "--show" && i + 1 < argc) {
            char* end = nullptr;
            const long kind = std::strtol(argv[++i], &end, 10);
            // Accepts only a whole number from 0 to kKinds - 1: '12' and '3a' are both refused.
            if (*end != '\0' || kind < 0 || kind >= kKinds) {
                return usage(std::string("'") + argv[i] + "' is not a page kind");
            }
            show = static_cast<int>(kind);
        } else {
            return usage("unknown argument '" + arg + "'");
        }
    }
    CaptureMachine machine;
    if (!machine.start("pages") || !connectFirstCamera("pages", std::nullopt)) {
        return kExitFailure;
    }
    const bool recorded = recordAMoment();
    // A failed recording is only warned about; the table is still printed.
    if (!recorded) {
        std::fprintf(stderr, "vxcap pages: a recording with sound could not be made; "
                             "the audio kinds will find nothing\n");
    }
    std::printf("kind page                         exists\n");
    for (int kind = 0; kind < kKinds; ++kind) {
        printKind(kind);
    }
    if (!show) {
        return kExitOk;
    }
    // The script stands in for user interaction while the frame is open and is cleared straight
    // after, whether the display succeeded or not.
    ui::setPropertyFrameScript(describeFrame);
    const vidflow::HRESULT hr = Vidflow_DisplayPropertyDialogs(0, *show, nullptr, kKindNames[*show]);
    ui::setPropertyFrameScript({});
    if (hr < 0) {
        std::fprintf(stderr, "vxcap pages: kind %d shows no frame (0x%08X)\n", *show, static_cast<unsigned>(hr));
        return kExitFailure;
    }
    return kExitOk;
}
