// Faults of the file layer at every step: the n-th open, read, write or close fails, for every n
// until a run passes without meeting the fault. A failure passes its error up, keeps the full
// segments written before it exactly as a clean run writes them, and leaves no temporary file;
// a run that succeeds despite the fault (a source that could not be opened is left out, as
// TArchiver specifies) restores every file it did not report.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "segment/seg_archiver.h"
#include "tests/segment/seg_test_helpers.h"
#include "tests/support/fault_file_system.h"

namespace {

using namespace oktest;
using Op = FaultFileSystem::Op;
namespace fs = std::filesystem;

const char* OpName(Op op) {
    switch (op) {
        case Op::Open: return "open";
        case Op::Read: return "read";
        case Op::Write: return "write";
        case Op::Close: return "close";
    }
    return "?";
}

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
        for (int n = 1;; ++n) {
            const std::string where = std::string(OpName(op)) + " #" + std::to_string(n);
            Clear(segs);
            faults.FailAt(op, n);
            std::set<std::string> skipped;
            std::string error;
            try {
                Build(&skipped);
            } catch (const ok::Exception& e) {
                error = e.what();
            }
            const bool hit = faults.Hit();
            faults.Reset();
            ExpectNoTemporaries();
            if (!error.empty()) {
                ++failures;
                EXPECT_TRUE(hit) << where << ": " << error;
                const auto written = Segments();
                for (size_t k = 0; k + 1 < written.size(); ++k) {
                    ASSERT_LT(k, reference.size()) << where;
                    ExpectSameSegment(ReadAll(written[k]), reference[k], k + 1, where);
                }
                continue;
            }
            // Passed: the fault either was not met (the end of this kind) or left a source out.
            Clear(out);
            Restore();
            for (const auto& [rel, bytes] : files) {
                if (skipped.count(src + "/" + rel)) {
                    EXPECT_FALSE(fs::exists(out + "/" + rel)) << where;
                } else {
                    ASSERT_TRUE(fs::exists(out + "/" + rel)) << where << " " << rel;
                    EXPECT_EQ(ReadAll(out + "/" + rel), bytes) << where << " " << rel;
                }
            }
            if (!hit) break;
            EXPECT_FALSE(skipped.empty()) << where << ": a fault met without an error or a report";
        }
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
        for (int n = 1;; ++n) {
            Clear(segs);
            faults.FailAt(op, n);
            faults.pathFilter = segs + "/";
            std::string error, kind;
            try {
                Build();
            } catch (const ok::EWriteError& e) {
                error = e.what();
                kind = "write";
            } catch (const ok::ESegError& e) {
                error = e.what();
                kind = "seg";
            } catch (const ok::Exception& e) {
                error = e.what();
                kind = "other";
            }
            const bool hit = faults.Hit();
            faults.Reset();
            if (!hit) {
                EXPECT_EQ(error, "");
                break;
            }
            EXPECT_TRUE(kind == "write" || error == "(TSegArchiver) Stream write failed")
                << OpName(op) << " #" << n << ": " << kind << " " << error;
            EXPECT_GE(Segments().size(), 1u);
            ExpectNoTemporaries();
        }
    }
}

TEST_F(SegFaults, RestoringMeetsAFaultAtEveryStep) {
    Build();
    FaultFileSystem faults;
    ok::ScopedFileSystem scope(faults);
    for (Op op : {Op::Open, Op::Read, Op::Write, Op::Close}) {
        int failures = 0;
        for (int n = 1;; ++n) {
            const std::string where = std::string(OpName(op)) + " #" + std::to_string(n);
            Clear(out);
            faults.FailAt(op, n);
            std::string error;
            try {
                Restore();
            } catch (const ok::Exception& e) {
                error = e.what();
            }
            const bool hit = faults.Hit();
            faults.Reset();
            ExpectNoTemporaries();
            if (!error.empty()) {
                ++failures;
                EXPECT_TRUE(hit) << where << ": " << error;
                continue;
            }
            // A target that could not be created is skipped (TArchiver without
            // ExceptionOnFileError); everything else must be there.
            size_t missing = 0;
            for (const auto& [rel, bytes] : files) {
                if (!fs::exists(out + "/" + rel)) {
                    ++missing;
                    continue;
                }
                EXPECT_EQ(ReadAll(out + "/" + rel), bytes) << where << " " << rel;
            }
            if (!hit) {
                EXPECT_EQ(missing, 0u) << where;
                break;
            }
            EXPECT_LE(missing, 1u) << where;
        }
        EXPECT_GT(failures, 0) << OpName(op);
    }
}

}  // namespace
