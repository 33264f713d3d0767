// The destination page beside the volumes, through the real window: the remotes of rclone (a
// stand-in rclone on PATH that prints remotes and folders and notes how it was called), browsing
// a remote's folders into the destination rclone:REMOTE:PATH, a remote that cannot be listed, no
// rclone at all, and the segment size chosen on the page, down to the segments a backup writes.
#include <QComboBox>
#include <QListWidget>

#include <cstdlib>
#include <filesystem>

#include "platform/file_system.h"
#include "platform/rclone_file_system.h"
#include "platform/text_file.h"
#include "platform/volumes.h"
#include "tests/ui/window_fixture.h"
#include "tests/support/rclone_server.h"
#include "ui/remote_folder_view.h"
#include "ui/volume_list.h"

namespace fs = std::filesystem;

namespace {

using oktest::ReadText;

class DestinationPageRemotes : public oktest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        bin = tmp / "bin/";
        calls = tmp / "rclone-calls.txt";
        fs::create_directories(bin);
        // One line per call, its arguments between '|'; each remote and folder as rclone lists it.
        oktest::WriteAll(bin + "rclone", "#!/bin/sh\n"
                                         "printf '|%s' \"$@\" >> '" + calls + "'; echo >> '" + calls + "'\n"
                                         "case \"$1|$2|$3\" in\n"
                                         "'listremotes||') printf 'nas:\\nmy box:\\nfar:\\nslow:\\n'\n"
                                         "  if [ -e '" + tmp / "configured-later" + "' ]; then echo 'later:'; fi ;;\n"
                                         "'lsf|--dirs-only|slow:') sleep 1; printf 'late/\\n' ;;\n"
                                         "'lsf|--dirs-only|nas:') printf 'photos/\\nbackups/\\n' ;;\n"
                                         "'lsf|--dirs-only|nas:backups/') printf 'laptop/\\n' ;;\n"
                                         "'lsf|--dirs-only|nas:backups/laptop/') ;;\n"
                                         "'lsf|--dirs-only|my box:') printf 'in there/\\n' ;;\n"
                                         "*) echo 'Failed to lsf: no connection' >&2; exit 3 ;;\n"
                                         "esac\n");
        fs::permissions(bin + "rclone", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

        const std::string setFile = tmp / "week.set";
        ok::WriteTextLines(setFile, {src + "*"});
        chooserAnswers.push_back(setFile);
        window.open1->click();
        ASSERT_EQ(window.CurrentBackupPage(), "TabSheet4");
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        WindowFixture::TearDown();
    }

    // The user picks an entry of the drive chooser (and waits for rclone's answer).
    void PickDrive(int index, bool wait = true) {
        window.DriveComboBox2->setCurrentIndex(index);
        emit window.DriveComboBox2->activated(index);
        if (wait) Settle();
    }
    // rclone has answered.
    void Settle() { ASSERT_TRUE(oktest::WaitFor([&] { return !window.RemoteFolders->Busy(); })); }
    int DriveIndex(const QString& text) const { return window.DriveComboBox2->findText(text); }
    // The user opens a folder of the remote's list.
    void OpenFolder(const QString& name) {
        const QList<QListWidgetItem*> found = window.RemoteFolders->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        emit window.RemoteFolders->itemActivated(found.front());
        Settle();
    }
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (int i = 0; i < window.RemoteFolders->count(); ++i) out.push_back(window.RemoteFolders->item(i)->text().toStdString());
        return out;
    }
    bool RemoteShown() const { return window.RemoteFolders->isVisibleTo(window.TabSheet5); }
    bool FileViewShown() const { return window.LsFileListView252->isVisibleTo(window.TabSheet5); }

    std::string bin, calls, oldPath;
};

