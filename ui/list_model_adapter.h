#pragma once
// The list boxes of the program on Qt: ListModelAdapter shows an ok::ListModel (the state behind
// backupbox, pickedbox, ibox and the exclusion lists) to a Qt view and keeps the view's selection
// and current line in step with the model's, both ways; PathListView is the list box itself,
// cheap for 100,000 lines (every row has one size), with a horizontal extent that follows its
// widest line, and the drop target of the drag-and-drop editing.
#include <QAbstractListModel>
#include <QItemSelection>
#include <QListView>
#include <QPointer>
#include <functional>

#include "app/list_model.h"

namespace ok {

class ListModelAdapter : public QAbstractListModel {
    Q_OBJECT
public:
    // Takes model.OnChanged for itself; releases it when destroyed.
    explicit ListModelAdapter(ListModel& model, QObject* parent = nullptr);
    ~ListModelAdapter() override;

    ListModel& Model() { return model_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Binds a view (and its selection model) to the model: the user's clicks become
    // ListModel::SetSelected / SetCurrent, and every change of the model shows in the view.
    void Bind(QAbstractItemView* view);

signals:
    // After the model changed (lines, selection or current line), once the view follows it.
    void changed();

private:
    void ModelChanged();
    void PushSelectionToView();
    void ViewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void ViewCurrentChanged(const QModelIndex& current);

    ListModel& model_;
    QPointer<QAbstractItemView> view_;
    int rows_ = 0;
    bool syncing_ = false;
};

class PathListView : public QListView {
    Q_OBJECT
public:
    explicit PathListView(QWidget* parent = nullptr);

    // Shows adapter's model and binds the selection to it.
    void SetAdapter(ListModelAdapter* adapter);
    ListModelAdapter* Adapter() const { return adapter_; }

    // FitListExtent: the horizontal extent becomes the pixel width of the widest line plus 20.
    void FitListExtent();
    int Extent() const { return extent_; }

    // Drop target: acceptDrop decides from the drag's source widget whether a drag is taken;
    // onDrop then adds what the source holds.
    std::function<bool(QObject* source)> acceptDrop;
    std::function<void(QObject* source)> onDrop;

    // A hint drawn in the empty list (what to drag into it); "" draws none.
    void SetPlaceholderText(const QString& text);
    const QString& PlaceholderText() const { return placeholder_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ListModelAdapter* adapter_ = nullptr;
    class ExtentDelegate* delegate_ = nullptr;
    int extent_ = 0;
    QString placeholder_;
};

// The pixel width of the widest of lines in the given font metrics. For long lists only the
// longest lines (by byte count) are measured.
int WidestLineWidth(const std::vector<std::string>& lines, const class QFontMetrics& metrics);

}  // namespace ok
