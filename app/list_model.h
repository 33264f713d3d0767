#pragma once
// A list of text lines with a multiple selection and a current line: the state behind every list
// box of the program (the selection list `backupbox`, the restore list `pickedbox`, the search
// results `ibox`, the exclusion lists). The window layer shows it and forwards the user's clicks;
// all program logic reads and changes the model. It is used on the window thread only (worker
// code reaches it through UserInterface::RunOnWindowThread).
//
// A sorted model keeps its lines in ascending order without regard to ASCII letter case; equal
// lines are kept (a new line goes after its equals). An unsorted model keeps insertion order.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ok {

class ListModel {
public:
    explicit ListModel(bool sorted = false) : sorted_(sorted) {}

    bool Sorted() const { return sorted_; }
    size_t Count() const { return lines_.size(); }
    bool Empty() const { return lines_.empty(); }
    const std::string& Line(size_t i) const { return lines_[i]; }
    const std::vector<std::string>& Lines() const { return lines_; }

    // Adds one line (at its sorted place, or at the end) and returns its index.
    size_t Add(const std::string& line);
    // Adds many lines at once; in a sorted model they are merged into place (stable).
    void AddLines(const std::vector<std::string>& lines);
    // Replaces every line; selection and current line are cleared.
    void SetLines(std::vector<std::string> lines);
    void Delete(size_t i);
    // Deletes every line for which remove(index) is true, in one pass; the other lines keep their
    // order, selection marks move with their lines.
    void RemoveWhere(const std::function<bool(size_t)>& remove);
    void Clear();

    bool IsSelected(size_t i) const { return selected_[i] != 0; }
    void SetSelected(size_t i, bool selected);
    void SelectAll();
    void UnselectAll();
    size_t SelectedCount() const;
    std::vector<size_t> SelectedIndices() const;

    // The current (focused) line, or npos when there is none.
    static constexpr size_t npos = static_cast<size_t>(-1);
    size_t Current() const { return current_; }
    void SetCurrent(size_t i);

    // Called after every change (lines, selection or current line), unless updates are held.
    // The window layer connects it to refresh its view.
    std::function<void()> OnChanged;
    // Holds change notices until the matching EndUpdate, which sends one.
    void BeginUpdate() { ++updating_; }
    void EndUpdate();

private:
    void Changed();

    bool sorted_;
    std::vector<std::string> lines_;
    std::vector<char> selected_;
    size_t current_ = npos;
    int updating_ = 0;
    bool pending_ = false;
};

}  // namespace ok
