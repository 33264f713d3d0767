// The Restore tab's history list: opening an archive of a set with changed-files backups beside
// it lists every backup, and the set is restored as of the one chosen into a folder, the tree of
// that moment (a file deleted before it stays away).
#include <QHeaderView>
#include <QSignalSpy>
#include <QTreeWidget>
#include <cstdlib>

#include "app/backup_run.h"
#include "tests/ui/window_fixture.h"
#include "ui/history_list.h"

namespace {

using oktest::Names;
using oktest::ReadAll;

QString Q(const std::string& s) { return QString::fromStdString(s); }

class HistoryListTest : public oktest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.tabbednotebook1->setCurrentWidget(window.TabSheet2);
    }

    // A changed-files run of the set as a backup makes it: the set's listing (every file it has)
    // and the files that changed.
    void BuildChanged(const std::vector<std::string>& listing, const std::vector<std::string>& changed) {
        ok::AppState& s = core.state;
        s.SetName = "HOME";
        s.DestPath = dest;
        core.options.method = ok::coLZH5;
        core.options.changedOnly = true;
        s.ExpandedList = listing;
        s.RunList = changed;
        core.OpenTransfer(ok::TransferView{});
        ok::RunArchiveBuild(core);
        core.CloseTransfer();
        s.RunList.clear();
        s.ExpandedList.clear();
        core.options.changedOnly = false;
        ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    }

    // Chooses the row, answers the folder dialog with folder and restores as of it.
    QString RestoreRowInto(int row, const std::string& folder) {
        ok::HistoryList& h = *window.historyList;
        h.list->setCurrentItem(h.list->topLevelItem(row));
        EXPECT_TRUE(h.restoreAsOf->isEnabled());
        QSignalSpy ended(&h, &ok::HistoryList::restoreEnded);
        chooserAnswers.push_back(folder);
        h.restoreAsOf->click();
        EXPECT_TRUE(ended.wait(30000));
        core.JoinWorker();
        return ended.isEmpty() ? QString() : ended.front().front().toString();
    }

    std::string Text(const std::string& path) {
        const auto bytes = ReadAll(path);
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(HistoryListTest, ListsTheSetsBackupsAndRestoresTheSetAsOfTheOneChosen) {
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"a.txt", "a, first"}, {"b.txt", "b, first"},
                                     {"c.txt", "c, first"}})
        oktest::WriteAll(src + name, text);
    BuildArchive("HOME", dest, {src + "a.txt", src + "b.txt", src + "c.txt"});
    oktest::WriteAll(src + "b.txt", std::string("b, second"));
    QFile::remove(Q(src + "c.txt"));
    BuildChanged({src + "a.txt", src + "b.txt"}, {src + "b.txt"});

    // An archive alone (no other backup of its set beside it) shows no history.
    ASSERT_TRUE(QDir().mkpath(Q(tmp / "solo")));
    BuildArchive("SOLO", tmp / "solo/", {src + "a.txt"});
    ok::HistoryList& h = *window.historyList;
    QSignalSpy read(&h, &ok::HistoryList::historyRead);
    chooserAnswers.push_back(tmp / "solo/solo.001");
    window.open2->click();
    ASSERT_EQ(window.CurrentRestorePage(), "TabSheet7");
    ASSERT_TRUE(read.wait(30000));
    EXPECT_FALSE(window.historyList->isVisibleTo(window.TabSheet7));

    chooserAnswers.push_back(dest + "home.001");
    window.open2->click();
    ASSERT_EQ(window.CurrentRestorePage(), "TabSheet7");
    ASSERT_TRUE(read.wait(30000));
    ASSERT_TRUE(h.isVisibleTo(window.TabSheet7));
    ASSERT_EQ(h.list->topLevelItemCount(), 2);
    EXPECT_EQ(h.list->topLevelItem(0)->text(2), "full");
    EXPECT_EQ(h.list->topLevelItem(0)->text(3), "3");
    EXPECT_EQ(h.list->topLevelItem(1)->text(2), "changed");
    EXPECT_EQ(h.list->topLevelItem(1)->text(3), "1");
    EXPECT_EQ(h.list->topLevelItem(1)->text(5), "complete");
    // The opened archive's own row is chosen; the restore steps are as they were.
    EXPECT_EQ(h.list->currentItem(), h.list->topLevelItem(0));
    EXPECT_EQ(window.GroupBox3->title(), "Select files to restore");
    EXPECT_EQ(core.pickedbox.Count(), 3u);

    if (const char* shots = std::getenv("OMNIKEEP_SCREENSHOT_DIR")) {
        h.list->setCurrentItem(h.list->topLevelItem(1));
        window.grab().save(Q(std::string(shots) + "/restore-history-list.png"));
    }

    const std::string asOf2 = tmp / "as of 2";
    const QString told = RestoreRowInto(1, asOf2);
    EXPECT_TRUE(told.startsWith("2 files restored as of #2")) << told.toStdString();
    EXPECT_EQ(Names(asOf2), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Text(asOf2 + "/b.txt"), "b, second");
    EXPECT_EQ(Text(asOf2 + "/a.txt"), "a, first");
    EXPECT_TRUE(ErrorMessages().empty()) << ErrorMessages().front();

    const std::string asOf1 = tmp / "as of 1";
    EXPECT_TRUE(RestoreRowInto(0, asOf1).startsWith("3 files restored as of #1"));
    EXPECT_EQ(Names(asOf1), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(Text(asOf1 + "/b.txt"), "b, first");

    // A cancelled folder dialog restores nothing.
    h.list->setCurrentItem(h.list->topLevelItem(1));
    h.restoreAsOf->click();
    core.JoinWorker();
    EXPECT_TRUE(h.restoreAsOf->isEnabled());
}

}  // namespace
