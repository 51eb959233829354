/*
 * Finds where the registry file lives, replaces it through a flushed temporary file that is
 * renamed over it, and reads it back whole. Every failure is reported as text built from errno by
 * describeErrno, so that call has to come straight after the failing system call, before anything
 * else can change errno.
 */
#include "registry/registry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace registry {
namespace {

std::string describeErrno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// A write may store fewer bytes than asked, so the loop continues from where it stopped. EINTR
// retries, and any other error returns false with errno left for the caller's message.
bool writeAll(int fd, const std::string& contents) {
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

std::string defaultRegistryFile() {
    // A variable that is set but empty counts as unset, so the search moves on to the next source.
    if (const char* explicitFile = std::getenv(kRegistryFileVariable); explicitFile && *explicitFile) {
        return explicitFile;
    }
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
        return std::string(state) + "/vxcam/registry.reg";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.local/state/vxcam/registry.reg";
    }
    // The last fallback is a relative path, so it resolves against the process's current
    // directory.
    return "vxcam-registry.reg";
}

bool writeFileAtomically(const std::string& path, const std::string& contents,
                         std::string* error) {
    std::filesystem::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) {
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) {
            *error = "cannot create " + target.parent_path().string() + ": " + ec.message();
            return false;
        }
    }
    // The pid suffix keeps two processes saving the same file from sharing one temporary. The
    // temporary sits beside the target, so the rename stays within one directory.
    std::string temporary = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = describeErrno("cannot create", temporary);
        return false;
    }
    // Short-circuiting skips fsync when the write has already failed.
    bool ok = writeAll(fd, contents) && ::fsync(fd) == 0;
    if (!ok) {
        *error = describeErrno("cannot write", temporary);
    }
    // The descriptor is always closed, but a close failure becomes the error only when nothing
    // failed before it, so the first cause is the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        *error = describeErrno("cannot close", temporary);
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        *error = describeErrno("cannot replace", path);
    }
    // On any failure the temporary is removed and the target file is not touched.
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    std::string directory = target.has_parent_path() ? target.parent_path().string() : ".";
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to open or sync the directory is ignored, because the rename has already replaced
    // the file, so the function still returns true.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool readWholeFile(const std::string& path, std::string* contents, bool* missing,
                   std::string* error) {
    *missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only ENOENT sets missing. Any other open failure, such as a permission error, returns
        // false with missing false.
        if (errno == ENOENT) {
            *missing = true;
        }
        *error = describeErrno("cannot open", path);
        return false;
    }
    // The caller's string is cleared only after open succeeds, so a failed open leaves it as it
    // was.
    contents->clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = describeErrno("cannot read", path);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        contents->append(buffer, size_t(n));
    }
    ::close(fd);
    return true;
}

}  // namespace registry
