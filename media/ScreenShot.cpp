#include "media/ScreenShot.h"

#include "platform/CacheName.h"
#include "platform/Log.h"
#include "platform/SaveDialog.h"
#include "platform/SettingsStore.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace {

const QSize kInformationBox(300, 100);
const QSize kCoordinateBox(100, 60);

// Half of v rounded down, also for negative values.
int halfDown(int v)
{
    return v >= 0 ? v / 2 : -((1 - v) / 2);
}

// What a write on the worker thread came to: the file, or why there is none.
struct Written
{
    QString path;
    QString error;
};

// Writes image as JPEG into folder (made when missing) as base + ".jpg", or
// base + "-2.jpg", "-3.jpg" ... when that name is taken: an existing file is
// never replaced, also not by a write of another process at the same moment.
Written writeNewJpeg(const QImage &image, const QString &folder, const QString &base)
{
    if (!QDir().mkpath(folder))
        return {QString(), QStringLiteral("cannot create the folder ") + folder};
    for (int n = 1; n <= 1000; ++n) {
        const QString path =
            folder + base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".jpg");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path))
                continue;
            return {QString(), file.errorString()};
        }
        QImageWriter writer(&file, "jpeg");
        const bool written = writer.write(image);
        file.close();
        if (!written || file.error() != QFileDevice::NoError) {
            const QString error = written ? file.errorString() : writer.errorString();
            file.remove();
            return {QString(), error};
        }
        return {path, QString()};
    }
    return {QString(), QStringLiteral("every name for ") + base + QStringLiteral(" is taken")};
}

// Writes image to path in the format its suffix names.
Written writeAs(const QImage &image, const QString &path)
{
    QImageWriter writer(path);
    if (!writer.write(image))
        return {QString(), writer.errorString()};
    return {path, QString()};
}

} // namespace

ScreenShot::ScreenShot(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("screenShot"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);

    auto button = [this](const QString &name, const QString &text, const QString &tip) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->resize(kButtonWidth, kButtonHeight);
        b->setCursor(Qt::ArrowCursor);
        b->hide();
        return b;
    };
    m_saveAs = button(QStringLiteral("saveAsButton"), tr("另存为"), tr("保存为"));
    m_cancel = button(QStringLiteral("cancelButton"), tr("取消"), tr("返回重新"));
    m_confirm = button(QStringLiteral("confirmButton"), tr("确定"), QString());
    connect(m_saveAs, &QPushButton::clicked, this, &ScreenShot::onclickSaveAsBtn);
    connect(m_cancel, &QPushButton::clicked, this, &ScreenShot::onclickCancelBtn);
    connect(m_confirm, &QPushButton::clicked, this, &ScreenShot::onclickConfirmBtn);

    m_writer.setMaxThreadCount(1);
    reset();
}

ScreenShot::~ScreenShot() = default;

QRect ScreenShot::handleRect(int i) const
{
    return i >= 1 && i <= 8 ? m_handles[size_t(i - 1)] : QRect();
}

QString ScreenShot::captureFolder() const
{
    const QString documents = m_documentsDir.isEmpty() ? SettingsStore::defaultDocumentsDir() : m_documentsDir;
    return CacheName::root(documents) + QStringLiteral("img/");
}

void ScreenShot::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

// --- starting and ending ---

void ScreenShot::startShot(const QString &Userid)
{
    m_requester = Userid;
    reset();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        qCWarning(lcFiles) << "screen capture: no screen to capture";
        emit captureFailed(Userid);
        return;
    }
    // The whole virtual desktop, shown 1:1 by a tool that covers it.
    const QRect desktop = screen->virtualGeometry();
    const QPixmap picture = screen->grabWindow(0, desktop.x(), desktop.y(), desktop.width(), desktop.height());
    loadBackgroundPixmap(picture, 0, 0, desktop.width(), desktop.height());
    hideButtons();
    // Over every screen; full screen (above panels) when there is one.
    setGeometry(desktop);
    if (QGuiApplication::screens().size() > 1)
        show();
    else
        showFullScreen();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    m_cursor = mapFromGlobal(QCursor::pos());
}

void ScreenShot::loadBackgroundPixmap(const QPixmap &bgPixmap, int x, int y, int width, int height)
{
    m_background = bgPixmap;
    m_backgroundImage = bgPixmap.toImage();
    m_backgroundPos = QPoint(x, y);
    m_backgroundSize = QSize(width, height);
    reset();
    update();
}

