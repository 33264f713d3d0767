/*
 * Checks lines of text against the JSON grammar and turns each line that is a single object into a
 * map from member name to text. JsonLines cuts the text at its line ends and hands each line to
 * JsonLine::Parse, which runs a recursive descent over it: Object and Value call each other for
 * nesting, with String and Number at the leaves. They share one cursor that only moves forward,
 * and a false return ends the whole parse, so nothing is ever put back. JsonLines uses gtest's
 * EXPECT macros, so gtest must be included before this header.
 */
#pragma once
// A strict reader of JSON lines (RFC 8259) for the tests of --json: each line must be one object,
// and its top-level members are given back (strings unescaped, other values as written).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oktest {

class JsonLine {
public:
    // The members of the object the line holds; nullopt when the line is anything else.
    static std::optional<std::map<std::string, std::string>> Parse(const std::string& line) {
        JsonLine p(line);
        std::map<std::string, std::string> members;
        p.Space();
        if (!p.Object(&members)) return std::nullopt;
        p.Space();
        // Only blanks may follow the closing brace: a second object, or a '\r' left before the
        // line end, makes the line invalid.
        if (p.at_ != p.s_.size()) return std::nullopt;
        return members;
    }

private:
    explicit JsonLine(const std::string& s) : s_(s) {}

    void Space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
    }
    // Skips blanks, then consumes c only if it is there. On a mismatch just the blanks are gone,
    // so a caller can try one character after another.
    bool Take(char c) {
        Space();
        if (at_ >= s_.size() || s_[at_] != c) return false;
        ++at_;
        return true;
    }
    // With members null the object is checked in full but nothing is kept; nested objects are read
    // that way.
    bool Object(std::map<std::string, std::string>* members) {
        if (!Take('{')) return false;
        if (Take('}')) return true;
        // Each comma must lead to another member: in {"a":1,} the next round finds '}' where
        // String wants a quote, and fails.
        do {
            std::string key, value;
            Space();
            if (!String(&key) || !Take(':')) return false;
            Space();
            // Blanks are skipped before this, so start is the first character of the value itself
            // and not of the gap before it.
            const size_t start = at_;
            if (!Value(&value)) return false;
            // A nested array or object is kept as its raw text, as a number is. The string "12"
            // and the number 12 both give 12, so the map does not tell them apart. When a name
            // comes twice, the later value wins.
            if (members) (*members)[key] = s_[start] == '"' ? value : s_.substr(start, at_ - start);
        } while (Take(','));
        return Take('}');
    }
    bool Value(std::string* text) {
        Space();
        if (at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '"') return String(text);
        if (c == '{') return Object(nullptr);
        if (c == '[') {
            ++at_;
            if (Take(']')) return true;
            do {
                std::string ignored;
                if (!Value(&ignored)) return false;
            } while (Take(','));
            return Take(']');
        }
        // A longer word such as truex matches its first four letters here and fails in the caller,
        // which finds x where a comma or a closing bracket must be.
        for (const char* word : {"true", "false", "null"})
            if (s_.compare(at_, std::string(word).size(), word) == 0) {
                at_ += std::string(word).size();
                return true;
            }
        return Number();
    }
    bool Number() {
        const size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        if (at_ >= s_.size() || !Digit(s_[at_])) return false;
        // A leading zero stands alone: for 012 the cursor stops at the 1, and the caller rejects
        // the line there.
        if (s_[at_] == '0') ++at_;
        else while (at_ < s_.size() && Digit(s_[at_])) ++at_;
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (at_ >= s_.size() || !Digit(s_[at_])) return false;
            while (at_ < s_.size() && Digit(s_[at_])) ++at_;
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (at_ >= s_.size() || !Digit(s_[at_])) return false;
            while (at_ < s_.size() && Digit(s_[at_])) ++at_;
        }
        return at_ > start;
    }
    static bool Digit(char c) { return c >= '0' && c <= '9'; }
    static int Hex(char c) {
        if (Digit(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // Appends cp as one to four UTF-8 bytes. For example 0xE9 takes two: 0xC0 | 3 gives C3 and
    // 0x80 | 0x29 gives A9.
    void Utf8(uint32_t cp, std::string* out) {
        if (cp < 0x80) {
            *out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            *out += static_cast<char>(0xC0 | (cp >> 6));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *out += static_cast<char>(0xE0 | (cp >> 12));
            *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | (cp >> 18));
            *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Reads exactly four hex digits and leaves the cursor behind them; fewer left in the line, or
    // another character among them, is a failure.
    bool Hex4(uint32_t& v) {
        if (at_ + 4 > s_.size()) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = Hex(s_[at_++]);
            if (h < 0) return false;
            v = v * 16 + static_cast<uint32_t>(h);
        }
        return true;
    }
    // A string: no raw control character, only JSON's escapes, valid UTF-8 throughout.
    bool String(std::string* out) {
        if (at_ >= s_.size() || s_[at_] != '"') return false;
        ++at_;
        while (at_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++at_ >= s_.size()) return false;
                const char e = s_[at_++];
                switch (e) {
                    case '"': *out += '"'; break;
                    case '\\': *out += '\\'; break;
                    case '/': *out += '/'; break;
                    case 'b': *out += '\b'; break;
                    case 'f': *out += '\f'; break;
                    case 'n': *out += '\n'; break;
                    case 'r': *out += '\r'; break;
                    case 't': *out += '\t'; break;
                    case 'u': {
                        uint32_t cp = 0;
                        if (!Hex4(cp)) return false;
                        if (cp >= 0xD800 && cp < 0xDC00) {
                            uint32_t low = 0;
                            if (at_ + 2 > s_.size() || s_[at_] != '\\' || s_[at_ + 1] != 'u') return false;
                            at_ += 2;
                            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                            return false;
                        }
                        Utf8(cp, out);
                        break;
                    }
                    default: return false;
                }
                continue;
            }
            // A UTF-8 sequence, whole and shortest.
            const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            // n is 0 for a byte that cannot start a sequence, such as a stray continuation byte
            // 0x80. The length check keeps the loop below inside the line.
            if (n == 0 || at_ + static_cast<size_t>(n) > s_.size()) return false;
            // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
            // three, 0x07 for four.
            uint32_t cp = n == 1 ? c : c & (0x7F >> n);
            for (int i = 1; i < n; ++i) {
                const unsigned char k = static_cast<unsigned char>(s_[at_ + static_cast<size_t>(i)]);
                if ((k & 0xC0) != 0x80) return false;
                cp = (cp << 6) | (k & 0x3F);
            }
            static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
            // least[n] is the smallest code point that needs n bytes, so an overlong form fails:
            // C0 80 decodes to 0, below 0x80.
            if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            out->append(s_, at_, static_cast<size_t>(n));
            at_ += static_cast<size_t>(n);
        }
        return false;
    }

    // A reference, not a copy: the line must outlive the parser, which holds because the instance
    // lives only inside Parse.
    const std::string& s_;
    size_t at_ = 0;
};

// Every line of text (each ending in '\n'), parsed; a line that is no JSON object fails the test.
inline std::vector<std::map<std::string, std::string>> JsonLines(const std::string& text) {
    std::vector<std::map<std::string, std::string>> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const auto parsed = JsonLine::Parse(line);
        EXPECT_TRUE(parsed) << "not a JSON object: " << line;
        EXPECT_NE(end, std::string::npos) << "the last line has no line end: " << line;
        // After a bad line the loop goes on, so one run reports them all; the result then has
        // fewer entries than the text has lines.
        if (parsed) out.push_back(*parsed);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

}  // namespace oktest
