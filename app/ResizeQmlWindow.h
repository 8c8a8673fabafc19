#pragma once
#include <QObject>
#include <QPointer>
#include <QWindow>

class QWindow;

// Context object Resize: the cursor of the root window's resize zones.
class ResizeQmlWindow : public QObject
{
    Q_OBJECT
public:
    explicit ResizeQmlWindow(QWindow *window, QObject *parent = nullptr);
    // The one published as "Resize": bound to the root window once it exists.
    static ResizeQmlWindow *instance();
    void setWindow(QWindow *window) { m_window = window; }

    // Zones numbered like a keypad from the top left; 5 is the arrow.
    Q_INVOKABLE void setMyCursor(int direct);

private:
    QPointer<QWindow> m_window;
};
