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
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "app/settings.h"
#include "ui/password_dialog.h"
#include "ui/volume_list.h"

namespace ok {

Toptform::Toptform(AppCore& core, QWidget* parent) : QDialog(parent), core_(core) {
    setObjectName("optform");
    setWindowTitle(tr("Options"));
    // CustomizeWindowHint drops the default title-bar buttons, and WindowTitleHint brings back
    // only the title.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    // Qt frees the dialog after it closes, so it must be created with new and a caller must not
    // use its pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);

    BitBtn7 = new QPushButton(tr("&Password"), this);
    BitBtn7->setObjectName("BitBtn7");
    BitBtn7->setToolTip(tr("password protect archive"));

    compbox = new QComboBox(this);
    compbox->setObjectName("compbox");
    for (const char* item : OptionsDialogModel::kCompressionItems) compbox->addItem(QString::fromLatin1(item));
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
    // Gives the entry the form TempFolder() returns, so "/tmp" is listed as "/tmp/" and a volume
    // with that same text is not added twice.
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

    // Connected only after the boxes are filled: the first addItem already changes the current
    // text, and DriveComboBox1Change would then use a model_ that is still null.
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

// Defined here because the header only forward-declares OptionsDialogModel, and unique_ptr needs
// the full type to delete it.
Toptform::~Toptform() = default;

// Trims the typed text and adds a missing slash: " /var/tmp " gives "/var/tmp/". Blank text stays
// empty instead of turning into "/", the root folder.
std::string Toptform::TempFolder() const {
    QString t = DriveComboBox1->currentText().trimmed();
    if (!t.isEmpty() && !t.endsWith('/')) t += '/';
    return t.toStdString();
}

void Toptform::FormShow() {
    // The opening decides the boxes (Include SubFolders always ticked, compression reset to
    // lzh5); the dialog only shows them.
    model_ = std::make_unique<OptionsDialogModel>(core_);
    // currentTextChanged also fires on changes made by code, so without the blocker filling the
    // box would report back to the model. The check boxes need none, as clicked is not emitted by
    // setChecked.
    const QSignalBlocker b1(compbox), b2(DriveComboBox1);
    locked->setChecked(model_->locked);
    change_check->setChecked(model_->change_check);
    subfolder1->setChecked(model_->subfolder1);
    validate1->setChecked(model_->validate1);
    // A name missing from the list gives -1, which leaves the box with no selection.
    compbox->setCurrentIndex(compbox->findText(QString::fromStdString(model_->compbox)));
    const QString temp = QString::fromStdString(model_->tempFolder);
    // With no stored folder the box stays on its first entry, the system's temporary folder, and
    // FormClose passes that to the model.
    if (!temp.isEmpty()) {
        int i = DriveComboBox1->findText(temp);
        // A folder that is neither the system's nor a volume is put at the top of the list so that
        // it can be selected.
        if (i < 0) {
            DriveComboBox1->insertItem(0, temp);
            i = 0;
        }
        DriveComboBox1->setCurrentIndex(i);
    }
}

void Toptform::BitBtn7Click() { (new Tpwform(core_, this))->show(); }

void Toptform::compboxChange() { model_->CompressionChosen(compbox->currentText().toStdString()); }

void Toptform::validate1Click() { model_->VerifyChosen(validate1->isChecked()); }

void Toptform::change_checkClick() { model_->ChangedOnlyChosen(change_check->isChecked()); }

void Toptform::subfolder1Click() { model_->SubfoldersChosen(subfolder1->isChecked()); }

void Toptform::lockedClick() { model_->LockedFilesChosen(locked->isChecked()); }

// Runs on each edit of the text, so the model also receives half-typed folders; FormClose passes
// the final one.
void Toptform::DriveComboBox1Change() { model_->TempFolderChosen(TempFolder()); }

void Toptform::BitBtn1Click() {
    model_->SaveMainSettings();
    // Leads through closeEvent to FormClose, so the options are saved after the main settings.
    close();
}

void Toptform::FormClose() {
    // Closing writes the options file once, however the dialog is closed.
    if (closed_) return;
    closed_ = true;
    // Read once more from the box, since a folder shown by FormShow and never edited has sent no
    // signal.
    model_->TempFolderChosen(TempFolder());
    model_->SaveOptions();
}

void Toptform::keyPressEvent(QKeyEvent* event) {
    // Escape closes the dialog as OK does: every choice took effect when it was made, and the
    // settings are written as OK writes them.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        BitBtn1Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Toptform::closeEvent(QCloseEvent* event) {
    FormClose();
    QDialog::closeEvent(event);
}

}  // namespace ok
