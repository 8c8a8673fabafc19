#pragma once
// Context object screenshot: the screen capture tool. One tool exists for the
// whole client; it is reused for every capture and hides when a capture ends.
//
// startShot() freezes a picture of the whole desktop, shows it dimmed over
// every screen, and lets the user drag out a rectangle, move it, resize it by
// eight handles and then send it (double-click or "确定"), save it elsewhere
// ("另存为") or cancel (Escape, right click, "取消"). Sending writes the
// rectangle as a JPEG file into <documents>/quavel_zuv/Cache/img/ under a
// name no earlier capture has, and announces the file with the id of the
// conversation that asked for the capture (finishPixmap); a capture that
// could not be written is announced as failed instead (captureFailed).
//
// Files are written on a worker thread of the tool's own; the results come
// back to the GUI thread as signals.
#include <QDateTime>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QThreadPool>
#include <QWidget>
#include <array>
#include <functional>

class QPushButton;

class ScreenShot : public QWidget
{
    Q_OBJECT
public:
    enum State {
        Idle = 0,      // no selection
        Selecting = 1, // left button held since the first press
        Selected = 2,  // released while selecting
        Moving = 4,    // left press inside the selection, off the handles
        Moved = 5,
        Resizing = 6, // left press on a handle
        Resized = 7,
    };
    Q_ENUM(State)

    static constexpr int kHandleSize = 6;
    static constexpr int kButtonWidth = 54;
    static constexpr int kButtonHeight = 32;

    explicit ScreenShot(QWidget *parent = nullptr);
    ~ScreenShot() override;

    int state() const { return m_state; }
    // The rectangle being shown, in the tool's coordinates.
    QRect selection() const { return m_selection; }
    // 1 to 8 clockwise from the top-left corner; 0 none.
    int activeHandle() const { return m_handle; }
    // Handle i (1 to 8) of the selection; empty after a reset.
    QRect handleRect(int i) const;
    QString requester() const { return m_requester; }
    QPixmap background() const { return m_background; }
    // The part of the background under the selection: what is sent or saved.
    QPixmap selectionPixmap() const;
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *saveAsButton() const { return m_saveAs; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Where the image cache lies: <documentsDir>/quavel_zuv/Cache/img/
    // ("" the user's documents folder).
    void setDocumentsDir(const QString &dir) { m_documentsDir = dir; }
    QString captureFolder() const;

    // The time the file names are stamped with (by default now).
    void setClock(std::function<QDateTime()> clock);

public slots:
    // Starts a capture for the conversation Userid.
    void startShot(const QString &Userid);
    // Uses bgPixmap at (x, y) with that size as background and resets.
    void loadBackgroundPixmap(const QPixmap &bgPixmap, int x, int y, int width, int height);
    // Reset and repaint: the capture goes on with no selection.
    void cancelSelectedRect();
    void onclickSaveAsBtn();
    void onclickCancelBtn();
    void onclickConfirmBtn();

signals:
    // A capture was written for sending: the file and the requester's id.
    void finishPixmap(QString strshotfilepath, QString Userid);
    // A capture for Userid could not be written; nothing is sent.
    void captureFailed(QString Userid);
    // "另存为" could not write the file it was given.
    void saveAsFailed(QString path);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // How a send names its file: seconds since the epoch (double-click) or
    // the local time as yyyyMMddhhmmss (confirm button).
    enum class Stamp { Seconds, LocalTime };

    void reset();
    void hideTool();
    void hideButtons();
    // Escape and right click: a finished selection is cleared and the
    // capture goes on; otherwise the capture ends.
    void clearOrClose();
    void showButtons();
    void setSelection(const QRect &rect);
    void normalise();
    bool hasSelection() const;    // 2, 5, 7: a finished selection
    bool mayBeSent() const;       // 2, 4, 5, 6, 7
    int handleAt(const QPoint &pos) const;
    QRect currentRect() const;    // the selection as the state computes it
    QRect movedRect() const;
    QRect resizedRect() const;
    void updateCursor(const QPoint &pos);
    void send(Stamp stamp);
    void drawInformation(QPainter &painter);
    void drawSelection(QPainter &painter);

    static QRect rectFrom(const QPoint &p, const QPoint &q);
    static Qt::CursorShape handleCursor(int handle);

    QString m_requester;
    QPixmap m_background;
    QImage m_backgroundImage; // for the colour under the cursor
    QPoint m_backgroundPos;
    QSize m_backgroundSize;

    int m_state = Idle;
    int m_handle = 0;
    QPoint m_start;
    QPoint m_end;
    QPoint m_press;
    QPoint m_current;
    QPoint m_cursor; // the mouse, for the information box
    QRect m_selection;
    std::array<QRect, 8> m_handles;

    QPushButton *m_saveAs = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;

    QString m_documentsDir;
    std::function<QDateTime()> m_clock;

    // Last member: destroyed first, it waits for the writes in progress
    // while the rest of the tool still exists.
    QThreadPool m_writer;
};
