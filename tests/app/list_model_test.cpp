// The list model behind every list box: sorted without regard to case, duplicates kept, a
// multiple selection that follows its lines.
#include "app/list_model.h"

#include <gtest/gtest.h>

using ok::ListModel;

// Lines that differ only in case keep the order they were added in: c:\a stays between the two
// C:\A lines, where a case-sensitive tie-break would put those two side by side.
TEST(ListModel, SortedIgnoresCaseAndKeepsDuplicates) {
    ListModel m(true);
    m.Add("c:\\b\\*.*");
    m.Add("C:\\A\\*.*");
    m.Add("c:\\a\\*.*");
    m.Add("C:\\A\\*.*");
    EXPECT_EQ(m.Lines(), (std::vector<std::string>{"C:\\A\\*.*", "c:\\a\\*.*", "C:\\A\\*.*", "c:\\b\\*.*"}));
}

TEST(ListModel, AddLinesMergesAndKeepsSelectionWithItsLine) {
    ListModel m(true);
    m.SetLines({"b", "d"});
    m.SetSelected(1, true);  // "d"
    m.SetCurrent(1);
    // Merging a and c in front moves d from index 1 to 3, and both the selection and the current
    // line must move with it.
    m.AddLines({"e", "a", "c"});
    EXPECT_EQ(m.Lines(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(m.SelectedIndices(), (std::vector<size_t>{3}));
    EXPECT_EQ(m.Current(), 3u);
}

TEST(ListModel, RemoveWhereKeepsOrderAndSelection) {
    ListModel m(false);
    m.SetLines({"z", "y", "x", "w"});
    m.SetSelected(2, true);
    // The predicate gets the old indices, so y (1) and w (3) go. If it saw indices shifted by
    // earlier removals, x would be asked about as 1 and lost.
    m.RemoveWhere([](size_t i) { return i % 2 == 1; });
    EXPECT_EQ(m.Lines(), (std::vector<std::string>{"z", "x"}));
    EXPECT_TRUE(m.IsSelected(1));
    EXPECT_FALSE(m.IsSelected(0));
}

TEST(ListModel, NotifiesOncePerBatch) {
    ListModel m(false);
    int notices = 0;
    m.OnChanged = [&] { ++notices; };
    m.BeginUpdate();
    for (int i = 0; i < 10; ++i) m.Add(std::to_string(i));
    m.EndUpdate();
    EXPECT_EQ(notices, 1);
    m.SetSelected(3, true);
    m.SetSelected(3, true);  // no change, no notice
    EXPECT_EQ(notices, 2);
}

TEST(ListModel, DeleteMovesTheCurrentLine) {
    ListModel m(false);
    m.SetLines({"a", "b", "c"});
    m.SetCurrent(2);
    // Removing a line above the current one shifts it from 2 to 1; removing the current last line
    // falls back to 0.
    m.Delete(0);
    EXPECT_EQ(m.Current(), 1u);
    m.Delete(1);
    EXPECT_EQ(m.Current(), 0u);
    m.Delete(0);
    EXPECT_EQ(m.Current(), ListModel::npos);
}
