// A source that another program writes to while it is compressed is read again once; when it
// changes again it is left out with its reason, and never stored as a damaged entry.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/archiver.h"
#include "platform/file_system.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/test_support.h"

namespace {

// Appends to the file on disk at the first read of each of the first `mutations` passes over it
// (a pass starts when the reader seeks to the start), as a writer would.
class MutatingStream final : public oktest::ForwardingFileStream {
public:
    MutatingStream(std::unique_ptr<ok::FileStream> inner, int& mutations)
        : ForwardingFileStream(std::move(inner)), mutations_(mutations) {}
    size_t Read(void* b, size_t n) override {
        if (armed_ && mutations_ > 0) {
            armed_ = false;
            --mutations_;
            std::ofstream(Path(), std::ios::app | std::ios::binary) << "more bytes from a writer";
        }
        return Inner().Read(b, n);
    }
    int64_t Seek(int64_t o, ok::SeekOrigin w) override {
        if (o == 0 && w == ok::SeekOrigin::Begin) armed_ = true;
        return Inner().Seek(o, w);
    }

private:
    int& mutations_;
    bool armed_ = true;
};

class MutatingFileSystem : public oktest::FaultFileSystem {
public:
    std::string victim;
    int mutations = 0;
    std::unique_ptr<ok::FileStream> OpenRead(const std::string& path, ok::ShareMode share) override {
        auto s = FaultFileSystem::OpenRead(path, share);
        if (path != victim) return s;
        return std::make_unique<MutatingStream>(std::move(s), mutations);
    }
};

}  // namespace

TEST(ChangedSource, ReadAgainOnceThenLeftOut) {
    struct Case {
        int mutations;
        bool stored;
    } cases[] = {{0, true}, {1, true}, {2, false}};
    for (const auto& c : cases) {
        oktest::TempDir dir;
        oktest::WriteAll(dir / "a.txt", std::string(20000, 'a'));
        oktest::WriteAll(dir / "b.txt", std::string("steady"));
        MutatingFileSystem fs;
        fs.victim = dir / "a.txt";
        fs.mutations = c.mutations;
        ok::ScopedFileSystem scope(fs);

        ok::TArchiver arc;
        arc.SetTargetPath(dir.path());
        std::vector<std::string> skipped;
        arc.OnSkipFile = [&](const std::string& path, const std::string& why) { skipped.push_back(path + " | " + why); };
        ok::TStringList files = {dir / "a.txt", dir / "b.txt"};
        arc.CompressFiles(dir / "out.arc", files, ok::coLZH5);

        ok::TEntryList entries;
        arc.ScanCompressedFile(dir / "out.arc", entries);
        if (c.stored) {
            EXPECT_TRUE(skipped.empty()) << c.mutations;
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(files, (ok::TStringList{"a.txt", "b.txt"}));
            // What was stored is the file as it stood after the last change, whole.
            ok::TArchiver out;
            out.SetTargetPath(dir / "restored");
            out.MakeDirectories = true;
            out.ExpandFiles(dir / "out.arc", nullptr);
            EXPECT_EQ(oktest::ReadAll(dir / "restored/a.txt"), oktest::ReadAll(dir / "a.txt"));
        } else {
            ASSERT_EQ(skipped.size(), 1u);
            EXPECT_NE(skipped[0].find("changed while it was being read"), std::string::npos) << skipped[0];
            ASSERT_EQ(entries.size(), 1u) << "the changing file leaves no entry behind";
            EXPECT_EQ(entries[0].first, "b.txt");
            EXPECT_EQ(files, (ok::TStringList{"b.txt"}));
        }
    }
}
