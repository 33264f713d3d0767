#pragma once
// Text as omnikeep writes it for people and for programs: sizes and durations for people, file
// names made safe for a terminal, and JSON strings that hold any bytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace okcli {

// A byte count for people: "812 B", "3.4 KiB", "51.2 MiB", "1.6 GiB".
std::string HumanBytes(int64_t bytes);
// A duration as m:ss, or h:mm:ss from an hour on.
std::string ClockText(double seconds);
// text with every byte that a terminal could take as control (C0, DEL, C1) or that is not
// UTF-8 replaced by '?', at most width columns wide: a longer text loses its beginning to "...".
// Each character beyond ASCII counts as two columns, so that a line of it never wraps.
std::string TerminalSafe(std::string_view text, size_t width);

// True when text is UTF-8 throughout.
bool IsUtf8(std::string_view text);
// text as a JSON string, quotes included: '"', '\\' and control characters escaped, every byte
// that is not part of UTF-8 given as U+FFFD, so that the output is valid UTF-8 whatever a file
// name holds (Base64 gives such a name exactly).
std::string JsonString(std::string_view text);
// The bytes in standard Base64, with padding.
std::string Base64(std::string_view bytes);

// One JSON object, written member by member: JsonObject().Text("name", n).Number("size", 3).Line().
class JsonObject {
public:
    JsonObject& Text(const char* key, std::string_view value);
    JsonObject& Number(const char* key, int64_t value);
    JsonObject& Bool(const char* key, bool value);
    JsonObject& Null(const char* key);
    // The object as one line, without its line end.
    std::string Line() const { return body_ + "}"; }

private:
    void Key(const char* key);
    std::string body_ = "{";
};

}  // namespace okcli
