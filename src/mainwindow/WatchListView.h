#pragma once

#include <QMouseEvent>
#include <QTreeView>

#include <functional>

// The list view of the watch list. Presses reach the handler after the view has selected the
// row under the pointer, so a context menu acts on the row clicked.
class WatchListView final : public QTreeView
{
public:
    using QTreeView::QTreeView;

    std::function<void(QMouseEvent*)> onMouseDown;
    std::function<void()> onDoubleClick;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QTreeView::mousePressEvent(event);
        if (onMouseDown) {
            onMouseDown(event);
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        QTreeView::mouseDoubleClickEvent(event);
        if (onDoubleClick) {
            onDoubleClick();
        }
    }
};