void ScreenShot::reset()
{
    m_state = Idle;
    m_handle = 0;
    m_start = m_end = m_press = m_current = QPoint(0, 0);
    m_selection = QRect();
    m_handles.fill(QRect());
    setCursor(Qt::CrossCursor);
}

void ScreenShot::cancelSelectedRect()
{
    reset();
    update();
}

void ScreenShot::hideTool()
{
    hideButtons();
    hide();
}

void ScreenShot::hideButtons()
{
    m_saveAs->hide();
    m_cancel->hide();
    m_confirm->hide();
}

void ScreenShot::showButtons()
{
    // In a row below the selection's last row, ending at its last column.
    const int top = m_selection.bottom();
    const int right = m_selection.right();
    m_cancel->move(right - kButtonWidth, top);
    m_saveAs->move(right - 2 * kButtonWidth, top);
    m_confirm->move(right - 3 * kButtonWidth, top);
    for (QPushButton *b : {m_confirm, m_saveAs, m_cancel}) {
        b->show();
        b->raise();
    }
}

// --- geometry ---

QRect ScreenShot::rectFrom(const QPoint &p, const QPoint &q)
{
    const int w = qAbs(p.x() - q.x());
    const int h = qAbs(p.y() - q.y());
    return QRect(qMin(p.x(), q.x()), qMin(p.y(), q.y()), w == 0 ? 1 : w, h == 0 ? 1 : h);
}

void ScreenShot::setSelection(const QRect &rect)
{
    m_selection = rect;
    const int x = rect.x(), y = rect.y(), x2 = rect.x() + rect.width(), y2 = rect.y() + rect.height();
    const int mx = halfDown(x + x2), my = halfDown(y + y2);
    const QPoint points[8] = {{x, y}, {mx, y}, {x2, y}, {x2, my}, {x2, y2}, {mx, y2}, {x, y2}, {x, my}};
    for (size_t i = 0; i < 8; ++i)
        m_handles[i] = QRect(points[i] - QPoint(kHandleSize / 2, kHandleSize / 2), QSize(kHandleSize, kHandleSize));
}

void ScreenShot::normalise()
{
    m_start = m_selection.topLeft();
    m_end = m_selection.bottomRight() + QPoint(1, 1);
}

bool ScreenShot::hasSelection() const
{
    return m_state == Selected || m_state == Moved || m_state == Resized;
}

bool ScreenShot::mayBeSent() const
{
    return m_state != Idle && m_state != Selecting;
}

int ScreenShot::handleAt(const QPoint &pos) const
{
    if (m_state == Idle || m_state == Selecting)
        return 0;
    for (size_t i = 0; i < 8; ++i)
        if (m_handles[i].contains(pos))
            return int(i) + 1;
    return 0;
}

QRect ScreenShot::currentRect() const
{
    switch (m_state) {
    case Idle:
    case Selecting:
        return QRect();
    case Moving:
        return movedRect();
    case Resizing:
        return resizedRect();
    default:
        return rectFrom(m_start, m_end);
    }
}

QRect ScreenShot::movedRect() const
{
    // Kept on the background: the left and top edges never below 0, the last
    // column and row never beyond the background's width and height.
    const QRect r = rectFrom(m_start, m_end);
    const int rx2 = r.right(), ry2 = r.bottom();
    const QPoint p = m_press;
    const QPoint c0 = m_current;
    QPoint c = c0;
    if (c0.x() + r.x() - p.x() < 0)
        c.setX(qAbs(r.x() - p.x()));
    if (c0.y() + r.y() - p.y() < 0)
        c.setY(qAbs(r.y() - p.y()));
    if (m_backgroundSize.width() < c0.x() + rx2 - p.x())
        c.setX(m_backgroundSize.width() + p.x() - rx2);
    if (m_backgroundSize.height() < c0.y() + ry2 - p.y())
        c.setY(m_backgroundSize.height() + p.y() - ry2);
    const QPoint d = c - p;
    return rectFrom(m_start + d, m_end + d);
}

