#include "app/shown_text.h"

#include <cstdint>

namespace ok {

namespace {

void PutHex(std::string& out, uint8_t b) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

}  // namespace

std::string EscapeControls(std::string_view text) {
    size_t i = 0;
    auto isControl = [&](size_t at) {
        const auto b = static_cast<uint8_t>(text[at]);
        if (b < 0x20 || b == 0x7F) return true;
        return b == 0xC2 && at + 1 < text.size() && (static_cast<uint8_t>(text[at + 1]) & 0xE0) == 0x80;
    };
    while (i < text.size() && !isControl(i)) ++i;
    if (i == text.size()) return std::string(text);  // the usual case: nothing to escape
    std::string out(text.substr(0, i));
    for (; i < text.size(); ++i) {
        if (!isControl(i)) {
            out += text[i];
            continue;
        }
        const auto b = static_cast<uint8_t>(text[i]);
        switch (b) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0x1B: out += "\\e"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\v': out += "\\v"; break;
            case '\f': out += "\\f"; break;
            case 0: out += "\\0"; break;
            case 0xC2:  // a C1 control in UTF-8: both its bytes
                PutHex(out, b);
                PutHex(out, static_cast<uint8_t>(text[++i]));
                break;
            default: PutHex(out, b); break;
        }
    }
    return out;
}

}  // namespace ok
