/*
 * Decodes a picture file once and paints it scaled to the window on each repaint. ShowPicture
 * fills picture_, places the window if it is hidden and requests a repaint; paintEvent only reads
 * picture_, so a resize needs no second decoding. A null picture_ means nothing to show, and just
 * the background is painted.
 */
#include "app/PicPreview.h"

#include "app/Application.h"
#include "core/ResStrings.h"
#include "pictures/ImageUtils.h"
#include "ui/XVForms.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>

TPicPreview::TPicPreview(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName("PicPreview");
    setWindowTitle(QString::fromStdString(ResString(62470)));
    resize(200, 200);
    SetFormClassName(this, "TPicPreview");
    LinkToResources(this);
    TFormConfig::ApplyFormConfig(this, 1);
}

void TPicPreview::ShowPicture(const std::string& fileName) {
    fileName_ = fileName;
    QImageReader reader(QString::fromStdString(fileName));
    reader.setAutoTransform(true);
    picture_ = reader.read();
    if (picture_.isNull()) {
        picture_ = QImage();
        if (TImageUtils* utils = GetImageUtils()) {
            try {
                int width = 0, height = 0;
                const QImage scaled = utils->LoadScaledBitmap(fileName, 800, 600, width, height);
                if (!scaled.isNull()) {
                    // This format has no alpha, so transparent parts of the scaled image turn
                    // white.
                    picture_ = QImage(scaled.size(), QImage::Format_RGB888);
                    picture_.fill(Qt::white);
                    QPainter painter(&picture_);
                    painter.drawImage(0, 0, scaled);
                }
            } catch (const std::exception&) {
                // a converter failure leaves the preview empty
            }
        }
    }
    // A visible window keeps its place; a hidden one is placed anew.
    if (!isVisible()) {
        // At the bottom right, above the task bar.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // QRect::right() is left + width - 1, hence the + 1: an area 1920 wide from 0 and a
            // frame 200 wide give x = 1720.
            move(area.right() + 1 - frameGeometry().width(), area.bottom() + 1 - frameGeometry().height());
        }
    }
    show();
    update();
}

void TPicPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (picture_.isNull())
        return;
    // 800 x 600 in a 200 x 200 window becomes 200 x 150, drawn from y = 25.
    const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
}
