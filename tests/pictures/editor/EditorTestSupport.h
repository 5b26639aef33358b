/*
 * Supplies the editor tests with a drawn photo and with a wait for canvas steps that go on after
 * the call that started them has returned. The photo is computed from its width and height alone,
 * so equal sizes give equal pictures and no picture file has to be shipped. A test starts a step,
 * calls the wait, and looks at the canvas once it returns true.
 */
#pragma once
// Pictures and waits shared by the editor's tests.
#include "pictures/editor/ZoomImage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <string>

namespace editortest {

// A landscape photo of our own: sky, sun, hills, a lake and a house.
inline QImage SamplePhoto(int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h * 0.6);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(1, QColor(200, 220, 240));
    // A new QImage holds undefined pixels; this fill covers them all. Below 0.6 h the gradient
    // goes on with its last colour.
    p.fillRect(0, 0, w, h, sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 210, 80));
    p.drawEllipse(QPointF(w * 0.78, h * 0.2), h * 0.08, h * 0.08);
    QPainterPath hills;
    hills.moveTo(0, h * 0.6);
    hills.cubicTo(w * 0.25, h * 0.35, w * 0.45, h * 0.7, w * 0.7, h * 0.45);
    hills.cubicTo(w * 0.85, h * 0.35, w * 0.95, h * 0.5, w, h * 0.5);
    hills.lineTo(w, h);
    hills.lineTo(0, h);
    p.setBrush(QColor(60, 130, 50));
    p.drawPath(hills);
    QLinearGradient lake(0, h * 0.72, 0, h);
    lake.setColorAt(0, QColor(70, 120, 160));
    lake.setColorAt(1, QColor(20, 50, 90));
    p.setBrush(lake);
    // The ellipse reaches down to 1.02 h, so the lower border cuts it off.
    p.drawEllipse(QRectF(w * 0.05, h * 0.72, w * 0.6, h * 0.3));
    p.setBrush(QColor(180, 60, 40));
    p.drawRect(QRectF(w * 0.72, h * 0.52, w * 0.12, h * 0.12));
    QPolygonF roof;
    roof << QPointF(w * 0.70, h * 0.52) << QPointF(w * 0.78, h * 0.42) << QPointF(w * 0.86, h * 0.52);
    p.setBrush(QColor(90, 40, 30));
    p.drawPolygon(roof);
    p.setBrush(QColor(250, 240, 170));
    p.drawRect(QRectF(w * 0.76, h * 0.56, w * 0.03, h * 0.04));
    return img;
}

// Runs the event loop until the canvas's step has ended; false after the time.
inline bool WaitIdle(const TZoomImage& canvas, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (canvas.Busy() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // One more round delivers what was queued as the step ended, and Busy is asked again
    // afterwards.
    QCoreApplication::processEvents();
    return !canvas.Busy();
}

}  // namespace editortest
