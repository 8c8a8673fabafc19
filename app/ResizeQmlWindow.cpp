#include "app/ResizeQmlWindow.h"

#include <QCursor>
#include <QWindow>

ResizeQmlWindow::ResizeQmlWindow(QWindow *window, QObject *parent) : QObject(parent), m_window(window) {}

ResizeQmlWindow *ResizeQmlWindow::instance()
{
    static ResizeQmlWindow *self = new ResizeQmlWindow(nullptr);
    return self;
}

void ResizeQmlWindow::setMyCursor(int direct)
{
    if (!m_window)
        return;
    Qt::CursorShape shape;
    switch (direct) {
    case 1: case 9: shape = Qt::SizeFDiagCursor; break;
    case 3: case 7: shape = Qt::SizeBDiagCursor; break;
    case 2: case 8: shape = Qt::SizeVerCursor; break;
    case 4: case 6: shape = Qt::SizeHorCursor; break;
    case 5: shape = Qt::ArrowCursor; break;
    default: return;
    }
    m_window->setCursor(QCursor(shape));
}
