// The main window's destination page beside the volumes: the remotes of rclone with their
// folders, and the size of the segments.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "app/destination.h"
#include "app/remote_list.h"
#include "app/transfer_progress.h"
#include "app/wizard.h"
#include "ui/file_view.h"
#include "ui/main_window.h"
#include "ui/remote_folder_view.h"

namespace ok {

namespace {

// The entry of SegSizeBox that asks for a size of the user's own.
constexpr qint64 kOtherSize = -1;

struct SizeChoice {
    const char* text;
    qint64 bytes;
};
// The default first: the size the destination's capacity gives.
const SizeChoice kSizeChoices[] = {
    {QT_TRANSLATE_NOOP("Tmain", "As the disk allows"), 0},
    {QT_TRANSLATE_NOOP("Tmain", "Floppy (1,440,000 bytes)"), 1440000},
    {QT_TRANSLATE_NOOP("Tmain", "100M"), 100LL * 1024 * 1024},
    {QT_TRANSLATE_NOOP("Tmain", "650M (CD)"), 650LL * 1024 * 1024},
    {QT_TRANSLATE_NOOP("Tmain", "700M (CD)"), 700LL * 1024 * 1024},
    {QT_TRANSLATE_NOOP("Tmain", "2000M (the largest)"), 2000LL * 1024 * 1024},
    {QT_TRANSLATE_NOOP("Tmain", "Other size..."), kOtherSize},
};

}  // namespace

QWidget* Tmain::BuildSegmentSizeGroup(QWidget* page) {
    auto* group = new QGroupBox(tr("Segment Size"), page);
    group->setObjectName("SegmentSizeGroup");
    SegSizeBox = new QComboBox(group);
    SegSizeBox->setObjectName("SegSizeBox");
    SegSizeBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    SegSizeBox->setMinimumContentsLength(8);
    SegSizeBox->setToolTip(tr("The bytes each segment file holds. As the disk allows: from 1,440,000 on a "
                              "floppy to 2,100,000,000 on a large disk; 100 MB on a remote."));
    for (const SizeChoice& c : kSizeChoices) SegSizeBox->addItem(tr(c.text), c.bytes);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(SegSizeBox);
    connect(SegSizeBox, &QComboBox::activated, this, &Tmain::SegSizeBoxChange);
    return group;
}

void Tmain::ShowSegmentSize() {
    const qint64 bytes = core_.options.segmentSize;
    int at = SegSizeBox->findData(bytes);
    if (at < 0) {
        // A size of the user's own, before "Other size...".
        at = SegSizeBox->count() - 1;
        if (SegSizeBox->itemData(at - 1).toLongLong() != kSizeChoices[std::size(kSizeChoices) - 2].bytes)
            SegSizeBox->removeItem(--at);
        SegSizeBox->insertItem(at, QString::fromStdString(SegmentSizeText(bytes) + " (" + GroupedCount(bytes) + " bytes)"),
                               bytes);
    }
    SegSizeBox->setCurrentIndex(at);
    segSizeIndex_ = at;
}

void Tmain::SegSizeBoxChange(int index) {
    if (SegSizeBox->itemData(index).toLongLong() != kOtherSize) {
        core_.options.segmentSize = SegSizeBox->itemData(index).toLongLong();
        segSizeIndex_ = index;
        return;
    }
    std::string text = core_.options.segmentSize > 0 ? SegmentSizeText(core_.options.segmentSize) : "650M";
    if (core_.ui.AskText("Segment Size", "Bytes each segment holds (as 1440K, 650M or 1440000; K is 1024 bytes):",
                         text)) {
        const ParsedSegmentSize size = ParseSegmentSize(text);
        if (size.error.empty()) {
            core_.options.segmentSize = size.bytes;
            ShowSegmentSize();
            return;
        }
        core_.ui.ShowMessage(size.error, MessageKind::Error);
    }
    SegSizeBox->setCurrentIndex(segSizeIndex_);
}

void Tmain::ListRemotes() { DriveComboBox2->SetRemotes(ListRcloneRemotes()); }

void Tmain::ShowRemoteFolder(const RemoteFolder& folder) {
    LsFileListView252->setVisible(false);  // its stand-ins: the hint shows, the folder box hides
    DestHint->setVisible(false);
    RemoteFolders->setVisible(true);
    DestFolder->setVisible(true);
    // The remote chosen is the destination at once; its folders follow when rclone has answered.
    const std::string destination = RemoteDestinationText(folder);
    DestFolder->setText(QString::fromStdString(destination));
    DestFolder->setCursorPosition(0);
    ChooseRemoteDestination(core_, destination);
    RemoteFolders->SetFolder(folder);
}

void Tmain::ShowLocalFolders() {
    if (!RemoteFolders->isVisible() && !RemoteFolders->isVisibleTo(RemoteFolders->parentWidget())) return;
    RemoteFolders->setVisible(false);
    DestFolder->setVisible(LsFileListView252->isVisibleTo(LsFileListView252->parentWidget()));
    DestHint->setVisible(!DestFolder->isVisibleTo(DestFolder->parentWidget()));
    LsFileListView252Change();  // the folder box names the view's folder again
}

void Tmain::RemoteFoldersChange() {
    // A listing that ends after a volume was chosen again changes nothing.
    if (RemoteFolders->Folder().remote.empty() || !RemoteFolders->isVisibleTo(RemoteFolders->parentWidget())) return;
    const std::string destination = RemoteFolders->Destination();
    DestFolder->setText(QString::fromStdString(destination));
    DestFolder->setCursorPosition(0);
    ChooseRemoteDestination(core_, destination);
}

}  // namespace ok
