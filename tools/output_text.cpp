/*
 * Turns sizes, durations, raw bytes and named values into text for a terminal or a JSON reader.
 * One strict UTF-8 decoder serves the terminal, validation and JSON functions, so they agree on
 * which bytes are malformed and differ only in the answer: a '?', false or an escape. The JSON
 * object grows in one string, each value appended right after its key. The free functions keep no
 * state between calls.
 */
#include "tools/output_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

namespace okcli {

namespace {

// The length of the UTF-8 sequence that begins text at i, 0 when it is none (a stray or
// overlong byte, a surrogate, a code point past U+10FFFF, or a sequence cut short).
size_t Utf8Length(std::string_view text, size_t i, uint32_t& code) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    size_t n;
    if (b < 0x80) {
        code = b;
        return 1;
    }
    // C0 and C1 could only begin overlong forms, and F5 upward only code points past the limit, so
    // none is taken as a lead byte.
    if (b >= 0xC2 && b <= 0xDF) n = 2, code = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, code = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, code = b & 0x07;
    else return 0;
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 AF decodes to 0x2F, which fits in one byte.
    if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

std::string HumanBytes(int64_t bytes) {
    if (bytes < 1024) return std::to_string(std::max<int64_t>(bytes, 0)) + " B";
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    // Stops at PiB, so larger counts just grow in that unit. 5,242,880 bytes start as 5120 KiB and
    // become 5.0 MiB.
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string ClockText(double seconds) {
    // Negative and NaN input both become 0, since std::max keeps its first argument unless the
    // second is greater. The fraction is dropped: 3725.9 gives 1:02:05.
    const auto total = static_cast<int64_t>(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                      static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(total / 60),
                      static_cast<long long>(total % 60));
    return text;
}

std::string TerminalSafe(std::string_view text, size_t width) {
    // Each character as it is shown, with its width.
    struct Shown {
        size_t from, length, columns;
    };
    std::vector<Shown> shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t n = Utf8Length(text, i, code);
        const bool control = n == 0 || code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0);
        // npos marks a character to be shown as '?'. A C1 control takes two bytes but yields one
        // '?', while malformed input yields one per byte.
        shown.push_back({control ? std::string_view::npos : i, control ? 1 : n, code < 0x80 || control ? 1u : 2u});
        i += n == 0 ? 1 : n;
    }
    size_t columns = 0;
    for (const Shown& s : shown) columns += s.columns;
    size_t first = 0;
    if (columns > width) {
        // The end of a path tells most: its beginning goes.
        if (width < 3) return std::string(width, '.');
        size_t keep = 0;
        // Walks back from the end over whole characters, leaving three columns for the dots: at
        // width 10, "abcdefghijkl" becomes "...fghijkl". A two-column character that would overrun
        // is dropped, so the result can be narrower than width.
        first = shown.size();
        while (first > 0 && keep + shown[first - 1].columns <= width - 3) keep += shown[--first].columns;
    }
    std::string out = first > 0 ? "..." : "";
    for (size_t k = first; k < shown.size(); ++k) {
        if (shown[k].from == std::string_view::npos) out += '?';
        else out.append(text.substr(shown[k].from, shown[k].length));
    }
    return out;
}

bool IsUtf8(std::string_view text) {
    uint32_t code = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8Length(text, i, code);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string JsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t n = Utf8Length(text, i, code);
        if (n == 0) {
            // Only one byte is skipped, so a valid character right after a bad byte is still read.
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (code == '"' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code < 0x20 || code == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
            out += escape;
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    out += '"';
    return out;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        // A short last group is filled with zero bits, and its n bytes give n + 1 digits before
        // the padding: the single byte 'M' makes 0x4D0000 and yields "TQ==".
        for (size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

void JsonObject::Key(const char* key) {
    // The body starts as "{", so a longer one already holds a member and needs a comma. A key
    // given twice is written twice.
    if (body_.size() > 1) body_ += ',';
    body_ += JsonString(key);
    body_ += ':';
}

JsonObject& JsonObject::Text(const char* key, std::string_view value) {
    Key(key);
    body_ += JsonString(value);
    return *this;
}

JsonObject& JsonObject::Number(const char* key, int64_t value) {
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Bool(const char* key, bool value) {
    Key(key);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Null(const char* key) {
    Key(key);
    body_ += "null";
    return *this;
}

}  // namespace okcli
