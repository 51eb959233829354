/*
 * Shows numbered and literal messages in message boxes. load asks the current resource module for
 * a number's string and, when LoadStringA copies nothing, takes the English text from kTexts
 * through fallbackText. showMessage loads the message and caption number 1 this way, and gives Yes
 * and No buttons only to the add-audio failure, whose answer goes back to the caller.
 * showPlainMessage hands literal text to AfxMessageBox.
 */
#include "capture_helper/messages.h"

#include <string>

#include "ui/afx.h"
#include "ui/message_box.h"
#include "ui/resources.h"

namespace vidflow {
namespace {

struct Text {
    int number;
    const char* text;
};

// The English texts, used where the resource module has none.
constexpr Text kTexts[] = {
    {1, "Error"},
    {kMsgComFailed, "Initialization COM failed!"},
    {kMsgBuilderFailed, "Make capture graph builder error!"},
    {kMsgGraphFailed, "Make filter graph manager error!"},
    {kMsgCaptureFilterFailed, "Create video capture filter error!"},
    {kMsgSetGraphFailed, "Add filter graph manager to capture builder error!"},
    {kMsgAddCaptureFailed, "Add video capture filter to filter graph manager error!"},
    {kMsgFindInterfaceFailed, "Find interface in capture graph builder!"},
    {kMsgAddAudioFailed, "Add audio capture filter to filter graph manager error! Continue?"},
    {kMsgStillFilterFailed, "Add InterVideo Still Capture Filter error!"},
    {kMsgBmpOpenFailed, "Open BMP file error!"},
    {kMsgFullScreenDisabled, "The Full Screen mode is disabled!"},
    {kMsgConnectFailed, "Connect 2 pins error!"},
    {kMsgConnectAudioFailed, "Connect Audio Capture Filter's Pin error!"},
    {kMsgNoAudioDevice, "There is no available audio capture device to capture audiio!"},
};

// LoadStringA cuts longer strings to fit the 512-byte buffer; a count of zero means the module has
// no string for the number.
std::string load(int number) {
    char buffer[512];
    if (ui::LoadStringA(ui::AfxGetResourceHandle(), static_cast<uint32_t>(number), buffer,
                        sizeof buffer) > 0) {
        return buffer;
    }
    return fallbackText(number);
}

}  // namespace

// A linear search of kTexts; a number not in the table gives an empty text.
const char* fallbackText(int number) {
    for (const Text& t : kTexts) {
        if (t.number == number) {
            return t.text;
        }
    }
    return "";
}

int32_t showMessage(int number) {
    const std::string text = load(number);
    const std::string caption = load(1);
    // Only kMsgAddAudioFailed ends in a question, so only it gets Yes and No buttons; the button
    // pressed is the value returned.
    const uint32_t type = number == kMsgAddAudioFailed ? ui::MB_YESNO : ui::MB_OK;
    return ui::MessageBoxA(nullptr, text.c_str(), caption.c_str(), type);
}

int32_t showPlainMessage(const char* text) { return ui::AfxMessageBox(text); }

}  // namespace vidflow
