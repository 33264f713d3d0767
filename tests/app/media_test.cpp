// The media utilities: free space and capacity in the program's unit, Eject On Exit, Format,
// Scan and the volume label, checked through stand-in tools that record their argument vectors.
#include "app/media.h"

#include <gtest/gtest.h>

#include "app/destination.h"
#include "app/startup.h"
#include "platform/paths.h"
#include "platform/volumes.h"
#include "tests/app/app_fixture.h"
#include "tests/support/stub_programs.h"

namespace {

using Argv = std::vector<std::string>;

// A destination path with blanks, quotes and shell characters: it must reach a tool as one
// argument, unchanged.
const std::string kAwkwardMount = "/media/ann/My \"Disk\" 'x' $(touch y); `z` &";

// Nothing here touches a real disk: lookup decides what volume a path seems to lie on, and stubs
// supplies the tools and records how each was called. A test adds the tools it wants found and
// calls FakeVolume before the code under test, since a tool not added counts as not installed.
class MediaTest : public oktest::AppFixture {
protected:
    // Every volume lookup answers with this volume, mounted at the path asked about.
    void FakeVolume(ok::VolumeType type, const std::string& device = "/dev/sdz1", const std::string& disk = "/dev/sdz",
                    const std::string& fsType = "vfat", const std::string& label = "OLD") {
        // Emplacing ends the former lookup before the new one starts, so a test may call
        // FakeVolume repeatedly to change the volume. The lambda copies its values because the
        // reference parameters are gone by the time a lookup is made.
        lookup.emplace([=](const std::string& path, bool) {
            ok::VolumeInfo v;
            v.mountPoint = ok::IncludeTrailingPathDelimiter(path);
            v.device = device;
            v.disk = disk;
            v.fsType = fsType;
            v.type = type;
            // Marks the label as really read; without this mark the label is no basis for
            // comparing with a typed one.
            v.labelKnown = true;
            v.label = label;
            return v;
        });
    }

