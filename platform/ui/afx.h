#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The few application-framework pieces a capture application and the capture helper share:
// strings and string arrays that cross between them at the helper's interface (one type on
// both sides, since both use this header), the application's name, and its message box.
namespace ui {

class CString {
public:
    CString() = default;
    CString(const char* text) : text_(text != nullptr ? text : "") {}  // NOLINT: as a char*
    CString& operator=(const char* text) {
        text_ = text != nullptr ? text : "";
        return *this;
    }
    const char* c_str() const { return text_.c_str(); }
    size_t GetLength() const { return text_.size(); }
    bool IsEmpty() const { return text_.empty(); }
    bool operator==(const char* other) const { return text_ == (other != nullptr ? other : ""); }

private:
    std::string text_;
};

class CStringArray {
public:
    size_t Add(const CString& text) {
        items_.push_back(text);
        return items_.size() - 1;
    }
    size_t GetSize() const { return items_.size(); }
    const CString& GetAt(size_t i) const { return items_.at(i); }
    void RemoveAll() { items_.clear(); }

private:
    std::vector<CString> items_;
};

// The application's name, the caption of its message boxes ("" until set).
void AfxSetAppName(const char* name);
std::string AfxGetAppName();
// A box with the application's caption and an OK button.
int32_t AfxMessageBox(const char* text);

}  // namespace ui
