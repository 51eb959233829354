/*
 * Implements the settings subcommand. It parses CONTROL=VALUE pairs, starts the capture machine,
 * connects the camera, installs a property-frame script and opens the camera's property dialog.
 * The script runs while the frame is shown: it reads the page into a SettingsPageView, prints it,
 * applies each change, presses Save and answers Ok or Cancel. After the dialog returns, the script
 * is removed and the outcome is judged from the problem, badArgument and shown variables the
 * script wrote.
 */
#include "settings_command.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "camera_support.h"
#include "capture_helper/vidflow.h"
#include "capture_machine.h"
#include "settings_page_view.h"
#include "ui/property_frame.h"
#include "vidflow_session.h"

namespace {

using namespace vxcap;

int usage(const std::string& problem) {
    FILE* out = problem.empty() ? stdout : stderr;
    if (!problem.empty()) {
        std::fprintf(stderr, "vxcap settings: %s\n", problem.c_str());
    }
    std::fprintf(out,
                 "usage: vxcap settings [CONTROL=VALUE ...]\n"
                 "  shows the camera's Settings page; CONTROL=VALUE operates a control by its\n"
                 "  caption and then presses Save, e.g.\n"
                 "    vxcap settings Brightness=40 Contrast=1.50 \"Image Mirror=on\" Outdoor=on\n"
                 "  check boxes take on or off, radio buttons on, trackbars the value shown\n"
                 "  beside them or #N for the thumb's position\n");
    return problem.empty() ? kExitOk : kExitUsage;
}

void print(const SettingsPageView& view) {
    for (const PageControl& control : view.controls()) {
        std::printf("  %s\n", SettingsPageView::line(control).c_str());
    }
}

}  // namespace

int runSettings(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> changes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            return usage("");
        }
        // The argument is split at the first '=', so "A=B=C" gives control "A" and value "B=C". An
        // empty caption ("=5") is refused, while an empty value is passed on to operate().
        const size_t equals = arg.find('=');
        if (equals == std::string::npos || equals == 0) {
            return usage("'" + arg + "' is not CONTROL=VALUE");
        }
        changes.emplace_back(arg.substr(0, equals), arg.substr(equals + 1));
    }
    CaptureMachine machine;
    if (!machine.start("settings", MachineOptions{.microphone = false}) ||
        !connectFirstCamera("settings", std::nullopt)) {
        return kExitFailure;
    }
    std::string problem;
    bool badArgument = false;  // the problem is in what the user asked for
    bool shown = false;
    // The script runs inside Vidflow_DisplayPropertyDialogs, so the locals it writes through its
    // reference captures are read only after that call returns.
    ui::setPropertyFrameScript([&](ui::PropertyFrame& frame) {
        ui::HWND dialog = ui::GetWindow(frame.window(), ui::GW_CHILD);
        if (dialog == nullptr || frame.pages().empty()) {
            problem = "the frame shows no page";
            return ui::FrameButton::Cancel;
        }
        shown = true;
        SettingsPageView view(dialog);
        std::printf("page \"%s\"\n", std::string(frame.pages()[0].title.begin(), frame.pages()[0].title.end()).c_str());
        print(view);
        if (changes.empty()) {
            return ui::FrameButton::Cancel;
        }
        // The first change that fails ends the script with Cancel, so Save is not pressed and the
        // page is not printed again.
        for (const auto& [label, value] : changes) {
            problem = view.operate(label, value);
            if (!problem.empty()) {
                badArgument = true;
                return ui::FrameButton::Cancel;
            }
        }
        view.press("Save");
        std::printf("changed and saved:\n");
        print(view);
        return ui::FrameButton::Ok;
    });
    const vidflow::HRESULT hr = Vidflow_DisplayPropertyDialogs(0, 0, nullptr, "Camera");
    ui::setPropertyFrameScript({});
    // A problem recorded by the script is reported before the dialog's result is looked at. It
    // exits 2 when the problem came from the arguments and 1 otherwise.
    if (!problem.empty()) {
        std::fprintf(stderr, "vxcap settings: %s\n", problem.c_str());
        return badArgument ? kExitUsage : kExitFailure;
    }
    if (hr < 0 || !shown) {
        std::fprintf(stderr, "vxcap settings: the camera's page did not open (0x%08X)\n", static_cast<unsigned>(hr));
        return kExitFailure;
    }
    return kExitOk;
}
