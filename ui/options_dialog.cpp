#include "ui/options_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "ui/password_dialog.h"
#include "ui/volume_list.h"

namespace ok {

Toptform::Toptform(AppCore& core, QWidget* parent) : QDialog(parent), core_(core) {
    setObjectName("optform");
    setWindowTitle(tr("Options"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    BitBtn7 = new QPushButton(tr("&Password"), this);
    BitBtn7->setObjectName("BitBtn7");
    BitBtn7->setToolTip(tr("password protect archive"));

    compbox = new QComboBox(this);
    compbox->setObjectName("compbox");
    compbox->addItems({"none", "lzh", "lzh5", "rle"});
    Label1 = new QLabel(tr("Compression"), this);
    Label1->setObjectName("Label1");
    Label1->setBuddy(compbox);

    // The temporary files go to a folder: the system's temporary folder or a volume, or any
    // folder typed in.
    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setObjectName("DriveComboBox1");
    DriveComboBox1->setEditable(true);
    DriveComboBox1->setToolTip(tr("write temporary file to drive"));
    QString temp = QDir::tempPath();
    if (!temp.endsWith('/')) temp += '/';
    DriveComboBox1->addItem(temp);
    for (const VolumeEntry& v : UserVolumes())
        if (v.mountPoint != temp) DriveComboBox1->addItem(v.mountPoint);
    DriveComboBox1->setMinimumWidth(160);
    Label2 = new QLabel(tr("Temp File"), this);
    Label2->setObjectName("Label2");
    Label2->setBuddy(DriveComboBox1);

    validate1 = new QCheckBox(tr("&Verify"), this);
    validate1->setObjectName("validate1");
    validate1->setToolTip(tr("check archive integrity"));
    change_check = new QCheckBox(tr("Backup &changed files"), this);
    change_check->setObjectName("change_check");
    change_check->setToolTip(tr("backup only files that have changed since last backup"));
    subfolder1 = new QCheckBox(tr("Include &SubFolders"), this);
    subfolder1->setObjectName("subfolder1");
    subfolder1->setToolTip(tr("backup files in subdirectories too"));
    locked = new QCheckBox(tr("&Backup Locked Files"), this);
    locked->setObjectName("locked");

    BitBtn1 = new QPushButton(tr("&Ok"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(compbox, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(DriveComboBox1, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* checks = new QVBoxLayout;
    for (QCheckBox* c : {validate1, change_check, subfolder1, locked}) checks->addWidget(c);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn7);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addLayout(checks);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    connect(BitBtn7, &QPushButton::clicked, this, &Toptform::BitBtn7Click);
    connect(compbox, &QComboBox::activated, this, &Toptform::compboxChange);
    connect(validate1, &QCheckBox::clicked, this, &Toptform::validate1Click);
    connect(change_check, &QCheckBox::clicked, this, &Toptform::change_checkClick);
    connect(subfolder1, &QCheckBox::clicked, this, &Toptform::subfolder1Click);
    connect(locked, &QCheckBox::clicked, this, &Toptform::lockedClick);
    connect(DriveComboBox1, &QComboBox::currentTextChanged, this, &Toptform::DriveComboBox1Change);
    connect(BitBtn1, &QPushButton::clicked, this, &Toptform::BitBtn1Click);

    FormShow();
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
}

std::string Toptform::TempFolder() const {
    QString t = DriveComboBox1->currentText().trimmed();
    if (!t.isEmpty() && !t.endsWith('/')) t += '/';
    return t.toStdString();
}

void Toptform::FormShow() {
    // wired in phase 2: the boxes from LockedFlag, ChangedFlag, SubdirFlag, ValidateFlag (then
    // subfolder1 ticked), compbox "lzh5" and CompressionName "lzh5", DriveComboBox1 from TempDrive.
}

void Toptform::BitBtn7Click() { (new Tpwform(core_, this))->show(); }

void Toptform::compboxChange() {
    // wired in phase 2: CompressionName = the item's text.
}

void Toptform::validate1Click() {
    // wired in phase 2: ValidateFlag "validate" / "novalidate".
}

void Toptform::change_checkClick() {
    // wired in phase 2: ChangedFlag "changed" / "same".
}

void Toptform::subfolder1Click() {
    // wired in phase 2: SubdirFlag "subdir" / "nonsub".
}

void Toptform::lockedClick() {
    // wired in phase 2: LockedFlag "locked" / "notlocked".
}

void Toptform::DriveComboBox1Change() {
    // wired in phase 2: nothing until closing (the folder is taken when the dialog closes).
}

void Toptform::BitBtn1Click() {
    // wired in phase 2: Options OK (the main settings file when SetName is not empty).
    close();
}

void Toptform::FormClose() {
    // wired in phase 2: Options closing (the options file and the fields, SegTmpDir).
}

void Toptform::keyPressEvent(QKeyEvent* event) {
    // OK is the only way out: Escape does not close the dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Toptform::closeEvent(QCloseEvent* event) {
    FormClose();
    QDialog::closeEvent(event);
}

}  // namespace ok
