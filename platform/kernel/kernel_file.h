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

// One open file; closed by its destructor.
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
    // Opens an existing file for reading. STATUS_OBJECT_NAME_NOT_FOUND when it does not
    // exist, STATUS_OBJECT_PATH_NOT_FOUND when its directory does not, STATUS_ACCESS_DENIED
    // when it cannot be read (a directory among them).
    NTSTATUS openForRead(const char* objectName);
    // The file's end-of-file position in bytes.
    NTSTATUS endOfFile(uint64_t* size) const;
    // Writes all of `data` at `offset`.
    NTSTATUS write(uint64_t offset, const void* data, uint32_t length);
    // Reads up to `length` bytes at `offset`; `*read` is how many arrived (fewer at the end
    // of the file). STATUS_END_OF_FILE when `offset` is at or past the end.
    NTSTATUS read(uint64_t offset, void* buffer, uint32_t length, uint32_t* read);
    void close();
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace kernel
