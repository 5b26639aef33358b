#pragma once
// The photo-book preview: one spread of the open book as the finished book will
// look, with the book's frame, spine and binding round it. TPBPreviewBase renders
// a spread into a bitmap sized to the area; TFramePBPreview hosts it inside the
// photo-book screen with a title, the spread's caption and the paging buttons.
#include "photobook/render/RenderEngine.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QPainter;
class TPhotoBookBase;
class TXVButton;
class TXVLabel;
class TXVPanel;

// A plain control that paints through a handler.
class TPBPaintBox : public QWidget {
public:
    explicit TPBPaintBox(QWidget* parent = nullptr);
    std::function<void(TPBPaintBox* sender, QPainter& canvas)> OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TPBPreviewBase {
public:
    explicit TPBPreviewBase(QWidget* frame);
    ~TPBPreviewBase();
    TPBPreviewBase(const TPBPreviewBase&) = delete;
    TPBPreviewBase& operator=(const TPBPreviewBase&) = delete;

    // Not owned; set by the photo-book screen.
    void SetPhotoBook(TPhotoBookBase* editor) { editor_ = editor; }
    TPhotoBookBase* PhotoBook() const { return editor_; }
    // The paint box the engine repaints when a picture arrives.
    void SetPaintBox(QWidget* paintBox) { paintBox_ = paintBox; }
    void SetRepaintControl();

    // Renders the current spread for an area of width x height and, with a
    // canvas, copies it there centred.
    void RenderSpread(QPainter* canvas, int width, int height);
    void SetSpread(int index);
    int Spread() const { return spread_; }
    void NextSpread();
    void PreviousSpread();
    // The number of spreads: the book's page definitions (0 without a book).
    int SpreadCount() const;
    std::string GetSpreadCaption(int index) const;

    const QImage& Bitmap() const { return bitmap_; }
    bool Rendered() const { return rendered_; }
    TRenderEngine& Engine() { return engine_; }

    std::function<void(TPBPreviewBase* sender)> OnChange;

private:
    TPhotoBookBase* editor_ = nullptr;
    QImage bitmap_;
    bool rendered_ = false;
    TRenderEngine engine_;
    QPointer<QWidget> frame_;
    int spread_ = 0;
    QPointer<QWidget> paintBox_;
};

class TFramePBPreview : public QWidget {
public:
    explicit TFramePBPreview(QWidget* parent = nullptr);
    ~TFramePBPreview() override;

    void SetHeaderText(const std::string& text);
    void PreviousButtonClick();
    void NextButtonClick();
    void BackButtonClick();
    void PaintBox1Paint(QPainter& canvas);
    // Buttons and caption follow the spread.
    void UpdateSpread();

    TPBPreviewBase& Preview() { return *preview_; }

    TXVPanel* BackPanel = nullptr;
    TXVPanel* ContentPanel = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVLabel* Label1 = nullptr;
    TPBPaintBox* PaintBox1 = nullptr;
    TXVPanel* SpacerPanel = nullptr;
    TXVButton* PreviousButton = nullptr;
    TXVButton* NextButton = nullptr;
    TXVButton* BackButton = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<TPBPreviewBase> preview_;
};
