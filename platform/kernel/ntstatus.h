#pragma once

#include <cstdint>

// Status codes of the substitute kernel. Negative values (severity bits 11) are errors,
// 0x8xxxxxxx are warnings, everything else (STATUS_TIMEOUT and STATUS_PENDING included)
// is success-class: a wait that timed out is a success-class result that callers must
// still treat as "the event did not happen".
using NTSTATUS = int32_t;

inline constexpr NTSTATUS ntStatus(uint32_t value) { return static_cast<NTSTATUS>(value); }

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_TIMEOUT = ntStatus(0x00000102);
inline constexpr NTSTATUS STATUS_PENDING = ntStatus(0x00000103);
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = ntStatus(0x80000005);
inline constexpr NTSTATUS STATUS_NO_DATA_DETECTED = ntStatus(0x80000022);
inline constexpr NTSTATUS STATUS_END_OF_FILE = ntStatus(0xC0000011);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = ntStatus(0xC0000001);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = ntStatus(0xC0000002);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = ntStatus(0xC000000D);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = ntStatus(0xC0000010);
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = ntStatus(0xC0000016);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = ntStatus(0xC0000023);
inline constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = ntStatus(0xC0000024);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = ntStatus(0xC0000034);
inline constexpr NTSTATUS STATUS_NOT_FOUND = ntStatus(0xC0000225);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = ntStatus(0xC0000022);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = ntStatus(0xC0000033);
inline constexpr NTSTATUS STATUS_OBJECT_PATH_NOT_FOUND = ntStatus(0xC000003A);
inline constexpr NTSTATUS STATUS_OBJECT_PATH_SYNTAX_BAD = ntStatus(0xC000003B);
inline constexpr NTSTATUS STATUS_SEMAPHORE_LIMIT_EXCEEDED = ntStatus(0xC0000047);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = ntStatus(0xC000009A);
inline constexpr NTSTATUS STATUS_CANCELLED = ntStatus(0xC0000120);
inline constexpr NTSTATUS STATUS_IO_DEVICE_ERROR = ntStatus(0xC0000185);
inline constexpr NTSTATUS STATUS_NO_MATCH = ntStatus(0xC0000272);

// True for success, information and warning codes alike (severity below "error").
inline constexpr bool ntSuccess(NTSTATUS status) { return status >= 0; }

// Short symbolic name for logs and test messages ("STATUS_CANCELLED"), or nullptr when
// the value has no name here.
const char* ntStatusName(NTSTATUS status);
