/*
 * Writes the byte stream reaching the input pin into a file, at the byte offsets the sender gives.
 * Pushed samples (offset in `start`) and direct ByteSink writes both go through the pin to
 * writeAt, which writes under the filter's mutex and records the highest end written as the size.
 * SetFileName is only accepted while stopped, and pausing from stopped fails unless a name was
 * set; the pause opens and truncates that file, and stopping closes it. The first write or close
 * failure of a run is kept in error_, and Stop returns it.
 */
#include "media/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "com/com_runtime.h"
#include "com/text.h"
#include "media/filter_classes.h"

namespace media {
namespace {

using com::E_POINTER;
using com::S_OK;

// Maps an errno from open, close or pwrite to an HRESULT; anything outside the listed groups
// becomes E_FAIL, and EDQUOT, for example, becomes STG_E_MEDIUMFULL.
HRESULT fromErrno(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return STG_E_MEDIUMFULL;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return com::E_ACCESSDENIED;
        case ENOENT:
        case ENOTDIR:
            return HRESULT_PATH_NOT_FOUND;
        default:
            return com::E_FAIL;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The input pin

FileWriter::InputPin::InputPin(FileWriter& writer)
    : BasePin(writer, PINDIR_INPUT, u"in"), writer_(writer) {}

// Only the major type is checked; the subtype and format are not.
HRESULT FileWriter::InputPin::checkMediaType(const AM_MEDIA_TYPE& type) {
    return type.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The sample's start is used as the file offset, so samples may arrive out of order or overwrite
// bytes already written.
HRESULT FileWriter::InputPin::receive(const Sample& sample) {
    return writer_.writeAt(sample.start, sample.data, sample.length);
}

HRESULT FileWriter::InputPin::write(int64_t offset, const uint8_t* data, size_t length) {
    return writer_.writeAt(offset, data, length);
}

// The highest end written since the file was opened, not the size the file system reports.
int64_t FileWriter::InputPin::size() const { return writer_.fileSize(); }

// ---------------------------------------------------------------------------------------
// The filter

FileWriter::FileWriter() : BaseFilter(CLSID_FileWriter), input_(*this) {}

// Covers a writer destroyed while paused or running, when onStop never closed the file.
FileWriter::~FileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

HRESULT FileWriter::create(com::IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) {
        return com::CLASS_E_NOAGGREGATION;
    }
    return com::makeComObject<FileWriter>()->QueryInterface(iid, object);
}

HRESULT FileWriter::QueryInterface(REFIID iid, void** object) {
    return BaseFilter::QueryInterface(iid, object);
}
uint32_t FileWriter::AddRef() { return BaseFilter::AddRef(); }
uint32_t FileWriter::Release() { return BaseFilter::Release(); }

HRESULT FileWriter::queryOther(REFIID iid, void** object) {
    if (iid == IFileSinkFilter::kIid) {
        *object = static_cast<IFileSinkFilter*>(this);
        AddRef();
        return S_OK;
    }
    return BaseFilter::queryOther(iid, object);
}

HRESULT FileWriter::SetFileName(const char16_t* name, const AM_MEDIA_TYPE* type) {
    if (name == nullptr) {
        return E_POINTER;
    }
    // Checked before the lock is taken; the name can only change while no file is open.
    if (state() != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    std::lock_guard lock(mutex_);
    name_ = name;
    path_ = com::fromWide(name_, "UTF-8");
    // Without a type, an empty media type is stored, and GetCurFile copies that back.
    nameType_ = type != nullptr ? MediaType(*type) : MediaType();
    return S_OK;
}

HRESULT FileWriter::GetCurFile(char16_t** name, AM_MEDIA_TYPE* type) {
    if (name == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(mutex_);
    // The type is copied even when no name is set, so the caller receives it along with E_FAIL.
    if (type != nullptr) {
        const HRESULT copied = copyMediaType(type, &nameType_.get());
        if (com::failed(copied)) {
            return copied;
        }
    }
    if (name_.empty()) {
        *name = nullptr;
        return com::E_FAIL;
    }
    // The terminator is included: a 5-character name needs (5 + 1) * 2 = 12 bytes of task memory.
    const size_t bytes = (name_.size() + 1) * sizeof(char16_t);
    *name = static_cast<char16_t*>(com::CoTaskMemAlloc(bytes));
    if (*name == nullptr) {
        return com::E_OUTOFMEMORY;
    }
    std::memcpy(*name, name_.c_str(), bytes);
    return S_OK;
}

HRESULT FileWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::string FileWriter::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

// Caller holds mutex_. Later failures are still returned but do not replace the first one.
HRESULT FileWriter::fail(HRESULT hr) {
    if (com::succeeded(error_)) {
        error_ = hr;
    }
    return hr;
}

HRESULT FileWriter::onPause() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        return S_OK;  // from running: the file stays open
    }
    if (path_.empty()) {
        return com::E_FAIL;
    }
    // O_TRUNC discards whatever an earlier run wrote; the 0666 mode is reduced by the process
    // umask.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return fromErrno(errno);
    }
    fd_ = fd;
    size_ = 0;
    // Cleared so that a new run does not report the failure of the previous one.
    error_ = S_OK;
    return S_OK;
}

HRESULT FileWriter::onStop() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        // A failing close is recorded so that Stop reports it; fd_ is cleared either way.
        if (::close(fd_) != 0) {
            fail(fromErrno(errno));
        }
        fd_ = -1;
    }
    return S_OK;
}

HRESULT FileWriter::Stop() {
    // Read before stopping, so that Stop on a filter that was already stopped does not return an
    // earlier run's error.
    const bool wasStopped = state() == State_Stopped;
    const HRESULT hr = BaseFilter::Stop();
    if (com::failed(hr) || wasStopped) {
        return hr;
    }
    return error();
}

HRESULT FileWriter::writeAt(int64_t offset, const uint8_t* data, size_t length) {
    if (offset < 0 || (data == nullptr && length > 0)) {
        return com::E_INVALIDARG;
    }
    std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        return VFW_E_WRONG_STATE;
    }
    size_t left = length;
    int64_t at = offset;
    while (left > 0) {
        // pwrite may write fewer bytes than asked, so data, left and at all advance by n; 10000
        // bytes at 4096 written as 8192 then 1808 end at 14096.
        const ssize_t n = ::pwrite(fd_, data, left, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero return while bytes remain is treated as a full medium, so the loop cannot spin
        // forever.
        if (n <= 0) {
            return fail(n < 0 ? fromErrno(errno) : STG_E_MEDIUMFULL);
        }
        data += n;
        left -= size_t(n);
        at += n;
    }
    // A rewrite below the end leaves the size unchanged: after bytes 0..1000, rewriting bytes 0..8
    // keeps 1000.
    size_ = std::max(size_, at);
    return S_OK;
}

int64_t FileWriter::fileSize() const {
    std::lock_guard lock(mutex_);
    return size_;
}

}  // namespace media
