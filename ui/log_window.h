#pragma once
// The log window (Tlogform1, "logform1"): the lines of the activity log in a read-only text, a
// Close button that hides the window and a status panel. It stays on top, has a fixed size and is
// created once, hidden, when the program starts. Its caption is "Log" until it is first activated;
// on every activation it retitles itself to the set name followed by ".LOG".
//
// Laying out a line of text costs more than archiving a small file, so the text is laid out only
// while the window is shown: lines given to a hidden window wait (SetLines replaces what waits),
// and go into the text in one piece when it is shown; lines given to a shown window go in
// together at most kBatchesPerSecond times a second. Lines() is every line, waiting or not.
#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ok {

class Tlogform1 : public QDialog {
    Q_OBJECT
public:
    explicit Tlogform1(QWidget* parent = nullptr);

    QPlainTextEdit* Memo1;
    QPushButton* BitBtn1;  // "&Close"
    QLabel* Panel1;        // the status panel

    // Gives the set name the window retitles itself with when activated.
    std::function<std::string()> setName;

    static constexpr int kBatchesPerSecond = 10;

    void SetLines(const std::vector<std::string>& lines);
    void AppendLine(const std::string& line);
    std::vector<std::string> Lines() const;
    // The lines waiting go into the text now.
    void Flush();
    void SetStatus(const std::string& text);

public slots:
    void BitBtn1Click();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::vector<std::string> waiting_;
    bool replaceText_ = false;  // the waiting lines replace the text (SetLines), else follow it
    QTimer flushTimer_;
};

}  // namespace ok
