#include "app/screens/PicPreview.h"

#include "app/Application.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "pictures/ImageUtils.h"
#include "platform/graphics/PictureFile.h"
#include "ui/XVForms.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace {
// The fallback's box, and the least the direct reader decodes to: the preview
// may be enlarged by the user without turning blurred at once.
constexpr int FallbackWidth = 800, FallbackHeight = 600;
}  // namespace

TPicPreview::TPicPreview(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName("PicPreview");
    setWindowTitle(QString::fromStdString(ResString(62470)));
    resize(400, 300);
    SetFormClassName(this, "TPicPreview");
    LinkToResources(this);
    TFormConfig::ApplyFormConfig(this, 1);
}

QImage TPicPreview::LoadPreviewPicture(const std::string& fileName, QSize box) {
    // Read directly by the picture readers, at the size shown (a JPEG is scaled down while it is
    // decoded): the same checks, sizes and decode budget as every other view of the picture.
    namespace gfx = platform::graphics;
    gfx::PictureHeader header;
    QImage picture;
    if (gfx::ReadPictureHeader(fileName, header)) {
        const QSize full(header.Width, header.Height);
        if (full.width() > box.width() || full.height() > box.height()) {
            const QSize shown = full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            picture = gfx::DecodePictureFitted(fileName, shown.width(), shown.height());
        } else {
            picture = gfx::DecodePicture(fileName);
        }
    }
    if (!picture.isNull())
        return picture;
    try {
        int width = 0, height = 0;
        const QImage scaled = GetImageUtils()->LoadScaledBitmap(fileName, FallbackWidth, FallbackHeight, width, height);
        if (scaled.isNull())
            return {};
        picture = QImage(scaled.size(), QImage::Format_RGB888);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.drawImage(0, 0, scaled);
        return picture;
    } catch (const std::exception& e) {
        // No imaging interface, or the converter failed: the preview stays empty.
        TUVOError error;
        ExceptionToError(e, "FrmPicPreview.TPicPreview.ShowPicture", error);
        return {};
    }
}

void TPicPreview::ShowPicture(const std::string& fileName) {
    fileName_ = fileName;
    const qreal ratio = devicePixelRatioF();
    const QSize box = QSize(FallbackWidth, FallbackHeight).expandedTo(size() * ratio);
    picture_ = LoadPreviewPicture(fileName, box);
    if (picture_.isNull())
        WriteReport("picture preview: cannot read \"" + fileName + "\"");
    if (isVisible()) {
        update();
        return;
    }
    show();
    // At the bottom right, on the task bar's top edge; placed once shown, when the frame is known.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize outer = frameGeometry().size();
        move(area.right() + 1 - outer.width(), area.bottom() + 1 - outer.height());
    }
}

void TPicPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (picture_.isNull())
        return;
    const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
}
