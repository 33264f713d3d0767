/*
 * Builds a modeless window around a text browser and keeps its caption in step with the title of
 * the document shown. The constructor makes the widgets and ties the browser's change of source to
 * the caption; ShowDocument then loads a local file into that same browser, where links lead on to
 * further documents.
 */
#include "ui/help_window.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/window_place.h"

namespace ok {

Thelpform::Thelpform(QWidget* parent) : QDialog(parent) {
    setObjectName("helpform");
    setWindowTitle(tr("Help"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    setModal(false);
    setAttribute(Qt::WA_QuitOnClose, false);

    HelpBrowser = new QTextBrowser(this);
    HelpBrowser->setObjectName("HelpBrowser");
    HelpBrowser->setOpenExternalLinks(true);  // http(s) and mail links: the desktop's programs
    BitBtn1 = new QPushButton(tr("&Close"), this);
    BitBtn1->setObjectName("BitBtn1");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HelpBrowser, 1);
    layout->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::close);
    connect(HelpBrowser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = HelpBrowser->documentTitle();
        // A document without a title leaves the caption as it was, at first "Help".
        if (!title.isEmpty()) setWindowTitle(title);
    });
    resize(680, 600);
    // Needs the size set just before: at 680 by 600 rect().center() is (339, 299), the offset from
    // the middle to the corner.
    if (parent) move(parent->window()->geometry().center() - rect().center());
    FitToScreen(this);
}

void Thelpform::ShowDocument(const QString& file) {
    HelpBrowser->setSource(QUrl::fromLocalFile(file));
    const QString title = HelpBrowser->documentTitle();
    if (!title.isEmpty()) setWindowTitle(title);
}

}  // namespace ok
