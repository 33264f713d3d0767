// Every write, close, read and open fault, at every point it can happen: no operation returns
// normally after a failed write, an old archive is never damaged, and the files that end up on
// disk are what the error says.
#include <algorithm>
#include <filesystem>

#include "platform/paths.h"
#include "tests/engine/engine_test_helpers.h"
#include "tests/support/fault_file_system.h"

namespace {

using Op = oktest::FaultFileSystem::Op;
using oktest::ReadAll;

// The fixture writes five source files and keeps their contents in memory, so a test can compare
// whatever a fault leaves on disk with the original bytes. Tests narrow the faults to certain
// paths with a filter and then repeat one operation, moving the failure on by one call each time.
// Between runs they remove leftovers, because an existing archive would be merged into rather than
// written anew.
class FaultTest : public ::testing::Test {
protected:
    oktest::TempDir dir;
    // The order matters: it is the order of entries in the archives made here, and tests pick
    // files by their index.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> sources;
    ok::TStringList sourceList;

    void SetUp() override {
        ok::Fs().ForceDirectories(dir / "src/sub");
        sources = {
            {"a.txt", oktest::Bytes(std::string(20000, 'a'))},  // several output blocks
            {"empty.txt", {}},
            {"sub/noise.bin", oktest::RandomBytes(20000, 5)},  // grows: stored instead
            {"sub/b.txt", oktest::Bytes("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")},
            {"c.bin", oktest::RandomBytes(9000, 6)},
        };
        for (const auto& [name, data] : sources) {
            oktest::WriteAll(dir / ("src/" + name), data);
            sourceList.push_back(dir / ("src/" + name));
        }
    }
    // The archiver is made anew for each run, so nothing can carry over from one that was
    // interrupted by a fault.
    void Configure(ok::TArchiver& a) {
        a.SetTargetPath(dir / "src");
        a.MakeDirectories = true;
    }
    // CompressFiles rewrites its list to stored names, so it gets a copy and the caller's full
    // paths stay usable.
    void MakeArchive(const std::string& path, const ok::TStringList& files) {
        ok::TArchiver a;
        a.SetTargetPath(dir / "src");
        ok::TStringList copy = files;
        a.CompressFiles(path, copy, ok::coRLE);
    }
};

TEST_F(FaultTest, AWriteOrCloseErrorWhileCompressingDeletesTheOutput) {
    oktest::FaultFileSystem faults;
    // Only operations on paths containing this text can fail, so reading the sources is not
    // disturbed.
    faults.pathFilter = "new.arc";
    ok::ScopedFileSystem scope(faults);
    for (const Op op : {Op::Write, Op::Close}) {
        // The operation is repeated with the first, second, third and later call failing, until a
        // run meets no fault. The result is the number of faults met.
        const int met = oktest::ForEachFault(
            faults, op,
            [&] {
                ok::TStringList files = sourceList;
                ok::TArchiver a;
                Configure(a);
                a.CompressFiles(dir / "new.arc", files, ok::coRLE);
            },
            [&](const oktest::FaultRun& r) {
                if (!oktest::ThrewForTheFault<ok::EInsufficientDiskSpace>(r)) return;
                EXPECT_EQ(r.error, "Disk protected or full during compression");
                EXPECT_FALSE(ok::Fs().Exists(dir / "new.arc"));
            });
        // The lower bounds guard the test itself: if the filter matched nothing, no fault would be
        // met and the checks above would prove nothing.
        EXPECT_GE(met, op == Op::Write ? 10 : 1);
        // The run that met no fault wrote every file.
        EXPECT_EQ(oktest::StoredNames(dir / "new.arc").size(), sources.size());
        // The fault-free run leaves a finished archive. It must go, or the round for Op::Close
        // would merge into it instead of creating it.
        ASSERT_TRUE(ok::Fs().Delete(dir / "new.arc"));
    }
}

TEST_F(FaultTest, AWriteErrorWhileMergingLeavesTheOldArchiveAsItWas) {
    MakeArchive(dir / "m.arc", {sourceList[0], sourceList[3]});
    const auto before = ReadAll(dir / "m.arc");
    // "sub/b.txt" is in the old archive as well, so the merge has to replace an entry and not only
    // add some.
    const ok::TStringList added = {sourceList[2], sourceList[3], sourceList[4]};

    // How many writes the new entries take before the merge starts.
    int compressWrites = 0;
    {
        // No fault is planned here. The object only counts the writes that the same files take
        // when there is no old archive to merge.
        oktest::FaultFileSystem counter;
        counter.pathFilter = "probe.arc";
        ok::ScopedFileSystem scope(counter);
        ok::TStringList files = added;
        ok::TArchiver a;
        Configure(a);
        a.CompressFiles(dir / "probe.arc", files, ok::coRLE);
        compressWrites = counter.Count(Op::Write);
    }
    ASSERT_GT(compressWrites, 0);

    oktest::FaultFileSystem faults;
    faults.pathFilter = "m.$$$";
    ok::ScopedFileSystem scope(faults);
    for (const Op op : {Op::Write, Op::Close}) {
        int mergeFaults = 0;
        oktest::ForEachFault(
            faults, op,
            [&] {
                // A fault during the merge leaves this file behind, so it is cleared before the
                // next run looks at it.
                ok::Fs().Delete(dir / "m.$$$");
                ok::TStringList files = added;
                ok::TArchiver a;
                Configure(a);
                a.CompressFiles(dir / "m.arc", files, ok::coRLE);
            },
            [&](const oktest::FaultRun& r) {
                if (!oktest::ThrewForTheFault<ok::EInsufficientDiskSpace>(r)) return;
                EXPECT_EQ(ReadAll(dir / "m.arc"), before) << "the old archive is unchanged";
                // New entries are first compressed into the temporary file and then the old ones
                // are added. If the probe counted 12 writes, failure 12 still belongs to
                // compressing and failure 13 to the merge. For closes, the first ends the
                // compressing and later ones belong to the merge.
                const bool inMerge = op == Op::Write ? r.n > compressWrites : r.n > 1;
                if (inMerge) {
                    ++mergeFaults;
                    EXPECT_EQ(r.error, "Disk full or write error during compression");
                    // The temporary file stays after a failed merge, whereas a failure while
                    // compressing deletes it. The two messages tell these outcomes apart.
                    EXPECT_TRUE(ok::Fs().Exists(dir / "m.$$$"));
                } else {
                    EXPECT_EQ(r.error, "Disk protected or full during compression");
                    EXPECT_FALSE(ok::Fs().Exists(dir / "m.$$$"));
                }
            });
        // Without this check the test could pass even if no fault had reached the merge.
        EXPECT_GT(mergeFaults, 0);
        // The run without a fault merged: new entries first, the replaced one dropped.
        EXPECT_EQ(oktest::StoredNames(dir / "m.arc"),
                  (ok::TStringList{"sub\\noise.bin", "sub\\b.txt", "c.bin", "a.txt"}));
        EXPECT_FALSE(ok::Fs().Exists(dir / "m.$$$"));
        // The old archive is built under another name and moved into place, because compressing
        // straight to "m.arc" would merge into the result of the last run.
        MakeArchive(dir / "m.arc.tmp", {sourceList[0], sourceList[3]});
        ASSERT_TRUE(ok::Fs().Rename(dir / "m.arc.tmp", dir / "m.arc"));
        // The rebuilt file must equal the first one byte for byte, as the next round compares
        // against the same saved bytes.
        ASSERT_EQ(ReadAll(dir / "m.arc"), before);
    }
}

TEST_F(FaultTest, AWriteOrCloseErrorWhileExpandingRaisesAndKeepsWhatWasWritten) {
    MakeArchive(dir / "x.arc", sourceList);
    oktest::FaultFileSystem faults;
    faults.pathFilter = "/out/";
    ok::ScopedFileSystem scope(faults);
    for (const Op op : {Op::Write, Op::Close}) {
        ok::TStringList sel;
        const int met = oktest::ForEachFault(
            faults, op,
            [&] {
                std::error_code ec;
                // Files from an earlier run would look like targets written by this one, so the
                // folder is emptied first.
                std::filesystem::remove_all(dir / "out", ec);
                ok::TArchiver a;
                Configure(a);
                a.SetTargetPath(dir / "out");
                sel = {"a.txt", "empty.txt", "sub\\noise.bin", "sub\\b.txt", "c.bin"};
                a.ExpandFiles(dir / "x.arc", &sel);
            },
            [&](const oktest::FaultRun& r) {
                if (!oktest::ThrewForTheFault<ok::EWriteError>(r)) return;
                // Earlier files are whole, the failing one holds a prefix of its data (all of it
                // when its close failed), later ones were not written.
                bool ended = false;
                // The sources are walked in archive order, so the first missing or incomplete file
                // marks the point of failure and nothing may exist after it.
                for (const auto& [name, data] : sources) {
                    const std::string target = dir / ("out/" + name);
                    if (ended) {
                        EXPECT_FALSE(ok::Fs().Exists(target)) << name;
                        continue;
                    }
                    if (!ok::Fs().Exists(target)) {
                        ended = true;
                        continue;
                    }
                    const auto got = ReadAll(target);
                    if (got != data) {
                        ended = true;
                        // The ASSERT also protects the comparison below, which reads as many bytes
                        // from data as got holds.
                        ASSERT_LT(got.size(), data.size());
                        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << name;
                    }
                }
                // If closing the last file fails, its data has already been written and all five
                // files are whole, so no end is found. A failed write must leave one.
                EXPECT_TRUE(ended || op == Op::Close);
                EXPECT_EQ(sel.size(), 5u) << "the selection is not reported as written";
            });
        EXPECT_GE(met, op == Op::Write ? 5 : 3);
        for (const auto& [name, data] : sources) EXPECT_EQ(ReadAll(dir / ("out/" + name)), data) << name;
    }
}

TEST_F(FaultTest, ReadErrorsAlwaysRaise) {
    MakeArchive(dir / "r.arc", sourceList);
    oktest::FaultFileSystem faults;
    ok::ScopedFileSystem scope(faults);
    // A read error raises, and only a run that met none returns.
    const auto raised = [](const oktest::FaultRun& r) { oktest::ThrewForTheFault<ok::EReadError>(r); };
    // Reading sources while compressing.
    faults.pathFilter = "/src/";
    // The count must be above zero, or the filter matched no read and the test checked nothing.
    EXPECT_GT(oktest::ForEachFault(
                  faults, Op::Read,
                  [&] {
                      // Without the deletion, an archive left by an earlier run would be merged
                      // into, which would change what is being tested.
                      ok::Fs().Delete(dir / "w.arc");
                      ok::TStringList files = sourceList;
                      ok::TArchiver a;
                      Configure(a);
                      a.CompressFiles(dir / "w.arc", files, ok::coRLE);
                  },
                  raised),
              0);
    // Reading the archive while expanding and scanning.
    faults.pathFilter = "r.arc";
    for (const bool scan : {false, true}) {
        SCOPED_TRACE(scan ? "scan" : "expand");
        EXPECT_GT(oktest::ForEachFault(
                      faults, Op::Read,
                      [&] {
                          ok::TArchiver a;
                          Configure(a);
                          a.SetTargetPath(dir / "out");
                          ok::TEntryList list;
                          if (scan)
                              a.ScanCompressedFile(dir / "r.arc", list);
                          else
                              a.ExpandFiles(dir / "r.arc", nullptr);
                      },
                      raised),
                  0);
    }
}

TEST_F(FaultTest, ASourceThatCannotBeOpenedIsLeftOutAndTheListSaysSo) {
    oktest::FaultFileSystem faults;
    faults.pathFilter = "/src/";
    ok::ScopedFileSystem scope(faults);
    // The list lives outside the lambdas because the operation rewrites it and the check then
    // reads it.
    ok::TStringList files;
    const int met = oktest::ForEachFault(
        faults, Op::Open,
        [&] {
            ok::Fs().Delete(dir / "o.arc");
            files = sourceList;
            ok::TArchiver a;
            Configure(a);
            a.CompressFiles(dir / "o.arc", files, ok::coRLE);
        },
        [&](const oktest::FaultRun& r) {
            ASSERT_FALSE(r.Threw()) << r.error;
            // The returned list must name exactly the entries in the archive, so a caller can see
            // from it which files are missing.
            EXPECT_EQ(oktest::StoredNames(dir / "o.arc"), files);
            if (!r.hit) {
                EXPECT_EQ(files.size(), sources.size());
                return;
            }
            EXPECT_EQ(files.size(), sources.size() - 1);
            // Fault numbers start at 1 and sources are opened once each in order, so a failure at
            // the third open must leave out sources[2], stored as "sub\noise.bin".
            EXPECT_EQ(std::find(files.begin(), files.end(), ok::ToStoredName(sources[r.n - 1].first)), files.end());
        });
    // Exactly one open per source is what makes the index above valid.
    EXPECT_EQ(met, static_cast<int>(sources.size()));
}

TEST_F(FaultTest, ATargetThatCannotBeCreatedIsSkippedOrRaised) {
    MakeArchive(dir / "t.arc", sourceList);
    for (const bool raise : {false, true}) {
        // A new object per round starts the count of opens afresh, so the second open is hit both
        // times.
        oktest::FaultFileSystem faults;
        faults.pathFilter = "/out/";
        ok::ScopedFileSystem scope(faults);
        // The second file opened below "out" is "empty.txt", as "a.txt" comes before it in the
        // archive.
        faults.FailAt(Op::Open, 2);
        ok::TArchiver a;
        Configure(a);
        a.SetTargetPath(dir / "out");
        a.ExceptionOnFileError = raise;
        ok::TStringList sel = {"a.txt", "empty.txt", "c.bin"};
        if (raise) {
            EXPECT_THROW(a.ExpandFiles(dir / "t.arc", &sel), ok::EFCreateError);
        } else {
            a.ExpandFiles(dir / "t.arc", &sel);
            // The entry that could not be created is left out of the list, and "c.bin" behind it
            // is still written.
            EXPECT_EQ(sel, (ok::TStringList{dir / "out/a.txt", dir / "out/c.bin"}));
        }
    }
}

}  // namespace
