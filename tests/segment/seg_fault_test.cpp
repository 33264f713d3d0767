// Faults of the file layer at every step: the n-th open, read, write or close fails, for every n
// until a run passes without meeting the fault. A failure passes its error up, keeps the full
// segments written before it exactly as a clean run writes them, and leaves no temporary file;
// a run that succeeds despite the fault (a source that could not be opened is left out, as
// TArchiver specifies) restores every file it did not report.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "segment/seg_archiver.h"
#include "tests/segment/seg_test_helpers.h"
#include "tests/support/fault_file_system.h"

namespace {

using namespace oktest;
using Op = FaultFileSystem::Op;
namespace fs = std::filesystem;

class SegFaults : public SegFixture {
protected:
    void SetUp() override {
        SegFixture::SetUp();
        for (int i = 0; i < 6; ++i) {
            const std::string rel = "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin";
            files[rel] = i % 2 ? RandomBytes(9000 + 1000 * static_cast<size_t>(i), static_cast<uint32_t>(i))
                               : std::vector<uint8_t>(7000, static_cast<uint8_t>('a' + i));
            Write(src + "/" + rel, files[rel]);
        }
    }
    void Build(std::set<std::string>* skipped = nullptr) {
        ok::TSegBuilder b;
        Configure(b);
        b.SegMultiArc = true;
        b.SegCompType = ok::coLZH;
        for (const char* d : {"d0", "d1", "d2"}) b.SegSource.push_back(src + "/" + d + "/*.*");
        if (skipped) b.OnSkipFile = [&](const std::string& path, const std::string&) { skipped->insert(path); };
        b.SegBuild();
    }
    void Restore() {
        ok::TSegBuilder r;
        Configure(r);
        r.OnSegBeforeExpand = [&](ok::TSegArcList& list) {
            for (auto& arc : list) arc.BaseDir = out + arc.BaseDir.substr(src.size());
        };
        r.SegRestore();
    }
    void Clear(const std::string& folder) {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // The bytes that hold times, which differ from run to run: the creation time in the segment
    // header and the dates of the scan-list files in their archives. As (segment, offset).
    std::set<std::pair<size_t, size_t>> TimeBytes(const std::vector<uint8_t>& logical) {
        std::set<std::pair<size_t, size_t>> out;
        auto mark = [&](size_t at, size_t n) {
            for (size_t i = at; i < at + n; ++i) out.insert({i / (16384 - 8) + 1, 8 + i % (16384 - 8)});
        };
        mark(9, 8);
        for (const auto& scan : Parse(logical).scans)
            if (!scan.list.empty()) mark(scan.offset + 17 + scan.tmpl.size() + 21 + 2, 4);
        return out;
    }
    // A full segment written before a failure is the clean run's segment, times aside.
    void ExpectSameSegment(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, size_t n,
                           const std::string& where) {
        ASSERT_EQ(got.size(), want.size()) << where;
        for (size_t i = 0; i < got.size(); ++i) {
            if (timeBytes.count({n, i})) continue;
            if (got[i] != want[i]) {
                ADD_FAILURE() << where << ": segment " << n << " differs at " << i;
                return;
            }
        }
    }

    std::map<std::string, std::vector<uint8_t>> files;
    std::set<std::pair<size_t, size_t>> timeBytes;
};

TEST_F(SegFaults, BuildingMeetsAFaultAtEveryStep) {
    Build();
    std::vector<std::vector<uint8_t>> reference;
    for (const auto& s : Segments()) reference.push_back(ReadAll(s));
    ASSERT_GE(reference.size(), 3u);
    timeBytes = TimeBytes(Logical());

    FaultFileSystem faults;
    ok::ScopedFileSystem scope(faults);
    for (Op op : {Op::Open, Op::Read, Op::Write, Op::Close}) {
        int failures = 0;
        std::set<std::string> skipped;
        ForEachFault(
            faults, op,
            [&] {
                Clear(segs);
                skipped.clear();
                Build(&skipped);
            },
            [&](const FaultRun& r) {
                ExpectNoTemporaries();
                if (r.Threw()) {
                    ++failures;
                    EXPECT_TRUE(r.hit) << r.error;
                    const auto written = Segments();
                    for (size_t k = 0; k + 1 < written.size(); ++k) {
                        ASSERT_LT(k, reference.size());
                        ExpectSameSegment(ReadAll(written[k]), reference[k], k + 1, r.where);
                    }
                    return;
                }
                // Passed: the fault either was not met (the end of this kind) or left a source out.
                Clear(out);
                Restore();
                for (const auto& [rel, bytes] : files) {
                    if (skipped.count(src + "/" + rel)) {
                        EXPECT_FALSE(fs::exists(out + "/" + rel));
                    } else {
                        ASSERT_TRUE(fs::exists(out + "/" + rel)) << rel;
                        EXPECT_EQ(ReadAll(out + "/" + rel), bytes) << rel;
                    }
                }
                if (r.hit) {
                    EXPECT_FALSE(skipped.empty()) << "a fault met without an error or a report";
                }
            });
        EXPECT_GT(failures, 0) << OpName(op);
    }
}

// A full disk or a failed write or close of a segment file passes the platform's write error up
// ("Stream write failed" for the ID header); the segments before it stay.
TEST_F(SegFaults, WriteErrorsOnSegmentFiles) {
    FaultFileSystem faults;
    ok::ScopedFileSystem scope(faults);
    faults.pathFilter = segs + "/";
    for (Op op : {Op::Write, Op::Close}) {
        const int met = ForEachFault(
            faults, op,
            [&] {
                Clear(segs);
                Build();
            },
            [&](const FaultRun& r) {
                if (!r.hit) {
                    EXPECT_EQ(r.error, "");
                    return;
                }
                EXPECT_TRUE(r.Threw<ok::EWriteError>() ||
                            (r.Threw<ok::ESegError>() && r.error == "(TSegArchiver) Stream write failed"))
                    << r.error;
                EXPECT_GE(Segments().size(), 1u);
                ExpectNoTemporaries();
            });
        EXPECT_GT(met, 0) << OpName(op);
    }
}

TEST_F(SegFaults, RestoringMeetsAFaultAtEveryStep) {
    Build();
    FaultFileSystem faults;
    ok::ScopedFileSystem scope(faults);
    for (Op op : {Op::Open, Op::Read, Op::Write, Op::Close}) {
        int failures = 0;
        ForEachFault(
            faults, op,
            [&] {
                Clear(out);
                Restore();
            },
            [&](const FaultRun& r) {
                ExpectNoTemporaries();
                if (r.Threw()) {
                    ++failures;
                    EXPECT_TRUE(r.hit) << r.error;
                    return;
                }
                // A target that could not be created is skipped (TArchiver without
                // ExceptionOnFileError); everything else must be there.
                size_t missing = 0;
                for (const auto& [rel, bytes] : files) {
                    if (!fs::exists(out + "/" + rel)) {
                        ++missing;
                        continue;
                    }
                    EXPECT_EQ(ReadAll(out + "/" + rel), bytes) << rel;
                }
                EXPECT_LE(missing, r.hit ? 1u : 0u);
            });
        EXPECT_GT(failures, 0) << OpName(op);
    }
}

// An open or write that fails under the layout is told as the layout's error, with the file
// system's error as its cause: the first segment that cannot be opened, a later one that cannot be
// made or written, and the temporary of a large block, on the way in and on the way out.
TEST_F(SegFaults, AFailureIsToldWithItsCause) {
    Write(src + "/big/random.bin", RandomBytes(5u << 20, 7));  // a block past what is held in memory
    auto build = [&](const std::string& folder, int32_t segSize, int workers) {
        ok::TSegBuilder b;
        Configure(b, segSize);
        b.SegMultiArc = true;
        b.SegCompType = ok::coNone;
        b.BuildWorkers = workers;
        b.SegSource.push_back(src + "/" + folder + "/*.*");
        b.SegBuild();
    };
    auto restore = [&] {
        ok::TSegBuilder r;
        Configure(r);
        ExpandAllInto(r, out);
    };
    const std::string temp = "arc.$A$";
    struct Case {
        const char* what;
        std::function<void()> before;  // the set the run reads, made without faults
        std::function<void()> run;
        std::string filter;
        Op op;
        std::string error;
        std::string cause;  // how the injected fault begins
    };
    const Case cases[] = {
        {"the first segment", [&] { build("d0", 16384, 0); }, restore, "/arc.001", Op::Open,
         "(TSegArchiver) Stream open failed", "Cannot open file \"" + segs + "/arc.001\""},
        {"a later segment made", [] {}, [&] { build("d1", 16384, 0); }, "/arc.002", Op::Open,
         "(TSegArchiver) Stream open failed", "Cannot create file \"" + segs + "/arc.002\""},
        {"a later segment's ID header", [] {}, [&] { build("d1", 16384, 0); }, "/arc.002", Op::Write,
         "(TSegArchiver) Stream write failed", "Write error on \"" + segs + "/arc.002\""},
        {"a large block read", [&] { build("big", 64 << 20, 0); }, restore, temp, Op::Open,
         "(TSegArchiver) Stream open failed", "Cannot create file \""},
        {"a large block made", [] {}, [&] { build("big", 64 << 20, 0); }, temp, Op::Open,
         "(TSegArchiver) Error compressing file list", "Cannot create file \""},
        {"a large block made on a worker", [] {}, [&] { build("big", 64 << 20, 2); }, ".$A$", Op::Open,
         "(TSegArchiver) Error compressing file list", "Cannot create file \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(segs);
        Clear(out);
        c.before();
        FaultFileSystem faults;
        ok::ScopedFileSystem scope(faults);
        faults.pathFilter = c.filter;
        faults.FailAt(c.op, 1);
        std::string error, told;
        try {
            c.run();
        } catch (const ok::Exception& e) {
            error = e.what();
            told = ok::MessageWithCauses(e);
        }
        EXPECT_TRUE(faults.Hit());
        EXPECT_EQ(error, c.error);
        // The layout's message comes first, the fault last.
        EXPECT_EQ(told.rfind(c.error + ": ", 0), 0u) << told;
        const size_t at = told.find(c.cause);
        EXPECT_NE(at, std::string::npos) << told;
        EXPECT_NE(told.find("(injected fault)", at), std::string::npos) << told;
        faults.Reset();
        ExpectNoTemporaries();
    }
}

}  // namespace
