/*
 * Defines the status type of the component layer and the codes this program returns. Success and
 * failure are told apart only by sign.
 */
#pragma once

#include <cstdint>

// Status codes of the component layer: negative is failure, 0 and small positive values are
// kinds of success.
namespace com {

using HRESULT = int32_t;

// S_FALSE is 1 and so counts as success. Test with succeeded or failed rather than against S_OK,
// unless the exact kind of success matters.
constexpr bool succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool failed(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// Each code is written as unsigned hex and converted to int32_t, so its top bit is set and the
// value is negative.
inline constexpr HRESULT E_NOTIMPL = int32_t(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002);
inline constexpr HRESULT E_POINTER = int32_t(0x80004003);
inline constexpr HRESULT E_ABORT = int32_t(0x80004004);
inline constexpr HRESULT E_FAIL = int32_t(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = int32_t(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = int32_t(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = int32_t(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = int32_t(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = int32_t(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = int32_t(0x800401F0);
inline constexpr HRESULT CO_E_DLLNOTFOUND = int32_t(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = int32_t(0x800401F9);

}  // namespace com
