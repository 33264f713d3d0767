#pragma once
// The command line's adapter over the runs' events: a console user interface that prints them.
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "app/app_core.h"
#include "app/destination.h"
#include "app/run_events.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/std_streams.h"
#include "tools/cli/console.h"
#include "tools/cli/password.h"
#include "tools/run_event_json.h"

namespace okcli {

// Messages go to standard error, each on one line; every question takes its safe answer
// (Cancel), so that a run without anyone to answer ends instead of waiting. The runs' events are
// printed: each file left out, not restored or damaged on standard error, each file begun on
// standard output with verbose, the counts on the progress line. A volume wanted (a segment that
// is not there, or not the one expected) is not echoed: the error that its Cancel brings is told
// as what it means, an incomplete archive, with the segment that is missing or short. The end of
// a run is kept for the exit status.
class CommandLineUserInterface final : public ok::ConsoleUserInterface {
public:
    CommandLineUserInterface() : ok::ConsoleUserInterface("omnikeep") {}
    ok::AppCore* core = nullptr;
    bool verbose = false;
    // Every event as a JSON line on standard output (--json), where the text lines would go.
    bool json = false;
    // The run's Abort, set when an interrupt came (also one that came before the run cleared it).
    std::atomic<bool>* abortOnInterrupt = nullptr;
    // The Finished event of the last run, once it came.
    std::optional<ok::RunEvent> finished;

    void RunOnWindowThread(const std::function<void()>& f) override {
        if (abortOnInterrupt && ok::InterruptSignal() != 0) abortOnInterrupt->store(true);
        f();
    }

    void ShowMessage(const std::string& text, ok::MessageKind kind) override {
        Err(kind == ok::MessageKind::Error ? Explain(ok::OneLine(text)) : ok::OneLine(text));
    }
    bool AskOkCancel(const std::string& text, ok::MessageKind kind) override {
        // The volume message that a VolumeWanted event announced is answered Cancel unseen.
        if (volumeAsked_) {
            volumeAsked_ = false;
            return false;
        }
        bool answer = false;
        TheConsole().Apart([&] { answer = ok::ConsoleUserInterface::AskOkCancel(text, kind); });
        return answer;
    }
    ok::Answer AskYesNoCancel(const std::string& text) override {
        ok::Answer answer = ok::Answer::Cancel;
        TheConsole().Apart([&] { answer = ok::ConsoleUserInterface::AskYesNoCancel(text); });
        return answer;
    }
    bool AskText(const std::string& caption, const std::string& prompt, std::string& text) override {
        bool answer = false;
        TheConsole().Apart([&] { answer = ok::ConsoleUserInterface::AskText(caption, prompt, text); });
        return answer;
    }
    void LogLineAppended(const std::string&) override {}

    void OnRunEvent(const ok::RunEvent& e) override {
        if (json) jsonEvents_.Print(e);
        switch (e.kind) {
            case ok::RunEventKind::FileStarted:
                if (verbose && !json) {
                    // The full path, where the log may give a backup's name below its folder.
                    ok::RunEvent shown = e;
                    shown.name = e.path;
                    Out(ok::RunEventLogLine(shown));
                }
                break;
            case ok::RunEventKind::FileLeftOut:
            case ok::RunEventKind::FileNotRestored:
            case ok::RunEventKind::FileDamaged: Err(ok::RunEventLogLine(e)); break;
            case ok::RunEventKind::VolumeWanted:
                if (core) NoteVolume(e);
                break;
            case ok::RunEventKind::Progress: ShowCounts(e); break;
            case ok::RunEventKind::Finished:
                finished = e;
                if (e.status == ok::RunStatus::Failed) Err("Error: " + Explain(ok::OneLine(e.text)));
                break;
            case ok::RunEventKind::FileDone: break;
        }
    }

    // The text of an error, told as an incomplete archive when a volume was wanted and declined
    // (the error is what the Cancel brought).
    std::string Explain(const std::string& text) const {
        if (!volumeProblem_.empty()) return volumeProblem_;
        // A keyed archive read without its password, or with a wrong one: how to give it.
        if (text.find("valid key required") != std::string::npos) return text + ": " + HowToGiveThePassword();
        return text;
    }

private:
    void ShowCounts(const ok::RunEvent& e) {
        ProgressLine* line = TheConsole().Line();
        if (!line || e.filesTotal <= 0) return;
        ProgressCounts counts;
        counts.filesDone = e.filesDone;
        counts.filesTotal = e.filesTotal;
        counts.bytesDone = e.bytesDone;
        counts.bytesTotal = e.bytesTotal;
        counts.current = e.path;
        line->Update(counts);
    }

    // Takes note of the segment a volume message is about to ask for.
    void NoteVolume(const ok::RunEvent& e) {
        volumeAsked_ = true;
        const std::string& dir = e.segmentFolder;
        const std::string& name = e.segmentName;
        const uint16_t n = e.segmentNumber;
        if (e.volume == ok::VolumeProblem::Wrong) {
            volumeProblem_ = "the archive is incomplete: " + dir + name + " is not segment " + std::to_string(n) +
                             " of this archive";
            return;
        }
        volumeProblem_ = "the archive is incomplete: segment " + name + " is missing from " + dir;
        if (n > 1 && core) {
            // The segment before it may be the one that is short.
            const ok::TSegArchiver& b = core->SegBuilder;
            const std::string before = b.SegmentFileName(static_cast<uint16_t>(n - 1));
            std::string path = dir + before;
            if (!ok::Fs().FileExists(path)) path = ok::FindFileNoCase(dir, before);
            const int64_t size = path.empty() ? -1 : ok::Fs().FileSize(path);
            if (size >= 0 && size < b.SegSize())
                volumeProblem_ = "the archive is incomplete: " + ok::ExtractFileName(path) + " is cut short (" +
                                 std::to_string(size) + " bytes, segments of " + std::to_string(b.SegSize()) +
                                 ") or segment " + name + " is missing from " + dir;
        }
    }

    bool volumeAsked_ = false;
    std::string volumeProblem_;
    JsonEventPrinter jsonEvents_;
};

}  // namespace okcli
