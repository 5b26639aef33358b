#pragma once
// The picture preview (pages 37, 38 and 39): a small window above all others
// that shows one picture, whole and centred; placed at the screen's bottom
// right the first time it is shown.
#include <QImage>
#include <QWidget>

#include <string>

class TPicPreview : public QWidget {
public:
    explicit TPicPreview(QWidget* parent = nullptr);

    // Shows the file: read directly, else through the imaging interface fitted
    // into 800 x 600 on white; a file neither can read shows an empty preview.
    void ShowPicture(const std::string& fileName);
    const std::string& FileName() const { return fileName_; }
    // What the preview shows.
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string fileName_;
    QImage picture_;
};
