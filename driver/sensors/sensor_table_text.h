#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "imaging/field_write_list.h"
#include "imaging/register_field.h"

// Compile-time readers for the sensors' register tables, written as short texts so that
// each table reads like the chip's register list.
//
// Field table: groups separated by ';', each "0xRR: bits, bits, ..." or "unused" (an empty
// entry that takes an index). bits = "7..4" or "3", optionally followed by "r" (read-only)
// or "w" (write-only); no mark means read-write. Fields take indices in the order written.
//
// Initial sequence: steps separated by ';':
//   "read 0xAA..0xBB"  refresh registers AA..BB from the chip (sent in runs of 32)
//   "{item, ...}"      one WriteFields run over the items
//   "item"             one WriteField
// item = "0xRR[hi:lo]=V" (the field of those bits), "0xRR bit n=V" (a one-bit field), or
// "0xRR=V" (every writable field of the register takes its bits of V).
//
// A malformed text, an unknown field or a table of the wrong size stops the compile at a
// call of tableTextError.
namespace vxcam::sensor_text {

// Deliberately not constexpr: reaching it during constant evaluation is a compile error.
void tableTextError(const char* what);

class TextReader {
public:
    constexpr explicit TextReader(std::string_view text) : text_(text) {}

    constexpr bool atEnd() {
        skipSpaces();
        return pos_ >= text_.size();
    }

    constexpr bool accept(std::string_view token) {
        skipSpaces();
        if (text_.substr(pos_, token.size()) == token) {
            pos_ += token.size();
            return true;
        }
        return false;
    }

    constexpr void expect(std::string_view token) {
        if (!accept(token)) {
            tableTextError("unexpected character in a register table");
        }
    }

    constexpr uint32_t number() {
        skipSpaces();
        uint32_t base = 10;
        if (text_.substr(pos_, 2) == "0x") {
            base = 16;
            pos_ += 2;
        }
        uint32_t value = 0;
        uint32_t digits = 0;
        while (pos_ < text_.size()) {
            const uint32_t d = digit(text_[pos_], base);
            if (d >= base) {
                break;
            }
            value = value * base + d;
            ++pos_;
            ++digits;
        }
        if (digits == 0) {
            tableTextError("number expected in a register table");
        }
        return value;
    }

private:
    static constexpr uint32_t digit(char c, uint32_t base) {
        if (c >= '0' && c <= '9') return uint32_t(c - '0');
        if (base == 16 && c >= 'A' && c <= 'F') return uint32_t(c - 'A' + 10);
        if (base == 16 && c >= 'a' && c <= 'f') return uint32_t(c - 'a' + 10);
        return 99;
    }

