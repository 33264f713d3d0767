// The safe rewrite of the program's text files: what the file holds, and how it is dated, at the
// moment the new contents take its name.
#include "app/safe_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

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

}  // namespace
