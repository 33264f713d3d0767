/*
 * Prints results and messages through one shared console, which moves the progress line, when
 * there is one, out of the way of each print.
 */
#include "tools/cli/console.h"

#include <cstdio>

#include "app/shown_text.h"
#include "app/transfer_progress.h"

namespace okcli {

std::string Files(int64_t n) { return ok::GroupedCount(n) + (n == 1 ? " file" : " files"); }

void Console::Apart(const std::function<void()>& print) {
    if (line_) line_->Apart(print);
    else print();
}

void Console::Out(const std::string& line) {
    // The newline stands in the format, outside the text that EscapeControls works on.
    Apart([&] { std::printf("%s\n", ok::EscapeControls(line).c_str()); });
}

void Console::Err(const std::string& text) {
    Apart([&] { std::fprintf(stderr, "omnikeep: %s\n", ok::EscapeControls(text).c_str()); });
}

Console& TheConsole() {
    static Console console;
    return console;
}

void Err(const std::string& text) { TheConsole().Err(text); }
void Out(const std::string& line) { TheConsole().Out(line); }

int UsageError(const std::string& text, const char* help) {
    Err(text);
    // The help holds its own newlines, so it goes out as it is.
    TheConsole().Apart([&] { std::fputs(help, stderr); });
    return kUsage;
}

}  // namespace okcli
