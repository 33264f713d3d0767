/*
 * Carries lines, selection and current line between a ListModel and a Qt view in both directions,
 * and sizes and paints the list box that shows them. A change of the model arrives through its
 * OnChanged callback, refreshes the rows and then pushes the selection to the view; a click goes
 * the other way through the signals of the view's selection model. Both directions share syncing_,
 * which keeps one from answering the other. The list box takes its width from its widest line and
 * leaves drops to two callbacks set by its owner.
 */
#include "ui/list_model_adapter.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

namespace ok {

namespace {

// The explicit length keeps a line whole even when it holds a zero byte.
QString ToQ(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

int WidestLineWidth(const std::vector<std::string>& lines, const QFontMetrics& metrics) {
    // Measuring every line of a long list costs a text layout per line; the widest line is, but
    // for a few pixels of proportional spacing, among the longest ones.
    constexpr size_t kMeasureAll = 2000;
    constexpr size_t kLongest = 200;
    int widest = 0;
    if (lines.size() <= kMeasureAll) {
        for (const std::string& line : lines) widest = std::max(widest, metrics.horizontalAdvance(ToQ(line)));
        return widest;
    }
    // Pointers, so that the partial ordering moves addresses and neither copies nor reorders the
    // caller's lines.
    std::vector<const std::string*> longest;
    longest.reserve(lines.size());
    for (const std::string& line : lines) longest.push_back(&line);
    auto byLength = [](const std::string* a, const std::string* b) { return a->size() > b->size(); };
    // Only splits the list: the first 200 pointers are then the lines with the most bytes, in no
    // order, for less work than a full sort. More than 2,000 lines get here, so position 200 lies
    // inside the vector.
    std::nth_element(longest.begin(), longest.begin() + kLongest, longest.end(), byLength);
    for (size_t i = 0; i < kLongest; ++i) widest = std::max(widest, metrics.horizontalAdvance(ToQ(*longest[i])));
    return widest;
}

// Every row of a list box has the same size: the width of the list's extent and the height of one
// line. With uniform item sizes the view asks for it once, whatever the number of lines.
class ExtentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Set by FitListExtent; until then it is 0, which sizeHint raises to 1.
    int width = 0;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setWidth(std::max(width, 1));
        return s;
    }
};

// ---- ListModelAdapter ----------------------------------------------------------------------

ListModelAdapter::ListModelAdapter(ListModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model), rows_(static_cast<int>(model.Count())) {
    // The callback holds this adapter's address, so the destructor has to take it back: a model
    // that outlives the adapter would otherwise call into a destroyed object.
    model_.OnChanged = [this] { ModelChanged(); };
}

ListModelAdapter::~ListModelAdapter() { model_.OnChanged = nullptr; }

// Answers with the count last announced to the view, not the model's own, because a view must not
// see rows appear outside a reset. A valid parent is a line, and lines have no children.
int ListModelAdapter::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant ListModelAdapter::data(const QModelIndex& index, int role) const {
    // Tests the model's own count, which can already be smaller than rows_ until the reset has
    // announced the change.
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= model_.Count()) return QVariant();
    if (role == Qt::DisplayRole) return ToQ(model_.Line(static_cast<size_t>(index.row())));
    return QVariant();
}

void ListModelAdapter::Bind(QAbstractItemView* view) {
    view_ = view;
    view->setModel(this);
    // Only after setModel, which gives the view a new selection model; connections made earlier
    // would hang on the old one.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ListModelAdapter::ViewSelectionChanged);
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { ViewCurrentChanged(current); });
    PushSelectionToView();
}

void ListModelAdapter::ModelChanged() {
    if (syncing_) return;  // the view itself made this change and already shows it
    syncing_ = true;
    const int rows = static_cast<int>(model_.Count());
    // A changed count, say 5 lines to 6, needs a reset; 5 lines to 5 only has rows 0 to 4 drawn
    // again. The reset drops the view's selection and current line, which PushSelectionToView then
    // restores from the model.
    if (rows != rows_) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    } else if (rows_ > 0) {
        emit dataChanged(index(0), index(rows_ - 1), {Qt::DisplayRole});
    }
    syncing_ = false;
    PushSelectionToView();
    emit changed();
}

