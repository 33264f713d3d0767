/*
 * Shows log lines in a read-only text box, gathering them in waiting_ and writing them in batches
 * rather than one by one. While the window is hidden the lines just collect, and showing it writes
 * them out. replaceText_ tells Flush whether the waiting lines take the place of the shown text or
 * follow it. Lines puts both parts together, so a caller gets the whole log whether or not it has
 * been written yet.
 */
#include "ui/log_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace ok {

Tlogform1::Tlogform1(QWidget* parent) : QDialog(parent) {
    setObjectName("logform1");
    setWindowTitle(tr("Log"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setModal(false);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setUndoRedoEnabled(false);
    QPalette white = Memo1->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, Qt::black);
    Memo1->setPalette(white);
    BitBtn1 = new QPushButton(tr("&Close"), this);
    BitBtn1->setObjectName("BitBtn1");
    Panel1 = new QLabel(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Panel1, 1);
    bottom->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addLayout(bottom);
    connect(BitBtn1, &QPushButton::clicked, this, &Tlogform1::BitBtn1Click);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(1000 / kBatchesPerSecond);
    connect(&flushTimer_, &QTimer::timeout, this, &Tlogform1::Flush);
    setFixedSize(520, 420);
    // A log window left open does not keep the program running once the main window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Needs the size fixed above. On a free area of 1920 by 1080 at the origin, the centre (959,
    // 539) less (260, 210) puts the corner at (699, 329).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

namespace {

// The lines joined by line ends, as one text.
QString Joined(const std::vector<std::string>& lines) {
    std::string all;
    size_t size = 0;
    for (const std::string& l : lines) size += l.size() + 1;
    all.reserve(size);
    for (size_t i = 0; i < lines.size(); ++i) {
        // No line end after the last line: appendPlainText starts a new paragraph itself, so one
        // would show as an empty line.
        if (i) all += '\n';
        all += lines[i];
    }
    return QString::fromStdString(all);
}

}  // namespace

void Tlogform1::SetLines(const std::vector<std::string>& lines) {
    // Lines still waiting are dropped with the old text; those appended later join the new ones.
    waiting_ = lines;
    replaceText_ = true;
    if (isVisible()) Flush();
}

void Tlogform1::AppendLine(const std::string& line) {
    waiting_.push_back(line);
    // A running timer is not restarted, or a steady stream of lines would put the flush off again
    // and again.
    if (isVisible() && !flushTimer_.isActive()) flushTimer_.start();
}

void Tlogform1::Flush() {
    flushTimer_.stop();
    // A replacement is written even when nothing waits, which empties the box; an empty append is
    // skipped, as it would add a blank line.
    if (replaceText_) Memo1->setPlainText(Joined(waiting_));
    else if (!waiting_.empty()) Memo1->appendPlainText(Joined(waiting_));
    waiting_.clear();
    replaceText_ = false;
}

std::vector<std::string> Tlogform1::Lines() const {
    std::vector<std::string> out;
    const QTextDocument* doc = Memo1->document();
    // While a replacement waits, the shown text is outdated and left out. An empty document still
    // has one block, which would count as an empty line.
    if (!replaceText_ && !doc->isEmpty())
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) out.push_back(b.text().toStdString());
    out.insert(out.end(), waiting_.begin(), waiting_.end());
    return out;
}

void Tlogform1::showEvent(QShowEvent* event) {
    // Lines added while hidden started no timer, so they are written here.
    Flush();
    QDialog::showEvent(event);
}

void Tlogform1::SetStatus(const std::string& text) { Panel1->setText(QString::fromStdString(text)); }

void Tlogform1::BitBtn1Click() { hide(); }

bool Tlogform1::event(QEvent* event) {
    // Activated, the window is named after the set's log file; without a set it keeps its name
    // (a bare ".LOG" names nothing).
    if (event->type() == QEvent::WindowActivate && setName) {
        const std::string name = setName();
        if (!name.empty()) setWindowTitle(QString::fromStdString(name + ".LOG"));
    }
    return QDialog::event(event);
}

}  // namespace ok
