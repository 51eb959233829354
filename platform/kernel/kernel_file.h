#pragma once

#include <cstdint>
#include <string>

#include "kernel/ntstatus.h"

// Files as the kernel names them. "\DosDevices\C:\dir\name" is the file dir/name under the
// directory that stands for drive C: $VXCAM_DOSDEVICES/C, else $XDG_STATE_HOME/vxcam/
// dosdevices/C, else $HOME/.local/state/vxcam/dosdevices/C. A drive's directory is made on
// first use; directories below it are not.
namespace kernel {

inline constexpr const char* kDosDevicesVariable = "VXCAM_DOSDEVICES";

// The host path of a kernel file name. STATUS_OBJECT_PATH_SYNTAX_BAD for a name outside
// "\DosDevices\<letter>:\", STATUS_OBJECT_NAME_INVALID for an empty, "." or ".." part.
NTSTATUS hostPathOf(const char* objectName, std::string* path);

// One file open for writing; closed by its destructor.
class KernelFile {
public:
    KernelFile() = default;
    ~KernelFile() { close(); }
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;

    // Creates the file or replaces what it held (write access, shared for writing).
    // STATUS_OBJECT_PATH_NOT_FOUND when its directory does not exist, STATUS_ACCESS_DENIED
    // (or STATUS_UNSUCCESSFUL) when it cannot be written.
    NTSTATUS createForWrite(const char* objectName);
    // Writes all of `data` at `offset`.
    NTSTATUS write(uint64_t offset, const void* data, uint32_t length);
    void close();
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace kernel
