// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <xcb/xcb.h>

// An Xvfb server of its own for the life of the object, on the first free display from
// ZM_TEST_FIRST_DISPLAY (default: a number derived from the process id) plus
// ZM_TEST_DISPLAY_OFFSET (set per test program by tests/CMakeLists.txt).
class XvfbServer {
public:
    explicit XvfbServer(const QStringList& extraArgs = {});
    ~XvfbServer();
    bool ok() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; }

private:
    QProcess m_proc;
    QString m_display;
};

// The pixels of a drawable as premultiplied ARGB; a drawable of depth 24 reads as opaque.
QImage GrabDrawable(xcb_connection_t* c, xcb_drawable_t drawable, const QRect& rect);

// The largest difference of one colour or alpha channel between two images of the same size
// (-1 when the sizes differ); where: the first pixel with that difference.
int MaxChannelDifference(const QImage& a, const QImage& b, QPoint* where = nullptr);

// A 32-bit TrueColor visual of the first screen (0 when there is none).
xcb_visualid_t ArgbVisual(xcb_connection_t* c);
