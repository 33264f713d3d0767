// ListModelAdapter and PathListView: the view shows the model and the selection and current line
// stay in step both ways; long lists stay cheap and scroll to their widest line.
#include <QItemSelectionModel>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "app/list_model.h"
#include "tests/ui/qt_test_environment.h"
#include "ui/list_model_adapter.h"

namespace {

// Checks that a list model, its adapter and the view change together, whichever side the change
// starts on. The fixture builds the model and the view before the adapter, which takes both, and
// SetUp then attaches the adapter to the view before any test runs. Tests change the model and
// read the view through its selection model, or act on the view and read the model back. Tests
// outside the fixture cover the callback the adapter hangs on the model and the measuring of the
// widest line.
class ListAdapterTest : public ::testing::Test {
protected:
    ok::ListModel model{true};
    ok::PathListView view;
    ok::ListModelAdapter* adapter = new ok::ListModelAdapter(model, &view);

    void SetUp() override {
        view.SetAdapter(adapter);
        view.resize(200, 150);
    }
    QItemSelectionModel* sel() { return view.selectionModel(); }
    QModelIndex row(int r) { return adapter->index(r); }
    // selectedIndexes() promises no order, so the rows are sorted before a test compares them with
    // an ascending list.
    std::vector<int> ViewSelectedRows() {
        std::vector<int> rows;
        for (const QModelIndex& i : sel()->selectedIndexes()) rows.push_back(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

TEST_F(ListAdapterTest, ModelChangesShowInTheView) {
    model.SetLines({"/b/*.*", "/A/*.*", "/c/x.doc"});
    ASSERT_EQ(adapter->rowCount(), 3);
    EXPECT_EQ(adapter->data(row(0)).toString(), "/A/*.*");  // sorted without regard to case
    model.SetSelected(0, true);
    model.SetSelected(2, true);
    model.SetCurrent(2);
    EXPECT_EQ(ViewSelectedRows(), (std::vector<int>{0, 2}));
    EXPECT_EQ(sel()->currentIndex().row(), 2);
    // A line added before the selected ones: the marks move with their lines.
    model.Add("/0/*.*");
    ASSERT_EQ(adapter->rowCount(), 4);
    EXPECT_EQ(ViewSelectedRows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(sel()->currentIndex().row(), 3);
    model.RemoveWhere([&](size_t i) { return model.IsSelected(i); });
    EXPECT_EQ(adapter->rowCount(), 2);
    EXPECT_TRUE(ViewSelectedRows().empty());
    model.Clear();
    EXPECT_EQ(adapter->rowCount(), 0);
    EXPECT_FALSE(sel()->currentIndex().isValid());
    // Row 5 does not exist in the emptied list, and the answer must be an invalid QVariant.
    EXPECT_FALSE(adapter->data(adapter->index(5)).isValid());
}

TEST_F(ListAdapterTest, UserSelectionReachesTheModel) {
    model.SetLines({"a", "b", "c", "d"});
    sel()->select(QItemSelection(row(1), row(2)), QItemSelectionModel::Select);
    EXPECT_EQ(model.SelectedIndices(), (std::vector<size_t>{1, 2}));
    sel()->select(row(1), QItemSelectionModel::Deselect);
    EXPECT_EQ(model.SelectedIndices(), (std::vector<size_t>{2}));
    // NoUpdate moves the current index without touching the selection, so this checks the current
    // line alone.
    sel()->setCurrentIndex(row(3), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(model.Current(), 3u);

    // A click on a shown view selects the line and makes it current.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(row(0)).center());
    EXPECT_EQ(model.SelectedIndices(), (std::vector<size_t>{0}));
    EXPECT_EQ(model.Current(), 0u);
    // The plain click replaced the earlier selection of row 2 with row 0; Ctrl keeps row 0 and
    // adds row 3.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, view.visualRect(row(3)).center());
    EXPECT_EQ(model.SelectedIndices(), (std::vector<size_t>{0, 3}));
    EXPECT_EQ(model.Current(), 3u);
    // And the model's own change afterwards shows again.
    model.UnselectAll();
    EXPECT_TRUE(ViewSelectedRows().empty());
}

TEST_F(ListAdapterTest, ExtentFollowsTheWidestLine) {
    const std::string wide = "/home/ann/" + std::string(300, 'w') + ".txt";
    model.SetLines({"/a", wide, "/b"});
    // The extent is the text width of the widest line in the view's own font, plus 20 pixels.
    const int expected = view.fontMetrics().horizontalAdvance(QString::fromStdString(wide)) + 20;
    EXPECT_EQ(view.Extent(), expected);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_GE(view.horizontalScrollBar()->maximum(), expected - view.viewport()->width() - 10);
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
    model.SetLines({"/a"});
    // The extent has to shrink again with the new lines, so an old maximum must not be kept.
    EXPECT_LT(view.Extent(), expected);
}

TEST_F(ListAdapterTest, AHundredThousandLines) {
    std::vector<std::string> lines;
    lines.reserve(100000);
    for (int i = 0; i < 100000; ++i) lines.push_back("/home/ann/files/" + std::to_string(i) + ".dat");
    // The other lines have at most 25 characters; the long one stands deep inside the list, so
    // measuring only the first or last lines would miss it.
    lines[77777] = "/home/ann/files/the-longest-line-of-them-all-by-far-and-away.dat";
    model.SetLines(lines);
    EXPECT_EQ(adapter->rowCount(), 100000);
    EXPECT_TRUE(view.uniformItemSizes());
    EXPECT_EQ(view.Extent(),
              view.fontMetrics().horizontalAdvance("/home/ann/files/the-longest-line-of-them-all-by-far-and-away.dat") + 20);
    model.SelectAll();
    EXPECT_EQ(sel()->selectedIndexes().size(), 100000);
    model.SetSelected(50000, false);
    EXPECT_EQ(sel()->selectedIndexes().size(), 99999);
    EXPECT_FALSE(sel()->isSelected(row(50000)));
}

TEST(ListAdapterLifetime, ReleasesTheModelsNotice) {
    ok::ListModel model;
    {
        // The inner scope ends the adapter before the model. Its destructor has to empty
        // OnChanged, or the Add below would call into a destroyed object.
        ok::ListModelAdapter adapter(model);
        EXPECT_TRUE(static_cast<bool>(model.OnChanged));
    }
    EXPECT_FALSE(static_cast<bool>(model.OnChanged));
    model.Add("x");  // no view any more: nothing to notify
}

TEST(WidestLineWidth, MeasuresTheLongestLinesOfALongList) {
    QFont font;
    QFontMetrics metrics(font);
    std::vector<std::string> lines(5000, "short");
    lines[4321] = std::string(80, 'W');
    EXPECT_EQ(ok::WidestLineWidth(lines, metrics), metrics.horizontalAdvance(QString(80, 'W')));
    // No lines give a width of 0, without any padding.
    EXPECT_EQ(ok::WidestLineWidth({}, metrics), 0);
}

}  // namespace
