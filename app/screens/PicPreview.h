#pragma once
// The picture preview (pages 37, 38 and 39): a small tool window above all
// others that shows one picture, whole and centred; placed at the bottom right
// of the screen's available area (above the task bar) the first time it shows.
#include <QImage>
#include <QWidget>

#include <string>

class TPicPreview : public QWidget {
public:
    explicit TPicPreview(QWidget* parent = nullptr);

    // Shows the file: read directly (a JPEG decoded at a reduced scale), else
    // through the imaging interface fitted into 800 x 600 on white; a file
    // neither can read shows an empty preview and a report line.
    void ShowPicture(const std::string& fileName);
    const std::string& FileName() const { return fileName_; }
    // What the preview shows.
    const QImage& Picture() const { return picture_; }

    // The picture as the preview loads it, bounded by box (never enlarged);
    // null when neither the direct reader nor the imaging interface reads it.
    static QImage LoadPreviewPicture(const std::string& fileName, QSize box);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string fileName_;
    QImage picture_;
};