QRect ScreenShot::resizedRect() const
{
    // The side or corner across from the handle stays; the rectangle may
    // flip over it.
    const QRect r = rectFrom(m_start, m_end);
    const int L = r.left(), T = r.top(), R = r.right(), B = r.bottom(), W = r.width(), H = r.height();
    const QPoint c = m_current;
    switch (m_handle) {
    case 1:
        return rectFrom(QPoint(R, B), c);
    case 2:
        return QRect(L, qMin(c.y(), B), W, qAbs(c.y() - B));
    case 3:
        return rectFrom(QPoint(L, B), c);
    case 4:
        return QRect(qMin(L, c.x()), T, qAbs(L - c.x()), H);
    case 5:
        return rectFrom(QPoint(L, T), c);
    case 6:
        return QRect(L, qMin(T, c.y()), W, qAbs(c.y() - T));
    case 7:
        return rectFrom(c, QPoint(R, T));
    case 8:
        return QRect(qMin(c.x(), R), T, qAbs(R - c.x()), H);
    default:
        return r;
    }
}

QPixmap ScreenShot::selectionPixmap() const
{
    if (m_background.isNull() || m_selection.width() <= 0 || m_selection.height() <= 0)
        return QPixmap();
    const qreal dpr = m_background.devicePixelRatio();
    const QRect inPicture = m_selection.translated(-m_backgroundPos);
    const QRect device(QPointF(inPicture.topLeft() * dpr).toPoint(), QSizeF(inPicture.size() * dpr).toSize());
    const QRect picture(QPoint(0, 0), m_background.size());
    if (picture.contains(device)) {
        QPixmap part = m_background.copy(device);
        part.setDevicePixelRatio(dpr);
        return part;
    }
    // Partly beyond the picture (a resize may drag past its edges): black there.
    QPixmap part(device.size());
    part.fill(Qt::black);
    QPainter painter(&part);
    const QRect inside = device & picture;
    if (!inside.isEmpty())
        painter.drawPixmap(inside.topLeft() - device.topLeft(), m_background.copy(inside));
    painter.end();
    part.setDevicePixelRatio(dpr);
    return part;
}

// --- painting ---

void ScreenShot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawPixmap(m_backgroundPos, m_background);
    painter.fillRect(QRect(m_backgroundPos, m_backgroundSize), QColor(0, 0, 0, 100));
    if (m_state == Idle)
        drawInformation(painter);
    else
        drawSelection(painter);
}

void ScreenShot::drawInformation(QPainter &painter)
{
    const QRect box(m_cursor + QPoint(3, 3), kInformationBox);
    painter.fillRect(box, QColor(100, 100, 100, 200));
    QString text = QStringLiteral("%1x%2").arg(m_cursor.x()).arg(m_cursor.y());
    const QPoint pixel = m_cursor - m_backgroundPos;
    if (m_backgroundImage.valid(pixel)) {
        const QColor colour = m_backgroundImage.pixelColor(pixel);
        text += QStringLiteral("\nRGB:%1,%2,%3\n").arg(colour.red()).arg(colour.green()).arg(colour.blue());
    }
    text += tr("\n点击左键开始截图") + tr("\n点击右键或Esc键取消截图");
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}

void ScreenShot::drawSelection(QPainter &painter)
{
    painter.setPen(QPen(Qt::blue, 2, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_selection);
    if (m_selection.width() > 0 && m_selection.height() != 0)
        painter.drawPixmap(m_selection.topLeft(), selectionPixmap());
    for (const QRect &handle : m_handles)
        painter.fillRect(handle, QColor(0, 0, 255));

    const QRect box(m_selection.x() + 5, m_selection.y() > kCoordinateBox.height()
                                             ? m_selection.y() - kCoordinateBox.height()
                                             : m_selection.y(),
                    kCoordinateBox.width(), kCoordinateBox.height());
    painter.fillRect(box, QColor(239, 234, 228, 200));
    const QString text = tr("坐标") + tr(" \n x:%1 y:%2\n w:%3 h:%4\n")
                                          .arg(m_selection.x(), 4)
                                          .arg(m_selection.y(), 4)
                                          .arg(m_selection.width(), 4)
                                          .arg(m_selection.height(), 4)
                         + tr("双击选择区域发送");
    painter.setPen(Qt::black);
    QFont small = painter.font();
    small.setPixelSize(10);
    painter.setFont(small);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
}

// --- input ---

Qt::CursorShape ScreenShot::handleCursor(int handle)
{
    switch (handle) {
    case 1:
    case 5:
        return Qt::SizeFDiagCursor;
    case 3:
    case 7:
        return Qt::SizeBDiagCursor;
    case 2:
    case 6:
        return Qt::SizeVerCursor;
    case 4:
    case 8:
        return Qt::SizeHorCursor;
    default:
        return Qt::ArrowCursor;
    }
}

void ScreenShot::updateCursor(const QPoint &pos)
{
    switch (m_state) {
    case Idle:
    case Selecting:
        setCursor(Qt::CrossCursor);
        break;
    case Moving:
        setCursor(Qt::OpenHandCursor);
        break;
    case Resizing:
        setCursor(handleCursor(m_handle));
        break;
    default:
        if (const int handle = handleAt(pos))
            setCursor(handleCursor(handle));
        else if (m_selection.contains(pos))
            setCursor(Qt::OpenHandCursor);
        else
            setCursor(Qt::ArrowCursor);
        break;
    }
}

void ScreenShot::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->pos();
    if (m_state == Idle) {
        m_state = Selecting;
        m_start = pos;
        hideButtons();
        return;
    }
    if (m_state == Selecting)
        return;
    const int handle = handleAt(pos);
    if (handle == 0 && currentRect().contains(pos)) {
        m_state = Moving;
        m_press = m_current = pos;
        hideButtons();
    } else if (handle != 0) {
        m_state = Resizing;
        m_handle = handle;
        m_press = m_current = pos;
        hideButtons();
    }
}

