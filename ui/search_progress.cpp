/*
 * Shows how far a file search has come and lets the user stop it. The searching code calls Show
 * with its counts again and again, and the return value tells it whether to go on. The button,
 * Escape and the window's close box all lead to Stop, which only sets a flag: the window stays
 * until its owner hides or destroys it.
 */
#include "ui/search_progress.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/transfer_progress.h"

namespace ok {

namespace {

QString Count(size_t n) { return QString::fromStdString(GroupedCount(static_cast<int64_t>(n))); }

}  // namespace

QString SearchProgressText(const QString& drive, const SearchProgress& p) {
    if (p.walking) return QObject::tr("Looking through %1: %2 files").arg(drive, Count(p.listed));
    return QObject::tr("Testing %1 of %2 files: %3 found").arg(Count(p.tested), Count(p.listed), Count(p.found));
}

Tsearchprogress::Tsearchprogress(const QString& drive, QWidget* parent) : QDialog(parent), drive_(drive) {
    setObjectName("searchprogress");
    setWindowTitle(tr("Omni-Keep Search"));
    setWindowModality(Qt::WindowModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SearchText = new QLabel(SearchProgressText(drive_, SearchProgress{}), this);
    SearchText->setObjectName("SearchText");
    SearchText->setMinimumWidth(SearchText->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    SearchBar = new QProgressBar(this);
    SearchBar->setObjectName("SearchBar");
    SearchBar->setRange(0, 0);  // the walk: no end known yet
    SearchBar->setTextVisible(false);
    StopSearch = new QPushButton(tr("&Stop"), this);
    StopSearch->setObjectName("StopSearch");
    StopSearch->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(StopSearch);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SearchText);
    layout->addWidget(SearchBar);
    layout->addLayout(buttons);
    connect(StopSearch, &QPushButton::clicked, this, &Tsearchprogress::Stop);
}

bool Tsearchprogress::Show(const SearchProgress& p) {
    SearchText->setText(SearchProgressText(drive_, p));
    // Also keeps the division below from dividing by zero when nothing was listed.
    if (!p.walking && p.listed > 0) {
        // Percent of the files tested: the bar's range stays within an int.
        SearchBar->setRange(0, 100);
        // Multiplied before dividing, since tested / listed in whole numbers would be 0 until the
        // end. 50 of 200 gives 25.
        SearchBar->setValue(static_cast<int>(p.tested * 100 / p.listed));
    }
    return !stopped_;
}

void Tsearchprogress::Stop() {
    // Never reset, so one dialog object serves one search.
    stopped_ = true;
    StopSearch->setEnabled(false);
}

void Tsearchprogress::closeEvent(QCloseEvent* event) {
    // Closed by the user: the search stops; the window goes when the search has ended.
    if (!stopped_) Stop();
    event->ignore();
}

void Tsearchprogress::keyPressEvent(QKeyEvent* event) {
    // QDialog's own handling of Escape would reject and hide the dialog while the search is still
    // running.
    if (event->key() == Qt::Key_Escape) {
        Stop();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace ok
