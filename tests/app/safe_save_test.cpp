// The safe rewrite of the program's text files, and the log files written through it: what the
// file holds, and how it is dated, at the moment the new contents take its name.
#include "app/safe_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/logfiles.h"
#include "platform/datetime.h"
#include "platform/file_date.h"
#include "platform/file_system.h"
#include "tests/app/app_fixture.h"
#include "tests/support/forwarding_file_system.h"

namespace {

// Records, for every rename, whether the file renamed had been flushed to the device and the
// date it carried.
class RenameWatch : public oktest::ForwardingFileSystem {
public:
    struct Seen {
        std::string to;
        bool synced = false;
        int32_t date = -1;
    };
    std::vector<Seen> renames;

    std::unique_ptr<ok::FileStream> Create(const std::string& path) override {
        synced_.erase(path);
        return std::make_unique<Stream>(ForwardingFileSystem::Create(path), *this);
    }
    bool Rename(const std::string& from, const std::string& to) override {
        renames.push_back({to, synced_.count(from) > 0, FileDate(from)});
        return ForwardingFileSystem::Rename(from, to);
    }

private:
    class Stream final : public oktest::ForwardingFileStream {
    public:
        Stream(std::unique_ptr<ok::FileStream> inner, RenameWatch& owner)
            : ForwardingFileStream(std::move(inner)), owner_(owner) {}
        void Sync() override {
            ForwardingFileStream::Sync();
            owner_.synced_.insert(Path());
        }

    private:
        RenameWatch& owner_;
    };
    std::set<std::string> synced_;
};

class SafeSaveTest : public oktest::AppFixture {};

TEST_F(SafeSaveTest, TheNewContentsAreOnTheDeviceAndDatedBeforeTheyTakeTheName) {
    const std::string path = programDir + "HOME.log";
    oktest::WriteAll(path, std::string("old\r\n"));
    const int32_t stamp = ok::PackFileDate({2001, 6, 3, 9, 5, 0});
    RenameWatch watch;
    {
        ok::ScopedFileSystem scope(watch);
        ok::ReplaceTextFile(path, {"a", "b"}, stamp);
        ok::ReplaceTextFile(programDir + "options.txt", {"lzh5"});
    }
    ASSERT_EQ(watch.renames.size(), 2u);
    EXPECT_EQ(watch.renames[0].to, path);
    EXPECT_TRUE(watch.renames[0].synced);
    EXPECT_EQ(watch.renames[0].date, stamp);  // a run killed right after the rename finds it dated
    EXPECT_TRUE(watch.renames[1].synced);
    EXPECT_EQ(FileText(path), "a\r\nb\r\n");
    EXPECT_EQ(ok::Fs().FileDate(path), stamp);
    EXPECT_EQ(Names(programDir), (std::vector<std::string>{"HOME.log", "options.txt"}));
}

TEST_F(SafeSaveTest, ALinkIsKeptAndItsFileRewrittenAndDated) {
    const std::string target = tmp / "elsewhere.log";
    oktest::WriteAll(target, std::string("old\r\n"));
    const std::string link = programDir + "HOME.log";
    std::filesystem::create_symlink(target, link);
    const int32_t stamp = ok::PackFileDate({2001, 6, 3, 9, 5, 0});
    ok::ReplaceTextFile(link, {"new"}, stamp);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(FileText(target), "new\r\n");
    EXPECT_EQ(ok::Fs().FileDate(target), stamp);
}

// A run killed as its log is written must never leave the log dated later than the mark: the
// files changed while the run went on, and those it left out, would be passed over by every
// later changed-files backup. The log takes the name already dated.
TEST_F(SafeSaveTest, ABackupsAndARestoresLogTakeTheNameCarryingTheMark) {
    core.state.SetName = "HOME";
    const std::string log = programDir + "HOME.log";
    core.run.StartTime = ok::EncodeDateTime(2001, 6, 3, 9, 5, 10);
    core.listedAt = ok::EncodeDateTime(2001, 6, 3, 9, 5, 0);
    const int32_t mark = ok::PackFileDate({2001, 6, 3, 9, 4, 58});  // the listing, one step back
    core.Log("Compressing a.txt");
    RenameWatch watch;
    {
        ok::ScopedFileSystem scope(watch);
        ok::SaveBackupLogFile(core);
        core.Log("Expanding /home/ann/a.txt");
        ok::SaveRestoreLogFile(core);  // keeps the backup's mark
    }
    ASSERT_EQ(watch.renames.size(), 2u);
    for (const auto& r : watch.renames) {
        EXPECT_EQ(r.to, log);
        EXPECT_EQ(r.date, mark);
    }
    EXPECT_EQ(ok::Fs().FileDate(log), mark);
    EXPECT_EQ(FileText(log), CrLf({"Compressing a.txt", "Expanding /home/ann/a.txt"}));

    // A restore of a set never backed up: its log says "no backup" from the start.
    core.state.SetName = "WORK";
    watch.renames.clear();
    {
        ok::ScopedFileSystem scope(watch);
        ok::SaveRestoreLogFile(core);
    }
    ASSERT_EQ(watch.renames.size(), 1u);
    EXPECT_EQ(watch.renames[0].date, ok::PackFileDate({1980, 1, 1, 0, 0, 0}));
    ok::ReadLastBackupStamp(core);
    EXPECT_EQ(core.state.LastBackupStamp, 0);
}

}  // namespace
