#pragma once
// The help document in a window of the program's own (Thelpform), for a desktop that names no
// viewer for it: a text browser with the document, its links followed within it (web links go
// to the desktop's browser), and a Close button.
#include <QDialog>
#include <QString>

class QPushButton;
class QTextBrowser;

namespace ok {

class Thelpform : public QDialog {
    Q_OBJECT
public:
    explicit Thelpform(QWidget* parent = nullptr);

    // Shows the document (a local HTML file); its title becomes the window's.
    void ShowDocument(const QString& file);

    QTextBrowser* HelpBrowser;
    QPushButton* BitBtn1;  // "&Close"
};

}  // namespace ok
