// The window's restore of a set caught half-renamed (the commit journal beside it, one of its new
// segments in place): it opens and restores the new set, as list, verify and restore do.
#include <QDir>
#include <filesystem>
#include <map>

#include "segment/seg_archiver.h"
#include "tests/ui/window_fixture.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Holds the builder for both generations of one set. They share the base name "home" and the
// folder dest, so their segment file names collide, as they do when a backup is made again.
class RestoreJournal : public oktest::WindowFixture {
protected:
    // The set "home" of the one file, in 16384-byte segments, into dest; the segment files.
    std::map<std::string, std::vector<uint8_t>> Build(const std::string& name, size_t n, uint32_t seed) {
        // Emptying dest keeps the returned map to this build's segments. The second Build thus
        // deletes the first set from disk, and its bytes live on only in the map.
        for (const auto& e : std::filesystem::directory_iterator(dest)) std::filesystem::remove(e.path());
        oktest::WriteAll(src + name, oktest::RandomBytes(n, seed));
        ok::TSegArchiver a;
        a.SegPopUp = false;
        a.SetSegBaseName("home");
        a.SetSegDir(dest);
        a.SetSegTmpDir(tmp / "work");
        a.SetSegSize(16384);
        a.SetTargetPath(src);
        // Random bytes stored with coNone keep their size: 40000 bytes overrun two segments
        // (32768) and 70000 overrun four (65536), so the old set has more segments than the new
        // one.
        a.SegCompressFiles({src + name}, ok::coNone);
        std::map<std::string, std::vector<uint8_t>> out;
        for (const auto& e : std::filesystem::directory_iterator(dest))
            out[e.path().filename().string()] = oktest::ReadAll(e.path().string());
        return out;
    }
};

TEST_F(RestoreJournal, TheWindowRestoresTheSetTheJournalDescribes) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.tabbednotebook1->setCurrentWidget(window.TabSheet2);
    const auto oldSet = Build("old.bin", 70000, 1);
    const auto newSet = Build("new.bin", 40000, 2);
    const auto newData = oktest::ReadAll(src + "new.bin");
    ASSERT_GE(newSet.size(), 3u);
    for (const auto& e : std::filesystem::directory_iterator(dest)) std::filesystem::remove(e.path());
    for (const auto& [name, bytes] : oldSet) oktest::WriteAll(dest + name, bytes);
    bool first = true;
    // The map iterates in name order, so home.001 is the segment already renamed. The later ones
    // wait under their partial names while the old segments still hold the final names.
    for (const auto& [name, bytes] : newSet) {
        oktest::WriteAll(dest + (first ? name : ok::TSegArchiver::PartialSegmentName(name)), bytes);
        first = false;
    }
    // The journal holds the new set's segment count as decimal text and a newline, "3\n" for three
    // segments.
    oktest::WriteAll(dest + ok::TSegArchiver::JournalName("home"), std::to_string(newSet.size()) + "\n");

    chooserAnswers.push_back(dest + "home.001");
    window.open2->click();
    ASSERT_EQ(window.CurrentRestorePage(), "TabSheet7");
    EXPECT_EQ(core.pickedbox.Lines(), std::vector<std::string>{src + "new.bin"});
    const QRect r = window.pickedbox->visualRect(window.pickedbox->model()->index(0, 0));
    QTest::mouseClick(window.pickedbox->viewport(), Qt::LeftButton, {}, r.center());
    window.next2->click();
    window.different->click();
    const std::string out = tmp / "out";
    window.Edit2->setText(Q(out));
    window.BitBtn3->click();
    window.BitBtn2->click();
    ASSERT_TRUE(WaitForTransferButton("OK"));
    EXPECT_EQ(Transfer()->BackingText(), "1 files successfully restored");
    Transfer()->transbtn->click();
    EXPECT_EQ(oktest::ReadAll(out + "/new.bin"), newData);
    // Comparing the whole folder, names and bytes, also catches a leftover journal, partial
    // segment or surplus old segment.
    std::map<std::string, std::vector<uint8_t>> now;
    for (const auto& e : std::filesystem::directory_iterator(dest)) now[e.path().filename().string()] = oktest::ReadAll(e.path().string());
    EXPECT_EQ(now, newSet) << "the commit was finished";
}

}  // namespace
