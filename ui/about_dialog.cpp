/*
 * Builds a small window from one AboutInfo record, which is filled before the constructor body
 * runs and so is ready when the labels are made. The labels copy their texts from it once, while
 * the link handler reads the address from it again at the click. The link and the button end in
 * slots of the class, and the button's slot closes the window, which also destroys it.
 */
#include "ui/about_dialog.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace ok {

Taboutform1::Taboutform1(QWidget* parent) : QDialog(parent), info_(AboutBoxInfo()) {
    setObjectName("aboutform1");
    setWindowTitle(tr("About"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    // Qt deletes the window once its close is accepted, so it has to be created with new, and a
    // pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    ProductName = new QLabel(QString::fromStdString(info_.product) + QString::fromUtf8("\u00a9"), panel);
    ProductName->setObjectName("ProductName");
    QFont big = ProductName->font();
    // Scales the label's own font instead of setting a fixed size, so a 10 point font becomes 15
    // points.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    ProductName->setFont(big);
    auto* maker = new QLabel(QString::fromStdString(info_.maker), panel);
    maker->setObjectName("MakerName");
    Version = new QLabel(QString::fromStdString(info_.versionLabel), panel);
    Version->setObjectName("Version");
    VersionNo = new QLabel(QString::fromStdString(info_.version), panel);
    VersionNo->setObjectName("VersionNo");
    URL1 = new QLabel(panel);
    URL1->setObjectName("URL1");
    const QString url = QString::fromStdString(info_.webAddress);
    // Both %1 take the same escaped address. Escaping keeps a character such as & or a quote from
    // ending the attribute or being read as markup.
    URL1->setText(QString("<a href=\"%1\" style=\"color:#0000ff; text-decoration:underline\">%1</a>").arg(url.toHtmlEscaped()));
    URL1->setTextFormat(Qt::RichText);
    URL1->setToolTip(url);
    URL1->setCursor(Qt::PointingHandCursor);
    // With this on, QLabel would open the address itself and not emit linkActivated, and URL1Click
    // would not run.
    URL1->setOpenExternalLinks(false);
    connect(URL1, &QLabel::linkActivated, this, &Taboutform1::URL1Click);

    auto* grid = new QGridLayout(panel);
    grid->addWidget(ProductName, 0, 0, 1, 2);
    grid->addWidget(maker, 1, 0, 1, 2);
    grid->addWidget(Version, 2, 0);
    grid->addWidget(VersionNo, 2, 1);
    grid->addWidget(URL1, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    BitBtn1 = new QPushButton(tr("&Close"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &Taboutform1::BitBtn1Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addLayout(buttons);
    // Comes last because sizeHint() needs the finished layout. The window is at least 320 wide and
    // cannot be resized.
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}

void Taboutform1::BitBtn1Click() { close(); }

void Taboutform1::URL1Click() {
    // The desktop's opener first; Qt's own when none could be started.
    if (!ok::OpenWebAddress(info_)) QDesktopServices::openUrl(QUrl(QString::fromStdString(info_.webAddress)));
}

}  // namespace ok
