#pragma once
// The About window (Taboutform1, "aboutform1", caption "About"): product, version "6.4" and a link
// to the maker's site that opens in the web browser.
#include <QDialog>

#include "desktop/about_help.h"

class QLabel;
class QPushButton;

namespace ok {

class Taboutform1 : public QDialog {
    Q_OBJECT
public:
    explicit Taboutform1(QWidget* parent = nullptr);

    QLabel* ProductName;
    QLabel* Version;     // "Version"
    QLabel* VersionNo;   // "6.4"
    QLabel* URL1;        // the link
    QPushButton* BitBtn1;  // "&Close"

    const AboutInfo& Info() const { return info_; }

public slots:
    void BitBtn1Click();
    void URL1Click();

private:
    AboutInfo info_;
};

}  // namespace ok