void ScreenShot::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    m_cursor = pos;
    switch (m_state) {
    case Selecting:
        m_end = pos;
        setSelection(rectFrom(m_start, m_end));
        break;
    case Moving:
        m_current = pos;
        setSelection(movedRect());
        break;
    case Resizing:
        m_current = pos;
        setSelection(resizedRect());
        break;
    default:
        break;
    }
    update();
    updateCursor(pos);
}

void ScreenShot::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->pos();
    switch (m_state) {
    case Selecting:
        m_state = Selected;
        m_end = pos;
        setSelection(rectFrom(m_start, m_end));
        break;
    case Moving:
        m_state = Moved;
        m_current = pos;
        setSelection(movedRect());
        break;
    case Resizing:
        m_state = Resized;
        m_current = pos;
        setSelection(resizedRect());
        break;
    default:
        return;
    }
    normalise();
    update();
    showButtons();
}

void ScreenShot::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        send(Stamp::Seconds);
}

void ScreenShot::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    clearOrClose();
}

void ScreenShot::contextMenuEvent(QContextMenuEvent *)
{
    clearOrClose();
}

void ScreenShot::clearOrClose()
{
    if (hasSelection()) {
        reset();
        update();
        hideButtons();
    } else {
        hideTool();
    }
}

// --- the buttons ---

void ScreenShot::onclickCancelBtn()
{
    hideTool();
}

void ScreenShot::onclickConfirmBtn()
{
    send(Stamp::LocalTime);
}

void ScreenShot::onclickSaveAsBtn()
{
    // Above the tool, which stays on top of everything else.
    const QString path = SaveDialog::ask({tr("文件另存为"), QString(), tr("Images (*.jpg *.png *.bmp)"), this});
    if (path.isEmpty())
        return; // the capture goes on
    const QImage image = selectionPixmap().toImage();
    hideTool();
    m_writer.start([this, image, path] {
        const Written written = writeAs(image, path);
        QMetaObject::invokeMethod(
            this,
            [this, written, path] {
                if (written.path.isEmpty()) {
                    qCWarning(lcFiles).noquote() << "screen capture not saved as" << path << ":" << written.error;
                    emit saveAsFailed(path);
                }
            },
            Qt::QueuedConnection);
    });
}

void ScreenShot::send(Stamp stamp)
{
    if (!mayBeSent())
        return;
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    const QString base = QStringLiteral("截图")
                         + (stamp == Stamp::Seconds ? QString::number(now.toSecsSinceEpoch())
                                                    : now.toLocalTime().toString(QStringLiteral("yyyyMMddhhmmss")));
    const QImage image = selectionPixmap().toImage();
    const QString folder = captureFolder();
    const QString requester = m_requester;
    hideTool();
    // The tool waits for this work when it is destroyed (m_writer), so the
    // answer always finds it.
    m_writer.start([this, image, folder, base, requester] {
        const Written written = writeNewJpeg(image, folder, base);
        QMetaObject::invokeMethod(
            this,
            [this, written, requester] {
                if (written.path.isEmpty()) {
                    qCWarning(lcFiles).noquote() << "screen capture not written, nothing sent:" << written.error;
                    emit captureFailed(requester);
                } else {
                    emit finishPixmap(written.path, requester);
                }
            },
            Qt::QueuedConnection);
    });
}
