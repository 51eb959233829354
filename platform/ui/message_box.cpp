/*
 * Answers message boxes with no screen: each call is recorded in one process-wide store, handed to
 * an optional sink, and answered from a queue of scripted answers, else with the box's first
 * button. Every access to the store goes through its one mutex.
 */
#include "ui/message_box.h"

#include <deque>
#include <mutex>

#include "com/text.h"

namespace ui {
namespace {

struct Boxes {
    std::mutex mutex;
    std::deque<int32_t> answers;
    std::vector<MessageBoxRecord> shown;
    std::function<void(const MessageBoxRecord&)> sink;
};

Boxes& boxes() {
    static Boxes instance;
    return instance;
}

bool isButtonOf(uint32_t type, int32_t answer) {
    switch (type & MB_BUTTONS) {
        case MB_OKCANCEL:
            return answer == IDOK || answer == IDCANCEL;
        case MB_YESNO:
            return answer == IDYES || answer == IDNO;
        default:
            return answer == IDOK;
    }
}

int32_t firstButton(uint32_t type) { return (type & MB_BUTTONS) == MB_YESNO ? IDYES : IDOK; }

std::string toUtf8(const std::string& ansi) {
    return com::fromWide(com::toWide(ansi, com::ansiCodePage()), "UTF-8");
}

}  // namespace

int32_t MessageBoxA(HWND, const char* text, const char* caption, uint32_t type) {
    MessageBoxRecord record;
    record.text = text != nullptr ? text : "";
    record.caption = caption != nullptr ? caption : "Error";
    record.textUtf8 = toUtf8(record.text);
    record.captionUtf8 = toUtf8(record.caption);
    record.type = type;
    std::function<void(const MessageBoxRecord&)> sink;
    {
        Boxes& b = boxes();
        std::lock_guard lock(b.mutex);
        record.answer = firstButton(type);
        // A scripted answer is consumed even when it fits no button of this box, and then the
        // first button stands: for MB_YESNO | MB_ICONERROR a scripted IDOK is dropped and IDYES
        // returned.
        if (!b.answers.empty()) {
            const int32_t scripted = b.answers.front();
            b.answers.pop_front();
            if (isButtonOf(type, scripted)) {
                record.answer = scripted;
            }
        }
        b.shown.push_back(record);
        // The sink is copied under the lock and called after it is released, so a sink may call
        // back into these functions without locking the non-recursive mutex twice.
        sink = b.sink;
    }
    if (sink) {
        sink(record);
    }
    return record.answer;
}

void scriptMessageBoxAnswers(std::vector<int32_t> answers) {
    Boxes& b = boxes();
    std::lock_guard lock(b.mutex);
    b.answers.assign(answers.begin(), answers.end());
}

std::vector<MessageBoxRecord> shownMessageBoxes() {
    Boxes& b = boxes();
    std::lock_guard lock(b.mutex);
    return b.shown;
}

// The pending answers go with the record, but the sink stays.
void clearMessageBoxes() {
    Boxes& b = boxes();
    std::lock_guard lock(b.mutex);
    b.shown.clear();
    b.answers.clear();
}

void setMessageBoxSink(std::function<void(const MessageBoxRecord&)> sink) {
    Boxes& b = boxes();
    std::lock_guard lock(b.mutex);
    b.sink = std::move(sink);
}

}  // namespace ui
