/*
 * Keeps the module's device tables in one static instance and answers index queries against them.
 */
#include "capture_helper/device_tables.h"

namespace vidflow {

// Control and event interfaces go first and the builder last, after the graph they were queried
// from.
void VideoDeviceRecord::releaseConnection() {
    mediaControl.reset();
    mediaEvent.reset();
    videoWindow.reset();
    streamConfig.reset();
    stillFilter.reset();
    videoRenderer.reset();
    graph.reset();
    graphBuilder.reset();
}

Tables& tables() {
    // Built on first use and kept until the process ends.
    static Tables instance;
    return instance;
}

void resetTables() {
    Tables& t = tables();
    for (VideoDeviceRecord& record : t.video) {
        // Assigning a default record releases every reference it held and sets its index back to
        // -1.
        record = VideoDeviceRecord{};
    }
    for (AudioDeviceRecord& record : t.audio) {
        record = AudioDeviceRecord{};
    }
    t.recordFormat = CustomRecordFormat{};
}

int listedVideoDevices() {
    int n = 0;
    // Counting stops at the first empty record, so a gap would hide the records after it.
    while (n < kMaxDevices && tables().video[static_cast<size_t>(n)].index != -1) {
        ++n;
    }
    return n;
}

int listedAudioDevices() {
    int n = 0;
    while (n < kMaxDevices && tables().audio[static_cast<size_t>(n)].index != -1) {
        ++n;
    }
    return n;
}

bool validVideoIndex(int index) { return index >= 0 && index < listedVideoDevices(); }
bool validAudioIndex(int index) { return index >= 0 && index < listedAudioDevices(); }

VideoDeviceRecord* videoRecord(int index) {
    return validVideoIndex(index) ? &tables().video[static_cast<size_t>(index)] : nullptr;
}

AudioDeviceRecord* audioRecord(int index) {
    return validAudioIndex(index) ? &tables().audio[static_cast<size_t>(index)] : nullptr;
}

}  // namespace vidflow