void ListModelAdapter::PushSelectionToView() {
    if (!view_ || !view_->selectionModel()) return;
    syncing_ = true;
    QItemSelection selection;
    const size_t n = std::min(model_.Count(), static_cast<size_t>(rows_));
    for (size_t i = 0; i < n;) {
        if (!model_.IsSelected(i)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j + 1 < n && model_.IsSelected(j + 1)) ++j;
        selection.select(index(static_cast<int>(i)), index(static_cast<int>(j)));
        i = j + 1;
    }
    QItemSelectionModel* sm = view_->selectionModel();
    sm->select(selection, QItemSelectionModel::ClearAndSelect);
    const size_t current = model_.Current();
    // NoUpdate moves the current line without touching the selection just set. No current line, or
    // one past the rows shown, becomes the invalid index.
    if (current != ListModel::npos && current < n)
        sm->setCurrentIndex(index(static_cast<int>(current)), QItemSelectionModel::NoUpdate);
    else
        sm->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    syncing_ = false;
}

void ListModelAdapter::ViewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (syncing_) return;
    // Stays set until EndUpdate has returned, so a notification from the model during the batch
    // ends at the top of ModelChanged. A selection made in the view therefore does not emit
    // changed().
    syncing_ = true;
    model_.BeginUpdate();
    for (const QItemSelectionRange& r : deselected)
        for (int row = r.top(); row <= r.bottom(); ++row) model_.SetSelected(static_cast<size_t>(row), false);
    for (const QItemSelectionRange& r : selected)
        for (int row = r.top(); row <= r.bottom(); ++row) model_.SetSelected(static_cast<size_t>(row), true);
    model_.EndUpdate();
    syncing_ = false;
}

void ListModelAdapter::ViewCurrentChanged(const QModelIndex& current) {
    if (syncing_) return;
    syncing_ = true;
    model_.SetCurrent(current.isValid() ? static_cast<size_t>(current.row()) : ListModel::npos);
    syncing_ = false;
}

// ---- PathListView --------------------------------------------------------------------------

PathListView::PathListView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    // The view does not take ownership of a delegate, so the view is made its parent.
    delegate_ = new ExtentDelegate(this);
    setItemDelegate(delegate_);
}

void PathListView::SetAdapter(ListModelAdapter* adapter) {
    adapter_ = adapter;
    adapter->Bind(this);
    connect(adapter, &ListModelAdapter::changed, this, &PathListView::FitListExtent);
    connect(adapter, &QAbstractItemModel::modelReset, this, &PathListView::FitListExtent);
    // Measures the lines the adapter already holds; the connections only cover later changes.
    FitListExtent();
}

void PathListView::FitListExtent() {
    // A widest line of 300 pixels gives an extent of 320; with a focus margin of 3 on both sides
    // each row is 326 wide. The relayout is skipped when the width stays the same.
    extent_ = adapter_ ? WidestLineWidth(adapter_->Model().Lines(), fontMetrics()) + 20 : 20;
    const int width = extent_ + 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
    if (delegate_->width != width) {
        delegate_->width = width;
        // Uniform sizes are cached by the view: a new layout takes the new width.
        setUniformItemSizes(false);
        setUniformItemSizes(true);
        doItemsLayout();
    }
}

void PathListView::SetPlaceholderText(const QString& text) {
    placeholder_ = text;
    viewport()->update();
}

void PathListView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (placeholder_.isEmpty() || (model() && model()->rowCount() > 0)) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = 2 * fontMetrics().averageCharWidth();
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin), Qt::AlignCenter | Qt::TextWordWrap,
                     placeholder_);
}

// Without acceptDrop every drag is refused. The source is null for a drag that began in another
// program, so the callback must cope with null.
void PathListView::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptDrop && acceptDrop(event->source())) event->acceptProposedAction();
    else event->ignore();
}

void PathListView::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptDrop && acceptDrop(event->source())) event->acceptProposedAction();
    else event->ignore();
}

void PathListView::dropEvent(QDropEvent* event) {
    if (!acceptDrop || !acceptDrop(event->source())) {
        event->ignore();
        return;
    }
    // The list takes a copy of what the source names; nothing is moved.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (onDrop) onDrop(event->source());
}

}  // namespace ok