TEST_F(DestinationPageRemotes, TheRemotesStandBesideTheVolumesAndAFolderOfOneBecomesTheDestination) {
    window.selectionnext->click();
    ASSERT_EQ(window.CurrentBackupPage(), "TabSheet5");
    const int volumes = static_cast<int>(ok::UserVolumes().size());
    ASSERT_EQ(window.DriveComboBox2->count(), volumes + 5);  // a separator, then the four remotes
    EXPECT_EQ(window.DriveComboBox2->itemText(volumes + 1), "nas:  [rclone]");
    EXPECT_EQ(window.DriveComboBox2->itemText(volumes + 2), "my box:  [rclone]");

    PickDrive(DriveIndex("nas:  [rclone]"));
    EXPECT_TRUE(RemoteShown());
    EXPECT_FALSE(FileViewShown());
    EXPECT_TRUE(window.DestFolder->isVisibleTo(window.TabSheet5));
    EXPECT_FALSE(window.DestHint->isVisibleTo(window.TabSheet5));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"backups", "photos"}));
    EXPECT_EQ(core.state.DestPath, "rclone:nas:");
    EXPECT_EQ(window.DestFolder->text(), "rclone:nas:");
    EXPECT_TRUE(window.destinationnext->isEnabled());
    EXPECT_EQ(window.Label7->text(), "UNKNOWN");

    OpenFolder("backups");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"..", "laptop"}));
    OpenFolder("laptop");
    EXPECT_EQ(Shown(), std::vector<std::string>{".."});
    EXPECT_EQ(core.state.DestPath, "rclone:nas:backups/laptop/");
    OpenFolder("..");
    EXPECT_EQ(core.state.DestPath, "rclone:nas:backups/");
    EXPECT_EQ(window.DestFolder->text(), "rclone:nas:backups/");
    EXPECT_FALSE(window.RemoteFolders->ListingFailed());

    // Every argument reaches rclone as it is, one each: no shell is in between.
    const std::string called = ReadText(calls);
    EXPECT_NE(called.find("|listremotes\n"), std::string::npos) << called;
    EXPECT_NE(called.find("|lsf|--dirs-only|nas:backups/laptop/\n"), std::string::npos) << called;

    // On through the wizard, the remote stays the destination.
    window.destinationnext->click();
    window.omnikeepnext->click();
    ASSERT_EQ(window.CurrentBackupPage(), "TabSheet11");
    EXPECT_EQ(core.state.DestPath, "rclone:nas:backups/");
    EXPECT_EQ(window.StatusPanel(3)->text(), "backing up to rclone:nas:backups/");

    // Back on the page, the remote and its folder are chosen again from the destination.
    window.BitBtn10->click();
    window.omnikeepprev->click();
    window.optionsprev->click();
    window.selectionnext->click();
    Settle();
    EXPECT_EQ(window.DriveComboBox2->currentText(), "nas:  [rclone]");
    EXPECT_TRUE(RemoteShown());
    // The chooser showed the remote already: its folder stays, as a volume's does.
    EXPECT_EQ(core.state.DestPath, "rclone:nas:backups/");
    EXPECT_EQ(window.RemoteFolders->Destination(), "rclone:nas:backups/");

    // A volume again: its folders, and the destination is the volume's.
    PickDrive(0);
    EXPECT_FALSE(RemoteShown());
    EXPECT_TRUE(FileViewShown());
    EXPECT_EQ(core.state.DestPath, window.DriveComboBox2->Drive());
    EXPECT_EQ(window.DestFolder->text().toStdString(), core.state.DestPath);
}

TEST_F(DestinationPageRemotes, ANameWithABlankIsOneArgumentAndARemoteThatCannotBeListedSaysSo) {
    window.selectionnext->click();
    PickDrive(DriveIndex("my box:  [rclone]"));
    EXPECT_EQ(Shown(), std::vector<std::string>{"in there"});
    OpenFolder("in there");  // rclone fails on it: the view stays where it was
    EXPECT_TRUE(window.RemoteFolders->ListingFailed());
    EXPECT_EQ(Shown(), std::vector<std::string>{"in there"});
    EXPECT_EQ(core.state.DestPath, "rclone:my box:");

    PickDrive(DriveIndex("far:  [rclone]"));
    EXPECT_TRUE(window.RemoteFolders->ListingFailed());
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(core.state.DestPath, "rclone:far:");
    EXPECT_NE(ReadText(calls).find("|lsf|--dirs-only|my box:in there/\n"), std::string::npos) << ReadText(calls);
}

