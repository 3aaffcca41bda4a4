// SPDX-License-Identifier: GPL-3.0-or-later
// The smallest comparable Qt program: one frameless 120 x 125 window, nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w.setWindowTitle(QStringLiteral("Empty"));
    w.resize(120, 125);
    w.show();
    return app.exec();
}
