// The restore side shows the Restore steps through views (RestoreStepView), naming no control:
// opening an archive, the destination step and the two locations.
#include <gtest/gtest.h>

#include "tests/restore/restore_fixture.h"

namespace {

class RestoreViews : public oktest::RestoreFixture {};

TEST_F(RestoreViews, EachStepIsAView) {
    BackupTree();
    Open();
    auto views = ui.RestoreViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].listEnabled, true);
    EXPECT_FALSE(views[0].step.has_value());
    EXPECT_EQ(views[1].step, ok::RestoreStep::Select);

    ui.ClearEvents();
    ok::SelectAllRestoreLines(core);
    ok::EnterRestoreDestinationPage(core);
    ok::ChooseDifferentLocation(core, out);
    ok::ChooseOriginalLocation(core);
    views = ui.RestoreViews();
    ASSERT_EQ(views.size(), 4u);
    EXPECT_EQ(views[0].nextEnabled, true);
    EXPECT_EQ(views[1].step, ok::RestoreStep::Destination);
    EXPECT_TRUE(views[2].folderChooserShown);
    EXPECT_EQ(views[2].folderBox, out);
    EXPECT_FALSE(views[3].folderChooserShown);
    EXPECT_EQ(views[3].folderBox, "");

    // A finished run enables the tabs again and goes back to the first step.
    ASSERT_TRUE(Go(Different(true)));
    ui.ClearEvents();
    ok::FinishRestore(core);
    views = ui.RestoreViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].tabsEnabled, true);
    EXPECT_EQ(views[1].step, ok::RestoreStep::Open);
}

}  // namespace
