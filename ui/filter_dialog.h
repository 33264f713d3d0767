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

class Tfilterform : public QDialog {
    Q_OBJECT
public:
    // folder and filter: what the boxes show on opening; selectionPage: the selection page is
    // showing (Add adds to the selection list, else to the Go page's exclusion list).
    Tfilterform(AppCore& core, const std::string& folder, const std::string& filter, bool selectionPage,
                QWidget* parent = nullptr);

    QLabel* Label1;            // "add"
    QLineEdit* Edit1;          // the folder
    QLabel* Label2;            // "with"
    QLineEdit* Edit2;          // the filter
    QLabel* Label3;            // "type files"
    QPushButton* addbtn;       // "&Add"
    QPushButton* cancelbtn;    // "&Cancel"
    QPushButton* previewbtn;   // "&Preview"

    bool SelectionPage() const { return selectionPage_; }

public slots:
    void addbtnClick();
    void cancelbtnClick();
    void previewbtnClick();

private:
    AppCore& core_;
    bool selectionPage_;
};

}  // namespace ok
