/*
 * Turns text into lines and back, holding the whole file in memory both ways. Reading gathers the
 * file in blocks before splitting, so a CR LF that falls across two blocks is still one line end.
 */
#include "platform/text_file.h"

#include "platform/errors.h"
#include "platform/file_system.h"

namespace ok {

std::vector<std::string> SplitTextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    bool pending = false;  // characters (or an empty line) seen since the last line end
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            pending = false;
            // Skips the LF of a CR LF pair, so "a\r\n\r\nb" gives "a", "" and "b" without extra
            // empty lines.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line.push_back(c);
            pending = true;
        }
    }
    // Adds a last line that has no line end; "a\n" leaves nothing pending and gives one line, and
    // empty text gives none.
    if (pending) lines.push_back(line);
    return lines;
}

std::vector<std::string> ReadTextLines(const std::string& path) {
    auto f = Fs().OpenRead(path, ShareMode::Shared);
    std::string text;
    char buf[8192];
    for (size_t n; (n = f->Read(buf, sizeof buf)) > 0;) text.append(buf, n);
    f->Close();
    return SplitTextLines(text);
}

void WriteTextLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    auto f = Fs().Create(path);
    f->Write(text.data(), text.size());
    f->Close();
}

}  // namespace ok
