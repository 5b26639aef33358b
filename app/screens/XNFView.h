#pragma once
// XNF pages: the program's own page description, an XML file that lists skinned
// panels, pictures, buttons, texts, scroll boxes and HTML areas with their
// places, styles and click commands. The viewer builds a page into its inner
// panel, lays it out centred and turns clicks into commands or addresses.
//
// Root attributes (all optional): "bg_style", "vcenter", "hcenter" (true),
// "leftspace", "topspace", "bottomspace", "space" (0). Elements, names in any
// case: "contentbox"/"panel", "scrollbox", "image", "button", "text", "html";
// any other element is skipped with its children.
#include "app/FormUtils.h"
#include "core/DataFiles.h"

#include <QList>
#include <QScrollArea>

#include <cstdint>
#include <functional>
#include <string>

class TXVPanel;
class TXNFHTMLViewer;

class TXNFViewer : public QScrollArea {
public:
    explicit TXNFViewer(QWidget* parent = nullptr);
    ~TXNFViewer() override;

    // A control with a command was clicked (the control is the sender; for an
    // HTML link the viewer, whose hint holds the link).
    std::function<void(QWidget* sender)> OnNavigateClick;
    // Expands the fields of button captions and texts.
    std::function<std::string(const std::string& text)> OnReplaceFields;

    // Builds the page of the file; the same name again and an empty name do nothing.
    // A page that cannot be built is recorded (file and element) and stops there.
    void SetXNFFile(const std::string& fileName);
    const std::string& XNFFile() const { return xnfFile_; }
    // Reads and builds the current page anew.
    void Reload();
    // Removes the page's controls and resets the page settings. The controls are
    // freed at once, unless a click of the page's controls is being handled: then
    // when the event loop comes back, or at the next Clear after that click.
    void Clear();
    // A clicked link: an address with "://" at positions 1 to 6 (or a mailto
    // address) is opened by the desktop, any other link runs as a command.
    void LinkClick(const std::string& url);

    // One pass of the layout that every resize runs.
    void LayoutPage();

    TXVPanel* PagePanel() const { return panel_; }
    // The controls of the page (those still being cleared away are left out).
    QList<QWidget*> PageControls() const;
    const TBoundsRect& ContentsRect() const { return contents_; }
    bool IsHtmlPage() const { return isHtmlPage_; }
    int32_t LeftSpace() const { return leftSpace_; }
    int32_t TopSpace() const { return topSpace_; }
    int32_t BottomSpace() const { return bottomSpace_; }
    int32_t Space() const { return space_; }
    bool VCenter() const { return vcenter_; }
    bool HCenter() const { return hcenter_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildChildren(const XMLNode& node, QWidget* parent, const std::string& path);
    void ControlClicked(QWidget* control);
    void SetClickCommand(QWidget* control, const XMLNode& node, bool handCursor);
    std::string ReplaceFields(const std::string& text) const;
    void VerticalAction(int action);

    TXVPanel* panel_ = nullptr;
    std::string xnfFile_;
    TBoundsRect contents_;
    int32_t leftSpace_ = 0;
    int32_t topSpace_ = 0;
    int32_t bottomSpace_ = 0;
    int32_t space_ = 0;
    bool vcenter_ = true;
    bool hcenter_ = true;
    bool isHtmlPage_ = false;
    bool built_ = false;  // the page was built whole (the layout runs only then)
    // Clicks of the page's controls being handled now: their page must outlive them.
    int dispatching_ = 0;
    struct TDispatch {
        explicit TDispatch(int& depth) : depth_(depth) { ++depth_; }
        ~TDispatch() { --depth_; }
        int& depth_;
    };
};
