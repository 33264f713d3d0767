// The backup's in-use test (ProbeForReading): a file is in use only when another holder keeps
// readers out (an exclusive flock, a record lock); another reader, or another backup testing the
// same file at the same moment, never makes it so. The exclusive trial keeps its own meaning.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/test_support.h"

namespace {

using ok::OpenProbe;

enum class Holder { None, SharedFlock, ExclusiveFlock, RecordWriteLock, RecordReadLock };

// Holds the file as the holder does, in a child process (a record lock belongs to its process).
class HeldBy {
public:
    HeldBy(const std::string& path, Holder how) {
        if (how == Holder::None) return;
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(done_), 0);
        child_ = ::fork();
        if (child_ == 0) {
            const bool write = how == Holder::RecordWriteLock;
            const int fd = ::open(path.c_str(), write ? O_RDWR : O_RDONLY);
            bool held = fd >= 0;
            if (how == Holder::SharedFlock) held = held && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
            if (how == Holder::ExclusiveFlock) held = held && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (how == Holder::RecordWriteLock || how == Holder::RecordReadLock) {
                struct flock fl {};
                fl.l_type = write ? F_WRLCK : F_RDLCK;
                fl.l_whence = SEEK_SET;
                held = held && ::fcntl(fd, F_SETLK, &fl) == 0;
            }
            const char c = held ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            char x;
            (void)!::read(done_[0], &x, 1);
            ::_exit(0);
        }
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'y');
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~HeldBy() {
        if (child_ <= 0) return;
        (void)!::write(done_[1], "x", 1);
        ::waitpid(child_, nullptr, 0);
        ::close(done_[0]);
        ::close(done_[1]);
    }

private:
    pid_t child_ = -1;
    int done_[2] = {-1, -1};
};

struct ProbeCase {
    const char* label;
    Holder holder;
    OpenProbe forReading;
    OpenProbe exclusive;
};

class InUseProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(InUseProbe, TellsAHolderThatKeepsReadersOutFromOneThatReadsToo) {
    oktest::TempDir dir;
    const std::string f = dir / "f.txt";
    oktest::WriteAll(f, std::string("data"));
    {
        HeldBy held(f, GetParam().holder);
        ok::FileInfo info;
        info.size = -1;
        EXPECT_EQ(ok::Fs().ProbeForReading(f, &info), GetParam().forReading);
        if (GetParam().forReading == OpenProbe::Readable) {
            EXPECT_EQ(info.size, 4);
        }
        EXPECT_EQ(ok::Fs().ProbeExclusiveOpen(f), GetParam().exclusive);
    }
    EXPECT_EQ(ok::Fs().ProbeForReading(f), OpenProbe::Readable) << "the test holds nothing afterwards";
    EXPECT_EQ(ok::Fs().ProbeExclusiveOpen(f), OpenProbe::Readable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InUseProbe,
    ::testing::Values(ProbeCase{"NoHolder", Holder::None, OpenProbe::Readable, OpenProbe::Readable},
                      ProbeCase{"AnotherReader", Holder::SharedFlock, OpenProbe::Readable, OpenProbe::InUse},
                      ProbeCase{"ExclusiveFlock", Holder::ExclusiveFlock, OpenProbe::InUse, OpenProbe::InUse},
                      ProbeCase{"RecordWriteLock", Holder::RecordWriteLock, OpenProbe::InUse, OpenProbe::InUse},
                      ProbeCase{"RecordReadLock", Holder::RecordReadLock, OpenProbe::InUse, OpenProbe::InUse}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(InUseProbe, AMissingFileOrAFolderIsUnreadable) {
    oktest::TempDir dir;
    std::string why;
    EXPECT_EQ(ok::Fs().ProbeForReading(dir / "nothing", nullptr, &why), OpenProbe::Unreadable);
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
    EXPECT_EQ(ok::Fs().ProbeForReading(dir.path()), OpenProbe::Unreadable);
}

// Backups of overlapping sets test the same files at the same moments: none sees another's test
// as a holder.
TEST(InUseProbe, TestsOfTheSameFilesAtOnceNeverSeeEachOther) {
    oktest::TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) {
        files.push_back(dir / ("f" + std::to_string(i)));
        oktest::WriteAll(files.back(), std::string("x"));
    }
    std::atomic<int> inUse{0};
    std::vector<std::thread> testers;
    for (int t = 0; t < 8; ++t)
        testers.emplace_back([&] {
            for (int round = 0; round < 2000; ++round)
                for (const auto& f : files)
                    if (ok::Fs().ProbeForReading(f) != OpenProbe::Readable) ++inUse;
        });
    for (auto& t : testers) t.join();
    EXPECT_EQ(inUse.load(), 0);
}

}  // namespace
