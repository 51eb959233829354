// The frame-file reader: any bytes as the user's bitmap, loaded with the camera's key and
// drawn over pictures of the smallest and the largest offered size.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "effects/effect_module.h"
#include "kernel/kernel_file.h"

namespace {

struct Fixture {
    // Built once per process: a per-process temporary root with a C directory, exported through
    // the DOS-devices variable so that \DosDevices\C: paths resolve inside it.
    Fixture() {
        root = std::filesystem::temp_directory_path() /
               ("vxcam-frame-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "C");
        ::setenv(kernel::kDosDevicesVariable, root.c_str(), 1);
    }
    ~Fixture() {
        // Errors are ignored so teardown at process exit cannot throw.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::filesystem::path root;
    std::unique_ptr<vxcam::effects::EffectModule> module =
        std::make_unique<vxcam::effects::EffectModule>();
    // Flat grey 88×72 and 1280×960 pictures at three bytes per pixel, reused by every run, so each
    // draw lands on earlier results.
    std::vector<uint8_t> small = std::vector<uint8_t>(88 * 72 * 3, 0x40);
    std::vector<uint8_t> large = std::vector<uint8_t>(1280 * 960 * 3, 0x80);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    {
        // The inner scope closes the stream, so the whole input is on disk before the loader opens
        // it.
        std::ofstream file(fixture.root / "C" / "frame.bmp", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    constexpr vxcam::effects::KeyEntry kKey{0, 0, 255, 0, 0};
    // The effect is drawn only when the loader returns 1.
    if (fixture.module->LoadFrameFile("\\DosDevices\\C:\\frame.bmp", 255, 1, &kKey) == 1) {
        fixture.module->ApplyEffect(fixture.small.data(), 88, 72, vxcam::effects::kEffectFrameFile);
        fixture.module->ApplyEffect(fixture.large.data(), 1280, 960,
                                    vxcam::effects::kEffectFrameFile);
    }
    return 0;
}
