/*
 * Keeps the lines, their selection marks and the current index in step while lines are added,
 * merged, replaced or removed. The marks run parallel to the lines, so a change to one vector must
 * be matched in the other before the notice goes out. Edits report through Changed, which calls
 * OnChanged at once or, while updates are held, remembers that a notice is due. EndUpdate sends it
 * when the outermost hold ends.
 */
#include "app/list_model.h"

#include <algorithm>
#include <numeric>

#include "platform/paths.h"

namespace ok {

namespace {

bool LessNoCase(const std::string& a, const std::string& b) { return CompareTextAscii(a, b) < 0; }

}  // namespace

void ListModel::Changed() {
    if (updating_ > 0) {
        pending_ = true;
        return;
    }
    pending_ = false;
    if (OnChanged) OnChanged();
}

void ListModel::EndUpdate() {
    // Holds nest: after two BeginUpdate calls the first EndUpdate sends nothing. An EndUpdate
    // without a hold is ignored, and a hold during which nothing changed ends silently.
    if (updating_ > 0 && --updating_ == 0 && pending_) Changed();
}

size_t ListModel::Add(const std::string& line) {
    size_t at = lines_.size();
    // upper_bound finds the place after equal lines: adding "b" to "a", "B", "c" gives index 2.
    if (sorted_) at = static_cast<size_t>(std::upper_bound(lines_.begin(), lines_.end(), line, LessNoCase) - lines_.begin());
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
    selected_.insert(selected_.begin() + static_cast<std::ptrdiff_t>(at), 0);
    // A line inserted at or before the current one pushes it down, so the index follows to stay on
    // the same text.
    if (current_ != npos && current_ >= at) ++current_;
    Changed();
    return at;
}

void ListModel::AddLines(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    if (!sorted_) {
        lines_.insert(lines_.end(), lines.begin(), lines.end());
        selected_.resize(lines_.size(), 0);
        Changed();
        return;
    }
    // Merge, keeping each old line's selection and the current line pointing at the same line.
    std::vector<std::string> added = lines;
    // Stable, so new lines that differ only in case keep the order they were given in.
    std::stable_sort(added.begin(), added.end(), LessNoCase);
    std::vector<std::string> merged;
    std::vector<char> sel;
    merged.reserve(lines_.size() + added.size());
    sel.reserve(merged.capacity());
    size_t i = 0, j = 0, newCurrent = npos;
    while (i < lines_.size() || j < added.size()) {
        // Old lines go before new equal ones.
        if (j == added.size() || (i < lines_.size() && !LessNoCase(added[j], lines_[i]))) {
            // merged.size() is the index this line is about to get. With "a", "c", current 1 and
            // "B" added, "c" lands at 2 and the current index becomes 2.
            if (i == current_) newCurrent = merged.size();
            merged.push_back(std::move(lines_[i]));
            sel.push_back(selected_[i]);
            ++i;
        } else {
            merged.push_back(added[j++]);
            sel.push_back(0);
        }
    }
    lines_ = std::move(merged);
    selected_ = std::move(sel);
    current_ = newCurrent;
    Changed();
}

void ListModel::SetLines(std::vector<std::string> lines) {
    if (sorted_) std::stable_sort(lines.begin(), lines.end(), LessNoCase);
    lines_ = std::move(lines);
    selected_.assign(lines_.size(), 0);
    current_ = npos;
    Changed();
}

void ListModel::Delete(size_t i) {
    if (i >= lines_.size()) return;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
    selected_.erase(selected_.begin() + static_cast<std::ptrdiff_t>(i));
    if (current_ != npos) {
        // The line that slides into the gap becomes current. Deleting the last of three lines
        // moves it to index 1, and deleting the sole line leaves npos.
        if (current_ == i) current_ = i < lines_.size() ? i : (lines_.empty() ? npos : lines_.size() - 1);
        else if (current_ > i) --current_;
    }
    Changed();
}

void ListModel::RemoveWhere(const std::function<bool(size_t)>& remove) {
    size_t out = 0, newCurrent = npos;
    for (size_t i = 0; i < lines_.size(); ++i) {
        // The callback gets the index from before the removal. Line i and those after it are still
        // in place at this point, but earlier slots may already be overwritten or moved from, so
        // it should look at no index below i.
        if (remove(i)) continue;
        if (i == current_) newCurrent = out;
        if (out != i) {
            lines_[out] = std::move(lines_[i]);
            selected_[out] = selected_[i];
        }
        ++out;
    }
    const bool changed = out != lines_.size();
    lines_.resize(out);
    selected_.resize(out);
    // When the current line itself was removed, its old index is kept, cut to the new end. With
    // five lines, current 3, and 1 and 3 removed, three lines remain and min(3, 2) gives 2.
    if (current_ != npos && newCurrent == npos) newCurrent = lines_.empty() ? npos : std::min(current_, lines_.size() - 1);
    current_ = newCurrent;
    if (changed) Changed();
}

void ListModel::Clear() {
    lines_.clear();
    selected_.clear();
    current_ = npos;
    Changed();
}

void ListModel::SetSelected(size_t i, bool selected) {
    // Setting a mark to the value it already has sends no notice, which stops a view that echoes
    // its selection back from looping.
    if (i >= selected_.size() || (selected_[i] != 0) == selected) return;
    selected_[i] = selected ? 1 : 0;
    Changed();
}

void ListModel::SelectAll() {
    std::fill(selected_.begin(), selected_.end(), 1);
    Changed();
}

void ListModel::UnselectAll() {
    std::fill(selected_.begin(), selected_.end(), 0);
    Changed();
}

size_t ListModel::SelectedCount() const {
    // Counts marks equal to 1, so code that sets a mark must store exactly 0 or 1.
    return static_cast<size_t>(std::count(selected_.begin(), selected_.end(), 1));
}

std::vector<size_t> ListModel::SelectedIndices() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < selected_.size(); ++i)
        if (selected_[i]) out.push_back(i);
    return out;
}

void ListModel::SetCurrent(size_t i) {
    // An index past the end, npos included, clears the current line.
    const size_t c = i < lines_.size() ? i : npos;
    if (c == current_) return;
    current_ = c;
    Changed();
}

}  // namespace ok
