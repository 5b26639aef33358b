#pragma once
// The shell folder combo box (TCustomShellComboBox): the root folder, its
// children and the chain down to the current folder, indented by level, with
// the shell's small pictures; under the Desktop, Computer's drives follow the
// Computer item. Choosing an item moves the linked tree and list view; they
// move the box in turn through SetPathFromPIDL.
#include "pictures/shelltree/ShellFolder.h"
#include "pictures/shelltree/ShellTreeView.h"

#include <QComboBox>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCustomShellListView;

class TCustomShellComboBox : public QComboBox, public IShellLinkedControl {
public:
    using TGetImageIndexEvent = std::function<void(TCustomShellComboBox* sender, int index, int& imageIndex)>;

    explicit TCustomShellComboBox(QWidget* parent = nullptr);
    ~TCustomShellComboBox() override;

    const std::string& Root() const { return root_; }
    // Ignored when equal (case-insensitive); EInvalidPath with the old root kept when it cannot be opened.
    void SetRoot(const std::string& root);
    TShellObjectTypes ObjectTypes() const { return objectTypes_; }
    virtual void SetObjectTypes(TShellObjectTypes value);
    bool UseShellImages() const { return useShellImages_; }
    void SetUseShellImages(bool value);
    TGetImageIndexEvent OnGetImageIndex;

    void SetShellTreeView(TModCustomShellTreeView* tree);
    void SetShellListView(TCustomShellListView* list);

    // Rebuilds the items from the root (and selects the root item).
    void BuildItems();
    int Count() const { return static_cast<int>(folders_.size()); }
    TShellFolder* Folder(int index) const;
    int Indent(int index) const;
    TShellFolder* SelectedFolder() const { return Folder(currentIndex()); }
    // The item of an absolute list, -1 when none (searched from the last item back).
    int IndexOfPIDL(const TShellIDList& absolute) const;
    // Folders whose children could not be listed at the last build (their paths).
    const std::vector<std::string>& UnreadFolders() const { return unread_; }

    // IShellLinkedControl
    void SetRootFromLink(const std::string& rootText) override;
    void SetPathFromPIDL(const TShellIDList& absolute) override;

    void showPopup() override;
    void hidePopup() override;

protected:
    // Children of the root; under the Desktop also Computer's children right after it.
    virtual void FillItems();
    void showEvent(QShowEvent* event) override;

private:
    void ClearItems();
    int InsertItem(int at, std::unique_ptr<TShellFolder> folder);
    void AddChildren(int index);
    void RebuildAlong(const TShellIDList& absolute);
    int ImageIndexOf(int index);
    void SelectionChanged();
    void Activated();

    std::string root_ = "rfDesktop";
    std::string previousRoot_ = "rfDesktop";
    std::unique_ptr<TShellFolder> rootFolder_;
    std::vector<std::unique_ptr<TShellFolder>> folders_;  // one per item, same order
    std::vector<std::string> unread_;
    TShellObjectTypes objectTypes_ = otFolders;
    bool useShellImages_ = true;
    bool updating_ = false;
    bool building_ = false;
    bool popupShown_ = false;
    bool built_ = false;
    QPointer<TModCustomShellTreeView> tree_;
    QPointer<QObject> list_;
};
