#pragma once
// The layout table, the splitter, the gauge and the skinned list box.
#include "ui/XVCtrls.h"

#include <QListWidget>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

// An invisible control whose "table" style names sibling controls and places
// them in the cells of a grid sized from those controls.
class TXVTable : public QWidget, public IXVDesignListener, public IXVClonable {
public:
    explicit TXVTable(QWidget* parent = nullptr);

    void SetStyle(const std::string& style);
    const std::string& Style() const { return style_; }
    void Layout();
    void DesignChanged() override { Layout(); }
    const std::vector<int>& ColWidths() const { return colWidths_; }
    const std::vector<int>& RowHeights() const { return rowHeights_; }

    // Spreads an excess over columns in proportion to their widths; columns
    // that are all 0 wide share it evenly.
    static void Distribute(std::vector<int>& sizes, int first, int count, int excess);
    QWidget* Clone(QWidget* parent) const override;

private:
    std::string style_;
    std::shared_ptr<TTableStyle> tableStyle_;
    std::vector<int> colWidths_;
    std::vector<int> rowHeights_;
};

// A splitter drawn from a "splitter" style. Dragging it resizes the control
// docked on its side before it.
class TXVSplitter : public QWidget, public IXVClonable {
public:
    explicit TXVSplitter(QWidget* parent = nullptr);

    void SetStyle(const std::string& style);
    const std::string& Style() const { return style_; }
    void ApplyStyle();
    const std::shared_ptr<TSplitterStyle>& SplitterStyle() const { return splitterStyle_; }
    QWidget* Clone(QWidget* parent) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* Neighbour() const;

    std::string style_;
    std::shared_ptr<TSplitterStyle> splitterStyle_;
    TPictureRef backPicture_;
    QPoint dragStart_;
    QSize neighbourStart_;
    bool dragging_ = false;
};

// A percentage gauge drawn from a "progress" style's back and fore pictures.
class TXVGauge : public QWidget, public IXVClonable {
public:
    explicit TXVGauge(QWidget* parent = nullptr);

    void SetStyle(const std::string& style);
    const std::string& Style() const { return style_; }
    void ApplyStyle();
    void SetProgress(int percent);
    int Progress() const { return progress_; }
    QWidget* Clone(QWidget* parent) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawBar(QPainter& p, TXVPictureResource* picture, int length);

    std::string style_;
    std::shared_ptr<TProgressStyle> progressStyle_;
    TPictureRef back_, fore_;
    int progress_ = 0;
};

// A list box whose rows take the colours of a "list_box" style.
class TXVListBox : public QListWidget, public IXVClonable {
public:
    explicit TXVListBox(QWidget* parent = nullptr);

    void SetXVStyle(const std::string& style);
    const std::string& XVStyle() const { return style_; }
    void ApplyStyle();
    const std::shared_ptr<TXVListBoxStyle>& ListStyle() const { return listStyle_; }
    QWidget* Clone(QWidget* parent) const override;

private:
    std::string style_;
    std::shared_ptr<TXVListBoxStyle> listStyle_;
};
