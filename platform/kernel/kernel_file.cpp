/*
 * Maps kernel file names of the form \DosDevices\X:\... onto host paths under a per-drive
 * directory, and wraps a POSIX descriptor with positioned reads and writes. hostPathOf checks the
 * prefix without regard to case, upper-cases the drive letter and refuses parts that could leave
 * the drive's directory. The open methods translate errno into NTSTATUS codes. fd_ is -1 while
 * closed, and each open method first closes any earlier descriptor.
 */
#include "kernel/kernel_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace kernel {
namespace {

constexpr std::string_view kPrefix = "\\DosDevices\\";

// Tried in order: the override variable, XDG_STATE_HOME, then HOME; a set but empty value is
// skipped, and with none the root is a relative name under the working directory.
std::string devicesRoot() {
    if (const char* root = std::getenv(kDosDevicesVariable); root != nullptr && *root != '\0') {
        return root;
    }
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
        return std::string(state) + "/vxcam/dosdevices";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.local/state/vxcam/dosdevices";
    }
    return "vxcam-dosdevices";
}

// Compares only the prefix's length, ASCII case-insensitively, so "\dosdevices\c:\x" also matches.
bool samePrefix(std::string_view name) {
    if (name.size() < kPrefix.size()) {
        return false;
    }
    for (size_t i = 0; i < kPrefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) !=
            std::tolower(static_cast<unsigned char>(kPrefix[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

NTSTATUS hostPathOf(const char* objectName, std::string* path) {
    if (objectName == nullptr || !samePrefix(objectName)) {
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    }
    std::string_view rest = std::string_view(objectName).substr(kPrefix.size());
    // Needs a letter, a colon and a backslash; "\DosDevices\c:\" passes here, but its remaining
    // name is empty and the loop below rejects it.
    if (rest.size() < 3 || !std::isalpha(static_cast<unsigned char>(rest[0])) || rest[1] != ':' ||
        rest[2] != '\\') {
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    }
    std::string out = devicesRoot() + "/" + char(std::toupper(static_cast<unsigned char>(rest[0])));
    rest.remove_prefix(3);
    // Splits on backslashes: "dir\name" becomes "/dir/name". A doubled or trailing backslash gives
    // an empty part, and a part holding '/' would add host directories, so both are refused.
    while (true) {
        const size_t end = rest.find('\\');
        const std::string_view part = rest.substr(0, end);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string_view::npos) {
            return STATUS_OBJECT_NAME_INVALID;
        }
        out += "/";
        out += part;
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    *path = std::move(out);
    return STATUS_SUCCESS;
}

NTSTATUS KernelFile::createForWrite(const char* objectName) {
    close();
    std::string path;
    if (const NTSTATUS status = hostPathOf(objectName, &path); !ntSuccess(status)) {
        return status;
    }
    // The drive itself always exists.
    std::string drive = path.substr(0, devicesRoot().size() + 2);
    std::error_code error;
    std::filesystem::create_directories(drive, error);
    // Subdirectories are not created, so a missing one ends as ENOENT and
    // STATUS_OBJECT_PATH_NOT_FOUND; O_TRUNC discards earlier contents.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        return errno == ENOENT || errno == ENOTDIR ? STATUS_OBJECT_PATH_NOT_FOUND
               : errno == EACCES || errno == EISDIR ? STATUS_ACCESS_DENIED
                                                    : STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

NTSTATUS KernelFile::openForRead(const char* objectName) {
    close();
    std::string path;
    if (const NTSTATUS status = hostPathOf(objectName, &path); !ntSuccess(status)) {
        return status;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        return errno == ENOENT    ? STATUS_OBJECT_NAME_NOT_FOUND
               : errno == ENOTDIR ? STATUS_OBJECT_PATH_NOT_FOUND
               : errno == EACCES  ? STATUS_ACCESS_DENIED
                                  : STATUS_UNSUCCESSFUL;
    }
    struct stat info {};
    // Opening a directory read-only succeeds on POSIX, so the type check is what turns a directory
    // into STATUS_ACCESS_DENIED.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        close();
        return STATUS_ACCESS_DENIED;
    }
    return STATUS_SUCCESS;
}

NTSTATUS KernelFile::endOfFile(uint64_t* size) const {
    struct stat info {};
    if (fd_ < 0 || size == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    if (::fstat(fd_, &info) != 0) {
        return STATUS_UNSUCCESSFUL;
    }
    *size = uint64_t(info.st_size);
    return STATUS_SUCCESS;
}

NTSTATUS KernelFile::read(uint64_t offset, void* buffer, uint32_t length, uint32_t* read) {
    if (fd_ < 0 || read == nullptr || (buffer == nullptr && length != 0)) {
        return STATUS_INVALID_PARAMETER;
    }
    *read = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (*read < length) {
        // Short reads continue at the advanced offset; EINTR is retried and zero bytes means end
        // of file.
        const ssize_t n = ::pread(fd_, bytes + *read, length - *read, off_t(offset + *read));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return STATUS_UNSUCCESSFUL;
        }
        if (n == 0) {
            break;
        }
        *read += uint32_t(n);
    }
    // A read that stops partway at the end is still success with a smaller count; only an empty
    // result for a non-zero request is end of file.
    return *read == 0 && length != 0 ? STATUS_END_OF_FILE : STATUS_SUCCESS;
}

NTSTATUS KernelFile::write(uint64_t offset, const void* data, uint32_t length) {
    if (fd_ < 0) {
        return STATUS_INVALID_PARAMETER;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd_, bytes + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes written counts as failure, since retrying it would loop without progress.
        if (n <= 0) {
            return STATUS_UNSUCCESSFUL;
        }
        done += uint32_t(n);
    }
    return STATUS_SUCCESS;
}

void KernelFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Resetting to -1 lets close run again harmlessly and makes isOpen false.
        fd_ = -1;
    }
}

}  // namespace kernel
