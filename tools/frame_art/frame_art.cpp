// Draws the ten stored photo frames of the overlay effect and writes them as the driver's
// compressed frame data, with optional PNG previews. Run by hand when the artwork changes:
//   vxcam-frame-art driver/effects/frames [preview-dir]
#include <cstdio>
#include <string>

#include "frame_file.h"
#include "frames.h"
#include "png_writer.h"

int main(int argc, char** argv) {
    using namespace vxcam::frame_art;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR [PREVIEW_DIR]\n", argv[0]);
        return 2;
    }
    const std::string outDir = argv[1];
    const std::string previewDir = argc == 3 ? argv[2] : "";
    bool allOk = true;
    for (int index = 0; index < kFrameCount; ++index) {
        const std::vector<Rgb> picture = DrawFrame(index).resolve();
        const std::string name = "frame-" + std::to_string(index);
        const std::string path = outDir + "/" + name + ".zlib";
        const size_t packed = WriteFrameFile(path, StorageBytes(picture));
        if (packed == 0) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
        if (!previewDir.empty() &&
            !WritePng(previewDir + "/" + name + ".png", picture, Canvas::kWidth, Canvas::kHeight)) {
            std::fprintf(stderr, "%s/%s.png: cannot write\n", previewDir.c_str(), name.c_str());
            return 1;
        }
        const FrameCheck check = CheckFrameFile(path, index);
        const double keyShare = 100.0 * double(check.keyPixels) / double(kFrameBytes / 3);
        std::printf("%s: %zu bytes, key %.1f%%, lens %zu pixels%s%s\n", path.c_str(), packed,
                    keyShare, check.lensPixels,
                    check.ok ? "" : ", FAILED: ", check.problem.c_str());
        allOk = allOk && check.ok;
    }
    return allOk ? 0 : 1;
}
