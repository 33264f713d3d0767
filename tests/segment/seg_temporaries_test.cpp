// Two runs that share the temporary folder and the base name (an unattended backup of a set
// while the window backs up the same set) keep their temporary files apart, and leave none.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "segment/seg_archiver.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

TEST(SegTemporaries, ConcurrentRunsWithOneNameDoNotMeet) {
    oktest::TempDir dir;
    const std::string tmp = dir / "tmp";
    fs::create_directories(tmp);
    // Each thread writes only its own element, so no lock is needed; the main thread reads them
    // after both joins.
    std::string errors[2];
    auto run = [&](int i) {
        const std::string src = dir / ("src" + std::to_string(i) + "/");
        const std::string dest = dir / ("dest" + std::to_string(i) + "/");
        fs::create_directories(src);
        fs::create_directories(dest);
        // Sizes run from 3000 to 6900 bytes. The seeds are 0 to 39 for run 0 and 100 to 139 for
        // run 1, so files of one name differ between the runs and a mix-up shows in the
        // comparison.
        for (int f = 0; f < 40; ++f)
            oktest::WriteAll(src + "f" + std::to_string(f) + ".txt", oktest::RandomBytes(3000 + 100 * f, i * 100 + f));
        try {
            // Repeating gives the runs more chances to overlap; from the second round on, dest
            // already holds the segments and restored files of the round before.
            for (int round = 0; round < 3; ++round) {
                ok::TSegBuilder b;
                b.SegPopUp = false;
                b.SegMultiArc = true;
                b.SegCompType = ok::coLZH5;
                b.SetSegDir(dest);
                b.SetSegBaseName("week");
                b.SetSegTmpDir(tmp);
                for (int f = 0; f < 40; ++f) b.SegSource.push_back(src + "f" + std::to_string(f) + ".txt");
                b.SegBuild();

                ok::TSegBuilder r;
                r.SegPopUp = false;
                r.SetSegDir(dest);
                r.SetSegBaseName("week");
                r.SetSegTmpDir(tmp);
                const std::string out = dest + "out/";
                r.OnSegBeforeExpand = [&](ok::TSegArcList& list) {
                    for (auto& a : list) a.BaseDir = out;
                };
                r.SegRestore();
                for (int f = 0; f < 40; ++f) {
                    const std::string name = "f" + std::to_string(f) + ".txt";
                    if (oktest::ReadAll(out + name) != oktest::ReadAll(src + name)) errors[i] += name + " differs; ";
                }
            }
        } catch (const std::exception& e) {
            // An exception that left the thread function would end the whole process, so its text
            // is kept and fails the test after the joins.
            errors[i] += e.what();
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    // This has to wait for both joins, as a run still at work may have temporaries here.
    EXPECT_TRUE(fs::is_empty(tmp)) << "no temporary file or folder is left behind";
}
