#pragma once
// The image, label and HTML controls of the skinned set.
#include "ui/XVCtrls.h"
#include "ui/XVStdCtrls.h"

#include <QTextBrowser>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

// Shows a skin picture named by its resource ID, stretched over the control.
class TXVImage : public QWidget, public IXVDesignListener, public IXVClonable {
public:
    explicit TXVImage(QWidget* parent = nullptr);
    ~TXVImage() override;

    void SetResourceID(const std::string& id);
    const std::string& ResourceID() const { return resourceID_; }
    void SetAutoSize(bool value);
    bool AutoSize() const { return autoSize_; }
    // Takes the picture again (also on a design reload).
    void Reload();
    void DesignChanged() override { Reload(); }
    TXVPictureResource* Picture() const { return picture_.Get(); }

    TColor Color = clWhite;  // painted without a picture
    bool AvailableInDesignMode = true;
    QWidget* Clone(QWidget* parent) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void AdjustSize();

    std::string resourceID_;
    TPictureRef picture_;
    bool autoSize_ = false;
};

// A label drawn with a "label" style: colour, alignment, transparency and a
// font per state (enabled, disabled), with the font style's text shadow.
class TXVLabel : public QWidget, public IXVDesignListener, public IXVClonable {
public:
    explicit TXVLabel(QWidget* parent = nullptr);

    void SetStyle(const std::string& style);
    const std::string& Style() const { return style_; }
    void ApplyStyle();
    void DesignChanged() override {
        update();
        ApplyStyle();
    }
    void SetCaption(const std::string& caption);
    const std::string& Caption() const { return caption_; }
    void SetWordWrap(bool value);
    bool WordWrap() const { return wordWrap_; }
    void SetAutoSize(bool value);
    bool AutoSize() const { return autoSize_; }
    // Off: the label takes no mouse hits (they fall through to what is below).
    void SetActive(bool value);
    bool Active() const { return active_; }
    void SetTransparent(bool value);
    bool Transparent() const { return transparent_; }
    void SetColor(TColor color);
    TColor Color() const { return color_; }
    void SetAlignment(TAlignment align);
    TAlignment Alignment() const { return alignment_; }
    void SetLabelFont(const TXVFont& font);
    const TXVFont& LabelFont() const { return font_; }
    // The colour of the text shadow in use; clNone: none.
    TColor ShadowColor() const { return shadowColor_; }
    const std::shared_ptr<TLabelData>& LabelStyle() const { return labelStyle_; }

    bool AvailableInDesignMode = true;
    QWidget* Clone(QWidget* parent) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void AdjustSize();
    void SelectFont();

    std::string style_;
    std::string caption_;
    std::shared_ptr<TLabelData> labelStyle_;
    TXVFont font_;
    TColor shadowColor_ = clNone;
    TColor color_ = clWhite;
    TAlignment alignment_ = taLeftJustify;
    int fontSlot_ = 0;
    bool active_ = true;
    bool transparent_ = false;
    bool wordWrap_ = false;
    bool autoSize_ = true;
    bool disabledSystemLook_ = false;
};

// An HTML view whose default font and colours come from an "html_viewer" style.
// Pictures and other resources of the pages come through the resource manager;
// link clicks go to OnLinkClicked instead of being followed.
class TXVHtmlViewer : public QTextBrowser, public IXVClonable {
public:
    explicit TXVHtmlViewer(QWidget* parent = nullptr);

    void SetStyle(const std::string& style);
    const std::string& Style() const { return style_; }
    void ApplyStyle();
    void LoadFromString(const std::string& html);
    const std::shared_ptr<TXVHTMLViewerStyle>& ViewerStyle() const { return viewerStyle_; }

    std::function<void(const std::string& url)> OnLinkClicked;
    QWidget* Clone(QWidget* parent) const override;

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    std::string style_;
    std::shared_ptr<TXVHTMLViewerStyle> viewerStyle_;
};

// A check box with an HTML caption. The caption is a page of the HTML view (it
// may carry tags, links go to OnLinkClicked); the check box stands left of it,
// centred on the caption. Until a caption is set there is no page and no box:
// Checked reads false and setting it does nothing. A new caption is a new page,
// so the box starts unchecked again.
class TXVHtmlCheckBox : public TXVHtmlViewer {
public:
    explicit TXVHtmlCheckBox(QWidget* parent = nullptr);

    void SetCaption(const std::string& caption);
    const std::string& Caption() const { return caption_; }
    bool Checked() const;
    void SetChecked(bool value);
    // The user or SetChecked changed the box.
    std::function<void(TXVHtmlCheckBox* sender)> OnChange;

    QWidget* Clone(QWidget* parent) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceCheckBox();

    std::string caption_ = "HtmlCheckBox";
    TXVCheckBox* checkBox_;
    bool pageBuilt_ = false;
};