// A slow remote never holds the window: the remote is the destination at once, and its answer,
// come after a volume was chosen again, changes nothing.
TEST_F(DestinationPageRemotes, ASlowRemoteDoesNotHoldTheWindow) {
    window.selectionnext->click();
    PickDrive(DriveIndex("slow:  [rclone]"), false);
    EXPECT_TRUE(window.RemoteFolders->Busy());
    EXPECT_EQ(core.state.DestPath, "rclone:slow:");
    EXPECT_TRUE(window.destinationnext->isEnabled());
    PickDrive(0, false);
    EXPECT_EQ(core.state.DestPath, window.DriveComboBox2->Drive());
    Settle();
    EXPECT_EQ(core.state.DestPath, window.DriveComboBox2->Drive());
    EXPECT_FALSE(RemoteShown());
    EXPECT_TRUE(FileViewShown());
}

// The Go page of a remote destination reads no label (of the volume the program happens to run
// on, here a labelled stick) and, as for a network drive, does not verify the archive.
TEST_F(DestinationPageRemotes, OnARemoteTheGoPageReadsNoLabelAndDoesNotVerify) {
    window.selectionnext->click();
    PickDrive(DriveIndex("nas:  [rclone]"));
    ok::ScopedVolumeLookup stick([](const std::string&, bool) {
        ok::VolumeInfo v;
        v.mountPoint = "/";
        v.type = ok::VolumeType::Removable;
        v.label = "STICK";
        v.labelKnown = true;
        return v;
    });
    core.options.verify = true;
    window.destinationnext->click();
    window.omnikeepnext->click();
    ASSERT_EQ(window.CurrentBackupPage(), "TabSheet11");
    EXPECT_EQ(window.Edit3->text(), "");
    EXPECT_FALSE(core.options.verify);
}

// A remote configured while the page shows appears at Refresh; the destination chosen stays.
TEST_F(DestinationPageRemotes, RefreshListsTheRemotesAgain) {
    window.selectionnext->click();
    PickDrive(DriveIndex("nas:  [rclone]"));
    OpenFolder("backups");
    EXPECT_EQ(DriveIndex("later:  [rclone]"), -1);
    oktest::WriteAll(tmp / "configured-later", std::string());
    window.refresh1->click();
    Settle();
    EXPECT_GE(DriveIndex("later:  [rclone]"), 0);
    EXPECT_EQ(window.DriveComboBox2->currentText(), "nas:  [rclone]");
    EXPECT_EQ(core.state.DestPath, "rclone:nas:backups/");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"..", "laptop"}));
}

TEST_F(DestinationPageRemotes, WithoutRcloneOnlyTheVolumesAreListed) {
    setenv("PATH", (tmp / "nothing-here").c_str(), 1);
    window.selectionnext->click();
    EXPECT_EQ(window.DriveComboBox2->count(), static_cast<int>(ok::UserVolumes().size()));
    EXPECT_FALSE(RemoteShown());
}

