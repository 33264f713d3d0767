#pragma once
// The find dialogs of the main window (FindDialog1 on the selection page, finddialog2 on the
// search page, FindDialog3 on the restore list): a text and a Find button, searching downwards
// only; the dialog stays open so that Find can be pressed again.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace ok {

class TFindDialog : public QDialog {
    Q_OBJECT
public:
    TFindDialog(const QString& objectName, QWidget* parent);
    QString FindText() const;
    QLineEdit* Edit() const { return edit_; }
    QPushButton* FindButton() const { return find_; }

signals:
    // The Find button: search for text from the list's current line downwards.
    void find(const QString& text);

private:
    QLineEdit* edit_;
    QPushButton* find_;
};

}  // namespace ok
