#pragma once
// The About window (Taboutform1, "aboutform1", caption "About"): product, version "6.4" and a link
// to the maker's site that opens in the web browser.
#include <QDialog>

class QLabel;
class QPushButton;

namespace ok {

// The address the About window links to.
extern const char* const kMakerUrl;

class Taboutform1 : public QDialog {
    Q_OBJECT
public:
    explicit Taboutform1(QWidget* parent = nullptr);

    QLabel* ProductName;
    QLabel* Version;     // "Version"
    QLabel* VersionNo;   // "6.4"
    QLabel* URL1;        // the link
    QPushButton* BitBtn1;  // "&Close"

public slots:
    void BitBtn1Click();
    void URL1Click();
};

}  // namespace ok