    constexpr void skipSpaces() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n')) {
            ++pos_;
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

template <size_t N>
consteval std::array<RegisterField, N> parseFieldTable(std::string_view text) {
    std::array<RegisterField, N> table{};
    size_t n = 0;
    const auto add = [&](RegisterField f) {
        if (n >= N) {
            tableTextError("more fields than the table holds");
        }
        table[n++] = f;
    };
    TextReader in(text);
    do {
        if (in.accept("unused")) {
            add(RegisterField{});
            continue;
        }
        const uint32_t address = in.number();
        in.expect(":");
        do {
            const uint32_t hi = in.number();
            const uint32_t lo = in.accept("..") ? in.number() : hi;
            if (lo > hi || hi > 15 || address > 0xFF) {
                tableTextError("bad bit range in a field table");
            }
            FieldAccess access = FieldAccess::ReadWrite;
            if (in.accept("r")) {
                access = FieldAccess::ReadOnly;
            } else if (in.accept("w")) {
                access = FieldAccess::WriteOnly;
            }
            add(RegisterField{uint16_t(address), uint8_t(lo), uint8_t(hi - lo + 1), 0, access});
        } while (in.accept(","));
    } while (in.accept(";"));
    if (!in.atEnd() || n != N) {
        tableTextError("field table text does not match the table size");
    }
    return table;
}

// Index of the field that covers bits hi..lo of `address`.
template <size_t N>
consteval uint32_t fieldOf(const std::array<RegisterField, N>& table, uint32_t address,
                           uint32_t hi, uint32_t lo) {
    for (uint32_t i = 0; i < N; ++i) {
        const RegisterField& f = table[i];
        if (f.Used() && f.address == address && f.shift == lo && f.width == hi - lo + 1) {
            return i;
        }
    }
    tableTextError("no field with these bits");
    return 0;
}

// Index of the one-bit field at bit `bit` of `address`.
template <size_t N>
consteval uint32_t bitOf(const std::array<RegisterField, N>& table, uint32_t address,
                         uint32_t bit) {
    return fieldOf(table, address, bit, bit);
}

struct InitItem {
    uint16_t field = 0;
    uint16_t value = 0;
};

struct InitStep {
    enum class Kind : uint8_t { ReadChip, Run, Single };
    Kind kind = Kind::Single;
    uint16_t first = 0;  // ReadChip: first register; otherwise the first item
    uint16_t count = 0;  // ReadChip: registers; otherwise items
};

inline constexpr size_t kMaxInitSteps = 256;
inline constexpr size_t kMaxInitItems = 256;

struct InitSequence {
    std::array<InitStep, kMaxInitSteps> steps{};
    std::array<InitItem, kMaxInitItems> items{};
    uint16_t stepCount = 0;
    uint16_t itemCount = 0;
};

template <size_t N>
consteval void parseInitItem(const std::array<RegisterField, N>& table, TextReader& in,
                             InitSequence& seq) {
    const auto add = [&](uint32_t field, uint32_t value) {
        if (seq.itemCount >= kMaxInitItems || value > 0xFFFF) {
            tableTextError("too many initial values, or a value too large");
        }
        seq.items[seq.itemCount++] = InitItem{uint16_t(field), uint16_t(value)};
    };
    const uint32_t address = in.number();
    if (in.accept("[")) {
        const uint32_t hi = in.number();
        in.expect(":");
        const uint32_t lo = in.number();
        in.expect("]");
        in.expect("=");
        const uint32_t value = in.number();
        if (value > (1u << (hi - lo + 1)) - 1) {
            tableTextError("value wider than its field");
        }
        add(fieldOf(table, address, hi, lo), value);
    } else if (in.accept("bit")) {
        const uint32_t bit = in.number();
        in.expect("=");
        const uint32_t value = in.number();
        if (value > 1) {
            tableTextError("value wider than its field");
        }
        add(bitOf(table, address, bit), value);
    } else {
        in.expect("=");
        const uint32_t value = in.number();
        uint32_t covered = 0;
        for (uint32_t i = 0; i < N; ++i) {
            const RegisterField& f = table[i];
            if (f.Used() && f.address == address && f.Writable()) {
                add(i, (value >> f.shift) & f.Mask());
                covered |= uint32_t(f.Mask()) << f.shift;
            }
        }
        if (covered == 0 || (value & ~covered) != 0) {
            tableTextError("value has bits outside the register's writable fields");
        }
    }
}

template <size_t N>
consteval InitSequence parseInitSequence(const std::array<RegisterField, N>& table,
                                         std::string_view text) {
    InitSequence seq;
    TextReader in(text);
    do {
        if (seq.stepCount >= kMaxInitSteps) {
            tableTextError("too many initial steps");
        }
        InitStep step;
        step.first = seq.itemCount;
        if (in.accept("read")) {
            step.kind = InitStep::Kind::ReadChip;
            const uint32_t first = in.number();
            in.expect("..");
            const uint32_t last = in.number();
            if (last < first) {
                tableTextError("bad read range");
            }
            step.first = uint16_t(first);
            step.count = uint16_t(last - first + 1);
        } else if (in.accept("{")) {
            step.kind = InitStep::Kind::Run;
            do {
                parseInitItem(table, in, seq);
            } while (in.accept(","));
            in.expect("}");
            step.count = uint16_t(seq.itemCount - step.first);
            if (step.count > FieldWriteList::kCapacity) {
                tableTextError("a run holds more values than one field list");
            }
        } else {
            step.kind = InitStep::Kind::Single;
            parseInitItem(table, in, seq);
            step.count = uint16_t(seq.itemCount - step.first);
            if (step.count != 1) {
                tableTextError("a single write must name exactly one field");
            }
        }
        seq.steps[seq.stepCount++] = step;
    } while (in.accept(";"));
    if (!in.atEnd()) {
        tableTextError("unexpected text after the initial sequence");
    }
    return seq;
}

}  // namespace vxcam::sensor_text