    oktest::StubPrograms stubs;
    std::optional<ok::ScopedVolumeLookup> lookup;
};

// Both divisions drop the remainder, so one unit is 1024000 bytes: 1457664 / 1024 is 1423, and
// 1423 / 1000 is 1, while 1023999 gives 0. Negative sizes give 0 and sizes too large for int32 are
// held at its maximum.
TEST(MegabytesOf, DividesBy1024ThenBy1000) {
    const struct {
        int64_t bytes;
        int32_t mb;
    } cases[] = {
        {1457664, 1},            // a 1.44 MB floppy
        {100000000, 97},
        {10000000000, 9765},
        {1024000 * 2, 2},
        {1023999, 0},
        {-1, 0},                 // a failed query
        {INT64_MAX, INT32_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(ok::MegabytesOf(c.bytes), c.mb) << c.bytes;
}

TEST_F(MediaTest, EjectOnExitUnmountsThenPowersOffTheRemovableMedium) {
    stubs.Add("udisksctl");
    // Installed as well, yet absent from the calls expected below: eject is not used when
    // udisksctl can do the work.
    stubs.Add("eject");
    FakeVolume(ok::VolumeType::Removable);
    core.state.DestPath = kAwkwardMount + "/bak/";
    core.options.eject = ok::EjectChoice::Yes;
    ok::CloseProgram(core);
    // Unmount names the partition and power-off the whole disk, in that order, because a disk
    // should not lose power while its file system is still mounted.
    EXPECT_EQ(stubs.Calls(), (std::vector<Argv>{{"udisksctl", "unmount", "-b", "/dev/sdz1", "--no-user-interaction"},
                                                {"udisksctl", "power-off", "-b", "/dev/sdz", "--no-user-interaction"}}));
    // Closing also saves the settings, whether or not a medium is ejected.
    EXPECT_TRUE(std::filesystem::exists(programDir + "tesmol64.ini"));
    EXPECT_TRUE(ui.Dialogs().empty());
}

TEST_F(MediaTest, NoEjectWhenTheFlagIsNotYes) {
    stubs.Add("udisksctl");
    FakeVolume(ok::VolumeType::Removable);
    core.state.DestPath = "/media/usb/";
    // Unset is treated like No: only a clear Yes ejects.
    for (const ok::EjectChoice choice : {ok::EjectChoice::No, ok::EjectChoice::Unset}) {
        core.options.eject = choice;
        ok::CloseProgram(core);
    }
    EXPECT_TRUE(stubs.Calls().empty());
}

TEST_F(MediaTest, FixedNetworkAndRamVolumesAreNeverEjected) {
    stubs.Add("udisksctl");
    stubs.Add("eject");
    core.state.DestPath = "/home/ann/bak/";
    // Unknown is in the list, so a volume whose type could not be found out is left alone as well.
    for (auto type : {ok::VolumeType::Fixed, ok::VolumeType::Network, ok::VolumeType::Ram, ok::VolumeType::Unknown}) {
        FakeVolume(type);
        ok::EjectMedium(core);
    }
    EXPECT_TRUE(stubs.Calls().empty());
}

TEST_F(MediaTest, AFailedUnmountStopsBeforePowerOff) {
    stubs.Add("udisksctl", 1);
    FakeVolume(ok::VolumeType::Removable);
    core.state.DestPath = "/media/usb/";
    ok::EjectMedium(core);
    // Just the unmount was tried: the power-off is skipped, and the user gets no dialog about it.
    ASSERT_EQ(stubs.Calls().size(), 1u);
    EXPECT_EQ(stubs.Calls()[0][1], "unmount");
    EXPECT_TRUE(ui.Dialogs().empty());
}

TEST_F(MediaTest, WithoutUdisksTheEjectToolTakesTheDeviceOrTheMountPoint) {
    stubs.Add("eject");
    FakeVolume(ok::VolumeType::Removable);
    core.state.DestPath = "/media/usb/";
    ok::EjectMedium(core);
    // With no device known, eject is given the mount point instead, without its trailing slash.
    FakeVolume(ok::VolumeType::Optical, "", "");
    core.state.DestPath = kAwkwardMount + "/";
    ok::EjectMedium(core);
    EXPECT_EQ(stubs.Calls(), (std::vector<Argv>{{"eject", "/dev/sdz1"}, {"eject", kAwkwardMount}}));
}

TEST_F(MediaTest, NoToolsMeansNothingHappens) {
    FakeVolume(ok::VolumeType::Removable);
    core.state.DestPath = "/media/usb/";
    core.options.eject = ok::EjectChoice::Yes;
    ok::CloseProgram(core);
    ok::ScanDestinationMedium(core);
    // The callback that measures the disk again may be left out, so a null one must be accepted.
    ok::FormatDestinationMedium(core, "/media/usb/", nullptr);
    EXPECT_TRUE(ui.Dialogs().empty());
}

TEST_F(MediaTest, FormatOpensTheDiskUtilityForARemovableMediumAndRemeasures) {
    stubs.Add("gnome-disks");
    FakeVolume(ok::VolumeType::Removable);
    int measured = 0;
    ok::FormatDestinationMedium(core, kAwkwardMount + "/", [&] {
        ++measured;
        // The callback runs while the cursor is still busy; it turns back to normal only after the
        // measuring is over.
        EXPECT_EQ(ui.Texts("cursor").back(), "busy");
    });
    EXPECT_EQ(measured, 1);
    EXPECT_EQ(ui.Texts("cursor").back(), "normal");
    // The disk utility is started without waiting for it to end, so its call may be recorded a
    // little after the function returns.
    ASSERT_TRUE(stubs.WaitForCalls(1));
    EXPECT_EQ(stubs.Calls(), (std::vector<Argv>{{"gnome-disks", "--block-device", "/dev/sdz1", "--format-device"}}));
}

TEST_F(MediaTest, FormatOfAHardDiskStartsNothingButStillRemeasures) {
    stubs.Add("gnome-disks");
    FakeVolume(ok::VolumeType::Fixed);
    int measured = 0;
    ok::FormatDestinationMedium(core, "/home/ann/", [&] { ++measured; });
    EXPECT_EQ(measured, 1);
    // Asked directly with the format flag, StartDiskUtility refuses the fixed disk too, so the
    // guard does not depend on the caller above.
    EXPECT_FALSE(ok::StartDiskUtility("/home/ann/", true));
    EXPECT_TRUE(stubs.Calls().empty());
}

// Scanning is allowed on a fixed disk, unlike formatting, and opens the utility without
// --format-device.
TEST_F(MediaTest, ScanStartsTheDiskUtilityForTheDestinationsDevice) {
    stubs.Add("gnome-disks");
    FakeVolume(ok::VolumeType::Fixed, "/dev/nvme0n1p2", "/dev/nvme0n1", "ext4");
    core.state.DestPath = kAwkwardMount + "/bak/";
    ok::ScanDestinationMedium(core);
    ASSERT_TRUE(stubs.WaitForCalls(1));
    EXPECT_EQ(stubs.Calls(), (std::vector<Argv>{{"gnome-disks", "--block-device", "/dev/nvme0n1p2"}}));
    EXPECT_TRUE(ui.Dialogs().empty());
}

TEST_F(MediaTest, TheLabelGoesToTheFileSystemsToolAsOneArgument) {
    stubs.Add("btrfs");
    stubs.Add("e2label");
    stubs.Add("fatlabel");
    // It starts with -r, which fatlabel reads as the option to remove a label, and holds quotes
    // and a dollar sign that a shell would change.
    const std::string label = "-r \"B\" 'k' $x";
    FakeVolume(ok::VolumeType::Fixed, "/dev/sdz1", "/dev/sdz", "btrfs");
    // btrfs gets the mount point, while the ext4 and vfat tools below get the device.
    EXPECT_TRUE(ok::SetVolumeLabel(kAwkwardMount + "/", label));
    FakeVolume(ok::VolumeType::Removable, "/dev/sdz1", "/dev/sdz", "ext4");
    EXPECT_TRUE(ok::SetVolumeLabel("/media/usb/", label));
    FakeVolume(ok::VolumeType::Removable, "/dev/sdz1", "/dev/sdz", "vfat");
    EXPECT_TRUE(ok::SetVolumeLabel("/media/usb/", "BACKUP"));
    // An empty label on vfat becomes the removal option instead of an empty argument.
    EXPECT_TRUE(ok::SetVolumeLabel("/media/usb/", ""));
    EXPECT_EQ(stubs.Calls(), (std::vector<Argv>{{"btrfs", "filesystem", "label", "--", kAwkwardMount, label},
                                                {"e2label", "/dev/sdz1", label},
                                                {"fatlabel", "--", "/dev/sdz1", "BACKUP"},
                                                {"fatlabel", "-r", "/dev/sdz1"}}));
}

TEST_F(MediaTest, AnUnchangedLabelOrAMissingToolRunsNothing) {
    stubs.Add("e2label", 1);
    FakeVolume(ok::VolumeType::Fixed, "/dev/sdz1", "/dev/sdz", "ext4", "SAME");
    // The installed e2label would fail if run, so true shows that an equal label is settled before
    // any tool is tried.
    EXPECT_TRUE(ok::SetVolumeLabel("/media/usb/", "SAME"));
    EXPECT_TRUE(stubs.Calls().empty());
    EXPECT_FALSE(ok::SetVolumeLabel("/media/usb/", "OTHER"));  // the tool failed
    EXPECT_EQ(stubs.Calls().size(), 1u);
    FakeVolume(ok::VolumeType::Fixed, "/dev/sdz1", "/dev/sdz", "xfs");
    // No tool is chosen for xfs, so the result is false and the count of calls stays at 1.
    EXPECT_FALSE(ok::SetVolumeLabel("/media/usb/", "OTHER"));
    FakeVolume(ok::VolumeType::Removable, "/dev/sdz1", "/dev/sdz", "exfat");
    EXPECT_FALSE(ok::SetVolumeLabel("/media/usb/", "OTHER"));  // exfatlabel is not installed
    EXPECT_EQ(stubs.Calls().size(), 1u);
}

// Go writes the disk label only on a removable medium, and only a text the user typed in place
// of the label read: a long label left as it was is not cut, an empty box removes nothing, and
// the system disk is never relabelled.
TEST_F(MediaTest, GoWritesOnlyALabelTheUserTypedOnARemovableMedium) {
    stubs.Add("fatlabel");
    stubs.Add("e2label");
    // One volume and typed text per case. FAT labels hold 11 characters, so "A LONGER NEW LABEL"
    // is cut to "A LONGER NE" before fatlabel sees it.
    struct Case {
        ok::VolumeType type;
        std::string fs, read, typed;
        Argv call;  // empty: nothing is run
    } cases[] = {
        {ok::VolumeType::Removable, "vfat", "OLD", "NEW", {"fatlabel", "--", "/dev/sdz1", "NEW"}},
        {ok::VolumeType::Removable, "vfat", "OLD", "A LONGER NEW LABEL", {"fatlabel", "--", "/dev/sdz1", "A LONGER NE"}},
        {ok::VolumeType::Removable, "ext4", "MY BACKUP DISK 2", "MY BACKUP DISK 2", {}},
        {ok::VolumeType::Removable, "vfat", "OLD", "", {}},
        {ok::VolumeType::Fixed, "ext4", "root", "BACKUP", {}},
        {ok::VolumeType::Network, "ext4", "share", "BACKUP", {}},
    };
    for (const auto& c : cases) {
        FakeVolume(c.type, "/dev/sdz1", "/dev/sdz", c.fs, c.read);
        // The recorded calls add up over the whole loop, so each case is judged by what it adds to
        // this count.
        const size_t before = stubs.Calls().size();
        ok::SetDestinationLabel("/media/usb/", c.typed);
        const auto calls = stubs.Calls();
        if (c.call.empty()) EXPECT_EQ(calls.size(), before) << c.typed;
        else {
            ASSERT_EQ(calls.size(), before + 1) << c.typed;
            EXPECT_EQ(calls.back(), c.call);
        }
    }
    // A label that could not be read gives nothing to compare with: nothing is written.
    lookup.emplace([](const std::string&, bool) {
        // labelKnown is deliberately not set here, in contrast to FakeVolume.
        ok::VolumeInfo v;
        v.mountPoint = "/media/usb/";
        v.device = "/dev/sdz1";
        v.fsType = "vfat";
        v.type = ok::VolumeType::Removable;
        return v;
    });
    ok::SetDestinationLabel("/media/usb/", "STALE");
    // The two calls are those of the first two cases; the stale text added none.
    EXPECT_EQ(stubs.Calls().size(), 2u);
}

TEST_F(MediaTest, ReadVolumeLabelReportsWhetherItCouldRead) {
    FakeVolume(ok::VolumeType::Removable, "/dev/sdz1", "/dev/sdz", "vfat", "STICK");
    std::string label = "before";
    EXPECT_TRUE(ok::ReadVolumeLabel("/media/usb/", label));
    EXPECT_EQ(label, "STICK");
    lookup.emplace([](const std::string&, bool) { return ok::VolumeInfo{}; });
    // Reset so that the check below can tell an untouched label from one that was emptied or still
    // says STICK.
    label = "before";
    EXPECT_FALSE(ok::ReadVolumeLabel("/media/usb/", label));
    EXPECT_EQ(label, "before");
}

}  // namespace
