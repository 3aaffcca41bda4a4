// SPDX-License-Identifier: GPL-3.0-or-later
#include "XServer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <cstdlib>
#include <memory>
#include <unistd.h>

// Gives a test a private X display and the means to read and compare what is drawn on it. The
// constructor walks display numbers until an Xvfb it started accepts a client, and records the
// display only then, so ok() must be checked before display() is used; the destructor stops the
// server. The free functions work on any connection the caller opens: one finds a visual with
// alpha, one copies a drawable into an image, one measures how far two images differ.
XvfbServer::XvfbServer(const QStringList& extraArgs)
{
    bool ok = false;
    int first = qEnvironmentVariableIntValue("ZM_TEST_FIRST_DISPLAY", &ok);
    // An unset variable or one that is no integer leaves ok false. The process id then picks a
    // start from 90 to 189: process 12345 starts at 135.
    if (!ok)
        first = 90 + (::getpid() % 100);
    // Test programs that ctest runs side by side each get numbers of their own past the first,
    // so that they do not race each other for the same free display.
    first += qEnvironmentVariableIntValue("ZM_TEST_DISPLAY_OFFSET");
    // At most 40 numbers are tried. When none works m_display stays empty, and ok() reports that.
    for (int n = first; n < first + 40; ++n) {
        // Either the socket or the lock file marks a number as taken, even when the server that
        // left it is gone.
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
            || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        const QString display = QStringLiteral(":%1").arg(n);
        m_proc.start(QStringLiteral("Xvfb"),
                     QStringList{display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                 QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")}
                         + extraArgs);
        // A program that cannot be started would fail on the next number too, so the search ends
        // here with no display.
        if (!m_proc.waitForStarted())
            return;
        // Ready once a client can connect; a display taken meanwhile makes this server exit. It
        // does not reset when its last client leaves (-noreset), so a test may connect any time.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && m_proc.state() == QProcess::Running) {
            // xcb_connect returns a connection object even when it fails, so the error has to be
            // asked for, and the object released in both cases.
            xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
            const bool up = !xcb_connection_has_error(c);
            xcb_disconnect(c);
            if (up) {
                m_display = display;
                return;
            }
            QThread::msleep(50);
        }
        // Reached after ten seconds without a connection or when the server exited. The process
        // must have ended before m_proc can be started on the next number.
        m_proc.kill();
        m_proc.waitForFinished();
    }
}

XvfbServer::~XvfbServer()
{
    if (m_proc.state() != QProcess::NotRunning) {
        // A polite stop first lets the server remove its socket and lock file; a kill would leave
        // them behind and block the number for later runs.
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished();
        }
    }
}

// The rectangle is in the drawable's own coordinates and must have a height above zero, because
// the row length is found by dividing by it. A failed request gives a null image.
QImage GrabDrawable(xcb_connection_t* c, xcb_drawable_t drawable, const QRect& rect)
{
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(rect.x()), int16_t(rect.y()),
                                          uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
                            nullptr),
        &std::free);
    if (!reply)
        return {};
    QImage img(rect.size(), QImage::Format_ARGB32_Premultiplied);
    const auto* data = reinterpret_cast<const quint32*>(xcb_get_image_data(reply.get()));
    // Row length in pixels, from the size of the reply: 10 by 5 pixels arrive as 200 bytes, which
    // is 50 pixels, or 10 in a row. This counts on four bytes per pixel.
    const int stride = xcb_get_image_data_length(reply.get()) / 4 / rect.height();
    for (int y = 0; y < rect.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(img.scanLine(y));
        for (int x = 0; x < rect.width(); ++x)
            line[x] = reply->depth == 32 ? data[y * stride + x] : (data[y * stride + x] | 0xff000000u);
    }
    return img;
}

int MaxChannelDifference(const QImage& a, const QImage& b, QPoint* where)
{
    if (a.size() != b.size())
        return -1;
    // Both sides go to one format first, so that the same bits mean the same channel below.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d =
                std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                          std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
            // Only a strictly larger difference moves the point, which keeps the first one in
            // reading order. Identical images leave it untouched.
            if (d > worst) {
                worst = d;
                if (where)
                    *where = QPoint(col, row);
            }
        }
    }
    return worst;
}

xcb_visualid_t ArgbVisual(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != 32)
            continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
                return v.data->visual_id;
    }
    return 0;
}
