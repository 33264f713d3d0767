#pragma once
// The runs' events as JSON for --json (one object a line, as restic's --json gives them): what a
// script reads in place of the text lines, with every text escaped.
#include <chrono>
#include <string>

#include "app/run_events.h"

namespace okcli {

// The event as one JSON object without its line end: {"type":"file_started"|"file_done"|
// "file_left_out"|"file_not_restored"|"file_damaged"|"volume_wanted"|"status"|"finished",
// "run":"backup"|"restore", ...}.
std::string RunEventJson(const ok::RunEvent& e);
// The word of a reason code ("exists", "in_use", ...) and of a run's status ("done", ...).
const char* ReasonWord(ok::FileReason reason);
const char* StatusWord(ok::RunStatus status);

// Prints the events on standard output as JSON lines; the counts (status) at most ten times a
// second, and the last counts before the run's end.
class JsonEventPrinter {
public:
    void Print(const ok::RunEvent& e);

private:
    std::chrono::steady_clock::time_point lastStatus_{};
    bool statusHeld_ = false;
    ok::RunEvent held_;
};

}  // namespace okcli
