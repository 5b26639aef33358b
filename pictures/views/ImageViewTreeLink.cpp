#include "pictures/views/ImageViewTreeLink.h"

#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/views/ImageViewEx.h"

#include <QObject>
#include <QPointer>

namespace {

class TImageViewTreeLink : public QObject, public ITreePictureGrid {
public:
    explicit TImageViewTreeLink(TImageViewEx* view) : QObject(view), view_(view) {
        setObjectName("ImageViewTreeLink");
    }
    std::string GridDirectory() const override { return view_ ? view_->Folder() : std::string(); }
    void SetGridDirectory(const std::string& directory) override {
        if (!view_)
            return;
        // A node that is no folder of the files ("Computer", named by its class identifier or
        // not at all) has no pictures: the view shows none, rather than those of the folder
        // chosen before. A folder that is not there (yet) is still followed.
        if (directory.empty() || directory.rfind("::", 0) == 0) {
            view_->SetFolder(std::string());
            view_->ClearImages();
            return;
        }
        if (directory != view_->Folder())
            view_->SetFolder(directory);
    }
    void ClearGrid() override {
        if (view_)
            view_->ClearImages();
    }
    bool GridShowsAllTypes() const override { return view_ && view_->AllImageTypes(); }

private:
    QPointer<TImageViewEx> view_;
};

}  // namespace

void LinkImageViewToTree(TUVOSHellTreeView* tree, TImageViewEx* view) {
    if (!tree)
        return;
    if (!view) {
        tree->SetImageView(nullptr);
        return;
    }
    auto* link = view->findChild<TImageViewTreeLink*>("ImageViewTreeLink", Qt::FindDirectChildrenOnly);
    if (!link)
        link = new TImageViewTreeLink(view);
    tree->SetImageView(link);
}