// The size chosen on the page is the size of the segments the backup writes; one typed that no
// segment can have is refused and the choice before it stays.
TEST_F(DestinationPageRemotes, TheSegmentSizeChosenOnThePageSizesTheSegments) {
    oktest::WriteAll(src + "noise.bin", oktest::RandomBytes(50000, 4));
    oktest::WriteAll(src + "a.txt", std::string("a few words"));
    core.options.method = ok::coNone;
    window.selectionnext->click();
    EXPECT_EQ(window.SegSizeBox->currentText(), "As the disk allows");
    EXPECT_EQ(core.options.segmentSize, 0);

    const int other = window.SegSizeBox->findText("Other size...");
    window.SegSizeBox->setCurrentIndex(window.SegSizeBox->findText("650M (CD)"));
    emit window.SegSizeBox->activated(window.SegSizeBox->currentIndex());
    EXPECT_EQ(core.options.segmentSize, 681574400);

    answers.texts = {"16K"};
    window.SegSizeBox->setCurrentIndex(other);
    emit window.SegSizeBox->activated(other);
    EXPECT_EQ(core.options.segmentSize, 16384);
    EXPECT_EQ(window.SegSizeBox->currentText(), "16K (16,384 bytes)");

    answers.texts = {"2G"};
    window.SegSizeBox->setCurrentIndex(window.SegSizeBox->findText("Other size..."));
    emit window.SegSizeBox->activated(window.SegSizeBox->currentIndex());
    EXPECT_TRUE(answers.Saw("message", "the segment size 2G (2,147,483,648 bytes) is larger than a segment can be: at "
                                       "most 2,100,000,000 bytes (2002M)"));
    EXPECT_EQ(core.options.segmentSize, 16384);
    EXPECT_EQ(window.SegSizeBox->currentText(), "16K (16,384 bytes)");

    WalkToGoPage(dest);
    window.BitBtn8->click();
    ASSERT_TRUE(WaitForTransferButton("OK")) << (ErrorMessages().empty() ? "" : ErrorMessages().front());
    ASSERT_TRUE(oktest::Exists(dest + "week.004"));
    for (const char* name : {"week.001", "week.002", "week.003"}) EXPECT_EQ(fs::file_size(dest + name), 16384u) << name;
    EXPECT_LT(fs::file_size(dest + "week.004"), 16384u);
}

// The whole way with rclone itself and a WebDAV server on loopback: the remote chosen on the
// page, a folder of it opened, a segment size chosen, Go; the segments arrive on the server.
TEST_F(DestinationPageRemotes, AWindowBackupGoesToTheFolderChosenOnARealRemote) {
    setenv("PATH", oldPath.c_str(), 1);
    if (!oktest::RcloneServer::Installed()) GTEST_SKIP() << "rclone is not installed (scripts/deps.sh installs it)";
    oktest::RcloneServer server(tmp / "store", tmp / "rclone.conf");
    setenv("RCLONE_CONFIG", server.Config().c_str(), 1);
    // As the program does at its start: rclone: paths go to the remote.
    const ok::ScopedFileSystem remotes(ok::RemoteAwareFileSystem());
    fs::create_directories(tmp / "store/b");
    oktest::WriteAll(src + "noise.bin", oktest::RandomBytes(40000, 5));
    core.options.method = ok::coNone;
    window.selectionnext->click();
    PickDrive(DriveIndex("t:  [rclone]"));
    EXPECT_EQ(Shown(), std::vector<std::string>{"b"});
    OpenFolder("b");
    EXPECT_EQ(core.state.DestPath, "rclone:t:b/");
    answers.texts = {"16K"};
    const int other = window.SegSizeBox->findText("Other size...");
    window.SegSizeBox->setCurrentIndex(other);
    emit window.SegSizeBox->activated(other);
    window.destinationnext->click();
    window.omnikeepnext->click();
    ASSERT_EQ(window.CurrentBackupPage(), "TabSheet11");
    window.BitBtn8->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return TransferCaption() == "OK" || !ErrorMessages().empty(); }, 60000));
    ASSERT_TRUE(ErrorMessages().empty()) << ErrorMessages().front();
    ASSERT_TRUE(WaitForTransferButton("OK"));
    EXPECT_TRUE(answers.Texts("message").empty()) << "no disk prompt for a remote";
    ASSERT_TRUE(oktest::Exists(tmp / "store/b/week.003"));
    EXPECT_EQ(fs::file_size(tmp / "store/b/week.001"), 16384u);
    EXPECT_EQ(fs::file_size(tmp / "store/b/week.002"), 16384u);
    unsetenv("RCLONE_CONFIG");
}

}  // namespace
