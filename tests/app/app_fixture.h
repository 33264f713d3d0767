#pragma once
// A core with a scripted user interface and a ProgramDir of its own, for the tests of the
// application layer without windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "platform/text_file.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/test_support.h"

namespace oktest {

class AppFixture : public ::testing::Test {
protected:
    AppFixture() : core(ui) {
        programDir = tmp / "prog/";
        std::filesystem::create_directories(programDir);
        core.state.ProgramDir = programDir;
    }

    // The bytes of a file, as text.
    static std::string FileText(const std::string& path) {
        const auto bytes = ReadAll(path);
        return std::string(bytes.begin(), bytes.end());
    }
    // Lines joined with CR LF, each one ended.
    static std::string CrLf(const std::vector<std::string>& lines) {
        std::string s;
        for (const auto& l : lines) s += l + "\r\n";
        return s;
    }
    // Index of the first recorded event of kind with text, or -1.
    int EventIndex(const std::string& kind, const std::string& text) const {
        const auto events = ui.Events();
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].kind == kind && events[i].text == text) return static_cast<int>(i);
        return -1;
    }
    // Whether a view of the Selection page turned a button (&ok::SelectionPageView::nextEnabled,
    // findEnabled, saveEnabled, removeEnabled) on (enabled true) or off.
    bool SelectionSets(std::optional<bool> ok::SelectionPageView::*button, bool enabled) const {
        return Contains(Given(ui.SelectionViews(), button), enabled);
    }
    // The Selection page's buttons that need a set: Next, Find, Save and Remove.
    static constexpr std::optional<bool> ok::SelectionPageView::*kSetButtons[] = {
        &ok::SelectionPageView::nextEnabled, &ok::SelectionPageView::findEnabled,
        &ok::SelectionPageView::saveEnabled, &ok::SelectionPageView::removeEnabled};
    // Those a drop on the set turns on: Next, Find and Save.
    static constexpr std::optional<bool> ok::SelectionPageView::*kDropButtons[] = {
        &ok::SelectionPageView::nextEnabled, &ok::SelectionPageView::findEnabled, &ok::SelectionPageView::saveEnabled};
    // Every file name in a folder (no subfolders), sorted.
    static std::vector<std::string> Names(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir tmp;
    ScriptedUi ui;
    ok::AppCore core;
    std::string programDir;
};

}  // namespace oktest
