/*
 * Builds the dialog for an unattended backup and connects its controls to the AutoBakForm model.
 * Compression, the two check boxes and the destination go to the model as the user changes them,
 * while the set path in Edit2 is read when OK or Schedule is pressed. OK hands that path to the
 * model's WriteShortcut; Schedule stores it in the shared AppState and calls ScheduleAutoBak with
 * the core's options. FormShow loads the controls from the model at the end of construction.
 */
#include "ui/autobak_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "app/sets.h"
#include "desktop/backup_schedule.h"
#include "desktop/desktop_places.h"
#include "desktop/shortcuts.h"
#include "platform/errors.h"
#include "ui/file_dialogs.h"
#include "ui/autobak_dest_dialog.h"

namespace ok {

// Keeps core by reference, so the AppCore must outlive the dialog.
Tautobakform::Tautobakform(AppCore& core, QWidget* parent)
    : QDialog(parent), core_(core), model_(std::make_unique<AutoBakForm>(core)) {
    setObjectName("autobakform");
    setWindowTitle(tr("AutoBak Parameters"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing deletes the dialog: it has to be created with new, and a pointer to it must not be
    // used after close().
    setAttribute(Qt::WA_DeleteOnClose);

    compression = new QComboBox(this);
    compression->setObjectName("compression");
    for (const std::string& item : model_->OpeningView().compressionItems)
        compression->addItem(QString::fromStdString(item));
    compression->setPlaceholderText(tr("compression"));
    // Adding the first item to an empty combo box selects it. Index -1 takes that back, so the
    // placeholder shows until a text is picked.
    compression->setCurrentIndex(-1);
    changed1 = new QCheckBox(tr("&Changed Files"), this);
    changed1->setObjectName("changed1");
    subdir1 = new QCheckBox(tr("Include &SubFolders"), this);
    subdir1->setObjectName("subdir1");

    Label1 = new QLabel(tr("Destination"), this);
    Label1->setObjectName("Label1");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    destbtn = new QPushButton(tr("..."), this);
    destbtn->setObjectName("destbtn");
    Label2 = new QLabel(tr("Backup .set"), this);
    Label2->setObjectName("Label2");
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    setbtn = new QPushButton(tr("..."), this);
    setbtn->setObjectName("setbtn");
    for (QPushButton* b : {destbtn, setbtn}) b->setFixedWidth(32);
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);
    BitBtn1 = new QPushButton(tr("&OK"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);

    auto* grid = new QGridLayout;
    auto* compressionLabel = new QLabel(tr("Compression"), this);
    compressionLabel->setObjectName("Label3");
    compressionLabel->setBuddy(compression);
    grid->addWidget(compressionLabel, 0, 0);
    grid->addWidget(compression, 0, 1, 1, 2);
    grid->addWidget(changed1, 1, 1, 1, 2);
    grid->addWidget(subdir1, 2, 1, 1, 2);
    grid->addWidget(Label1, 3, 0);
    grid->addWidget(Edit1, 3, 1);
    grid->addWidget(destbtn, 3, 2);
    grid->addWidget(Label2, 4, 0);
    grid->addWidget(Edit2, 4, 1);
    grid->addWidget(setbtn, 4, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, 240);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);

    schedulebox = new QGroupBox(tr("Schedule"), this);
    schedulebox->setObjectName("schedulebox");
    schedulewhen = new QComboBox(schedulebox);
    schedulewhen->setObjectName("schedulewhen");
    schedulewhen->addItem(tr("every day"));
    // The order matters: index 0 is "every day", and schedulebtnClick uses index 1 to 7 as a
    // position in WeekDays(), so the names must follow that table's order.
    for (const char* day : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"})
        schedulewhen->addItem(tr("every %1").arg(tr(day)));
    scheduletime = new QTimeEdit(QTime(2, 30), schedulebox);
    scheduletime->setObjectName("scheduletime");
    scheduletime->setDisplayFormat("HH:mm");
    schedulebtn = new QPushButton(tr("S&chedule"), schedulebox);
    schedulebtn->setObjectName("schedulebtn");
    schedulebtn->setToolTip(tr("run this backup at that time by a systemd user timer (or cron), "
                               "as 'omnikeep schedule' does"));
    auto* scheduleRow = new QHBoxLayout(schedulebox);
    scheduleRow->addWidget(schedulewhen);
    scheduleRow->addWidget(new QLabel(tr("at"), schedulebox));
    scheduleRow->addWidget(scheduletime);
    scheduleRow->addStretch(1);
    scheduleRow->addWidget(schedulebtn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->addWidget(schedulebox);

    // activated and clicked report the user's actions, not setCurrentIndex or setChecked, so
    // FormShow can fill these controls without writing to the model. textChanged also fires for
    // setText, which is why Edit1Change needs a guard.
    connect(compression, &QComboBox::activated, this, &Tautobakform::compressionChange);
    connect(changed1, &QCheckBox::clicked, this, &Tautobakform::changed1Click);
    connect(subdir1, &QCheckBox::clicked, this, &Tautobakform::subdir1Click);
    connect(Edit1, &QLineEdit::textChanged, this, &Tautobakform::Edit1Change);
    connect(destbtn, &QPushButton::clicked, this, &Tautobakform::destbtnClick);
    connect(setbtn, &QPushButton::clicked, this, &Tautobakform::setbtnClick);
    connect(BitBtn1, &QPushButton::clicked, this, &Tautobakform::BitBtn1Click);
    connect(schedulebtn, &QPushButton::clicked, this, &Tautobakform::schedulebtnClick);
    FormShow();
}

// Defined here because the header only forward-declares AutoBakForm, and unique_ptr needs the
// complete type to delete it.
Tautobakform::~Tautobakform() = default;

void Tautobakform::FormShow() {
    // The controls show the option fields the next backup uses; they write them as they change.
    opening_ = true;
    const AutoBakForm::View v = model_->OpeningView();
    // findText returns -1 when no item has the stored text; the box then shows no choice instead
    // of a wrong one.
    compression->setCurrentIndex(compression->findText(QString::fromStdString(v.compressionText)));
    changed1->setChecked(v.changedChecked);
    subdir1->setChecked(v.subdirChecked);
    Edit1->setText(QString::fromStdString(v.edit1));
    Edit2->setText(QString::fromStdString(v.edit2));
    // setText leaves the cursor at the end; moving it to 0 shows the beginning of a path longer
    // than the box.
    Edit1->setCursorPosition(0);
    Edit2->setCursorPosition(0);
    opening_ = false;
}

void Tautobakform::compressionChange() { model_->CompressionChosen(compression->currentText().toStdString()); }

void Tautobakform::changed1Click() { model_->ChangedOnlyChosen(changed1->isChecked()); }

void Tautobakform::subdir1Click() { model_->SubfoldersChosen(subdir1->isChecked()); }

// While opening_ is set the text comes from the model itself and is not written back.
void Tautobakform::Edit1Change() {
    if (!opening_) model_->DestinationEdited(Edit1->text().toStdString());
}

// show() returns at once. The folder dialog works on Edit1 directly, so a folder put there reaches
// the model through Edit1Change, just like typed text.
void Tautobakform::destbtnClick() { (new Tautobakdest(Edit1, this))->show(); }

// Edit2 stays as it was when the file dialog is cancelled (no value) or when the model does not
// accept the file.
void Tautobakform::setbtnClick() {
    FileDialogRequest request;
    request.title = tr("Open Backup Set");
    request.folder = QString::fromStdString(model_->SetDialogFolder());
    request.filter = QtFilter(kSetFileFilter);
    const std::optional<std::string> chosen = ChooseFile(this, request);
    if (chosen && model_->SetFileChosen(*chosen)) {
        // Shows SetPath from the state rather than the chosen name, so the box and the state
        // agree.
        Edit2->setText(QString::fromStdString(core_.state.SetPath));
        Edit2->setCursorPosition(0);
    }
}

// Stays open with its entries kept unless the model's result asks to close.
void Tautobakform::BitBtn1Click() {
    if (model_->WriteShortcut(Edit2->text().toStdString()).closeDialog) close();
}

void Tautobakform::schedulebtnClick() {
    AppState& s = core_.state;
    // Edit2 has no change handler, so a typed path enters the state here; it must do so before
    // ScheduleAutoBak and the message below read it.
    s.SetPath = Edit2->text().toStdString();
    const int when = schedulewhen->currentIndex();
    // A null day means every day. "every Wednesday" is index 3 and takes WeekDays()[2]; the range
    // test keeps the lookup within the seven days.
    const WeekDay* day = when >= 1 && when <= 7 ? &WeekDays()[static_cast<size_t>(when - 1)] : nullptr;
    const QTime at = scheduletime->time();
    try {
        const ScheduleOutcome out = ScheduleAutoBak(CurrentDesktopPlaces().program, s, core_.options, at.hour(), at.minute(), day);
        const std::string name = SetNameFromPath(s.SetPath);
        const std::string every = schedulewhen->currentText().toStdString() + " at " + at.toString("HH:mm").toStdString();
        // Three outcomes follow: the timer is enabled, the unit files exist but enabling failed,
        // or no user systemd runs and the user gets a crontab line to add by hand.
        if (out.userSystemd && !out.enableFailed) {
            core_.ui.ShowMessage(name + " BACKUP SCHEDULED " + every + " (systemd user timer " + out.unit + ")");
        } else if (out.userSystemd) {
            core_.ui.ShowMessage("The unit files of " + out.unit + " are in " + out.folder +
                                     ", but systemctl --user could not enable its timer: try 'systemctl --user enable "
                                     "--now " + out.unit + ".timer'",
                                 MessageKind::Error);
        } else {
            core_.ui.ShowMessage("The unit files of " + out.unit + " (" + every + ") are in " + out.folder +
                                 ". No user systemd runs here: to run the backup from cron instead, add this line "
                                 "(crontab -e):\n" + out.crontabLine);
        }
    } catch (const Exception& e) {
        // A failure is reported with the dialog still open, so the entries can be corrected and
        // tried again.
        core_.ui.ShowMessage("The backup was not scheduled: " + e.Message(), MessageKind::Error);
    }
}

}  // namespace ok
