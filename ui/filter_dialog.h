#pragma once
// The Add with Filter dialog (Tfilterform, "filterform", title "Add with Filter"): a folder box
// and a filter box, joined as they stand into one line of the list it was opened for (the
// selection list on the selection page, the exclusion list on the Go page).
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ok {

class AppCore;
class ListModel;

class Tfilterform : public QDialog {
    Q_OBJECT
public:
    // folder: the tree's selected folder; filter: the page's filter box; target: the list that
    // Add adds to.
    Tfilterform(AppCore& core, const std::string& folder, const std::string& filter, ListModel& target,
                QWidget* parent = nullptr);

    QLabel* Label1;            // "add"
    QLineEdit* Edit1;          // the folder
    QLabel* Label2;            // "with"
    QLineEdit* Edit2;          // the filter
    QLabel* Label3;            // "type files"
    QPushButton* addbtn;       // "&Add"
    QPushButton* cancelbtn;    // "&Cancel"
    QPushButton* previewbtn;   // "&Preview"

    ListModel& Target() { return target_; }

public slots:
    void addbtnClick();
    void cancelbtnClick();
    void previewbtnClick();

private:
    AppCore& core_;
    ListModel& target_;
};

}  // namespace ok
