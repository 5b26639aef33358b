#pragma once
// A thumbnail grid of picture files for the photo-book screen: the picture
// list and the background list. A double-click is reported; with OnStartDrag
// set, a drag of the selection carries the editor's own drag object instead
// of the picture files.
#include "pictures/listviews/ThumbView.h"

#include <functional>
#include <memory>
#include <string>

class TEditorThumbView : public TThumbView {
public:
    explicit TEditorThumbView(QWidget* parent = nullptr);

    // The path of the selected item ("" for none).
    std::string SelectedPath() const;
    std::function<std::unique_ptr<TDragObject>(const std::string& path)> OnStartDrag;
    std::function<void(int index)> OnDblClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
    QPoint pressPoint_;
};
