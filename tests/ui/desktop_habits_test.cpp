// What a desktop program is expected to do: open where it was left and always within the screen,
// keep its message boxes wide enough for their title, carry an icon of its own and show the
// icon theme's icons for files, folders and volumes.
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <gtest/gtest.h>

#include "app/app_core.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/test_support.h"
#include "tests/ui/qt_test_environment.h"
#include "ui/app_look.h"
#include "ui/main_window.h"
#include "ui/qt_user_interface.h"
#include "ui/volume_list.h"
#include "ui/window_place.h"

namespace {

TEST(WindowPlace, AWindowIsFittedIntoTheScreenWithItsTitleBarOnIt) {
    const QRect screen(0, 0, 1024, 768);
    const QMargins frame(4, 28, 4, 4);
    const QSize minimum(200, 150);
    const struct {
        const char* name;
        QPoint pos;
        QSize client;
        QRect expected;  // the frame
    } cases[] = {
        {"fits as it is", {100, 50}, {551, 550}, {100, 50, 559, 582}},
        {"above and left of the screen", {-20, -90}, {551, 550}, {0, 0, 559, 582}},
        {"off to the right and below", {900, 700}, {551, 550}, {465, 186, 559, 582}},
        {"larger than the screen", {0, 0}, {2000, 2000}, {0, 0, 1024, 768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ok::FittedGeometry(c.pos, c.client, frame, screen, minimum), c.expected);
    }
    // At a scale factor of 2 a screen of 1024 x 768 is 512 x 384 in the window's units: the
    // window shrinks (its pages scroll) and its title bar is on the screen.
    EXPECT_EQ(ok::FittedGeometry({256 - 275, 192 - 275}, {551, 550}, frame, QRect(0, 0, 512, 384), minimum),
              QRect(0, 0, 512, 384));
    // A window that cannot shrink enough keeps its title bar on the screen.
    const QRect tiny(0, 0, 300, 200);
    const QRect kept = ok::FittedGeometry({50, 50}, {551, 550}, frame, tiny, {400, 300});
    EXPECT_EQ(kept.topLeft(), QPoint(0, 0));
    EXPECT_EQ(kept.size(), QSize(408, 332));
}

class WindowPlaceFile : public ::testing::Test {
protected:
    oktest::ScriptedUi answers;
    ok::QtUserInterface ui{&answers};
    oktest::TempDir dir;
    std::string programDir() const { return dir.path() + "/"; }
};

TEST_F(WindowPlaceFile, TheMainWindowOpensWhereItWasClosed) {
    QRect left;
    {
        ok::AppCore core(ui);
        core.state.ProgramDir = programDir();
        ok::Tmain window(core);
        ui.Attach(&window, nullptr, &core);
        EXPECT_EQ(window.size(), QSize(551, 550)) << "the first start";
        window.RestoreWindowPlace();  // nothing saved yet: the first start's place
        EXPECT_EQ(window.size(), QSize(551, 550));
        window.resize(620, 580);
        window.move(30, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        left = window.geometry();
        window.close();  // FormClose keeps the place
        ui.Attach(nullptr, nullptr, nullptr);
    }
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(programDir() + ok::kWindowPlaceFile)));
    EXPECT_FALSE(ok::ReadWindowPlace(programDir()).isEmpty());

    ok::AppCore core(ui);
    core.state.ProgramDir = programDir();
    ok::Tmain window(core);
    ui.Attach(&window, nullptr, &core);
    window.RestoreWindowPlace();
    EXPECT_EQ(window.size(), QSize(620, 580));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.geometry(), left);
    ui.Attach(nullptr, nullptr, nullptr);
}

TEST_F(WindowPlaceFile, AnUnreadableOrForeignFileIsNoPlace) {
    EXPECT_TRUE(ok::ReadWindowPlace(programDir()).isEmpty());
    oktest::WriteAll(programDir() + ok::kWindowPlaceFile, std::string("something else\r\n"));
    EXPECT_TRUE(ok::ReadWindowPlace(programDir()).isEmpty());
    ok::SaveWindowPlace(programDir() + "missing/", QByteArray("x"));  // no error comes out
    ok::SaveWindowPlace(programDir(), QByteArray("\x01\x02geometry"));
    EXPECT_EQ(ok::ReadWindowPlace(programDir()), QByteArray("\x01\x02geometry"));
}

TEST_F(WindowPlaceFile, AWriteThatFailsKeepsThePlaceSavedBefore) {
    ok::SaveWindowPlace(programDir(), QByteArray("the place before"));
    {
        oktest::FaultFileSystem faults;
        ok::ScopedFileSystem scope(faults);
        faults.FailAt(oktest::FaultFileSystem::Op::Write, 1);  // the disk fills up mid-way
        ok::SaveWindowPlace(programDir(), QByteArray("a place not saved"));
        ASSERT_TRUE(faults.Hit());
    }
    EXPECT_EQ(ok::ReadWindowPlace(programDir()), QByteArray("the place before"));
}

TEST(ApplicationLook, OurIconInEverySizeAndBoxesAsWideAsTheirTitle) {
    const QIcon icon = ok::ApplicationIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 48, 256}) EXPECT_EQ(icon.pixmap(size, size).size(), QSize(size, size)) << size;

    QMessageBox box(QMessageBox::Information, "Corvane Omni-Keep", "OK", QMessageBox::Ok);
    ok::FitTitleOf(box);
    box.adjustSize();
    QFont bold = box.font();
    bold.setBold(true);
    EXPECT_GT(box.width(), QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + 100);
}

TEST(ApplicationLook, FilesAndVolumesGetTheirKindsIcon) {
    for (const char* name : {"letter.txt", "photo.jpg", "README", "archive.001"})
        EXPECT_FALSE(ok::FileIconFor(name).isNull()) << name;
    // The same kind of file: the same icon, looked up once.
    EXPECT_EQ(ok::FileIconFor("a.txt").cacheKey(), ok::FileIconFor("b.txt").cacheKey());
    bool rootListed = false;
    for (const ok::VolumeEntry& v : ok::UserVolumes()) {
        EXPECT_FALSE(v.iconName.isEmpty()) << v.mountPoint.toStdString();
        if (v.mountPoint == "/") rootListed = true;
    }
    EXPECT_TRUE(rootListed);
}

}  // namespace
