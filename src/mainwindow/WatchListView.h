#pragma once

#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeView>

#include <functional>

// The list view of the watch list. Presses reach the handler after the view has selected the
// row under the pointer, so a context menu acts on the row clicked. Text dragged from elsewhere
// (an address from a browser) may be dropped on it.
class WatchListView final : public QTreeView
{
public:
    explicit WatchListView(QWidget* parent = nullptr)
        : QTreeView(parent)
    {
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDropIndicatorShown(false);
    }

    std::function<void(QMouseEvent*)> onMouseDown;
    std::function<void()> onDoubleClick;
    std::function<void(const QMimeData*)> onDrop;

protected:
    // Only text is taken, and the rows never move.
    void dragEnterEvent(QDragEnterEvent* event) override { acceptText(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { acceptText(event); }
    void dropEvent(QDropEvent* event) override
    {
        if (!event->mimeData()->hasText()) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (onDrop) {
            onDrop(event->mimeData());
        }
    }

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

private:
    static void acceptText(QDropEvent* event)
    {
        if (event->mimeData()->hasText()) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
};
