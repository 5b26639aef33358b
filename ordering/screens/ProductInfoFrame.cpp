/*
 * Shows a product's information topics in a list with the chosen topic's HTML page beside it. Open
 * hands its arguments to SetProduct, which refills the topic vectors and the list, adapts the
 * layout and ends in ShowTopic; later row changes reach ShowTopic through the list's signal. The
 * row number links everything: row i of the list uses entry i of TopicCaptions, TopicKeys,
 * TopicFiles and TopicRects, so whoever changes one must change the others.
 */
#include "ordering/screens/ProductInfoFrame.h"

#include "app/Application.h"
#include "app/screens/ProductInfoTopics.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ordering/screens/ScreenSupport.h"
#include "platform/files/Files.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVTable.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

#include <filesystem>

using namespace screens;

namespace {

// ListWidth also fixes the columns to its right: the list spans 10 to 220, the separator starts at
// 226 and the page at 236.
constexpr int Width = 720, Height = 520, FooterHeight = 50, ListWidth = 210, RowHeight = 16;

// Draws the rows of the topic list and remembers where each went.
class TTopicDelegate : public QStyledItemDelegate {
public:
    // The frame is also the QObject parent, so it deletes the delegate and frame_ stays valid for
    // the delegate's life. The list box does not take ownership of a delegate.
    explicit TTopicDelegate(TProductInfoFrame* frame) : QStyledItemDelegate(frame), frame_(frame) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        // A row's rectangle is renewed only when the row is painted, so one scrolled out of view
        // keeps its last value. The size check covers a list and a vector of different length.
        if (row >= 0 && static_cast<size_t>(row) < frame_->TopicRects.size()) frame_->TopicRects[row] = option.rect;
        DrawTopicListItem(*painter, option.rect, row, index.data().toString().toStdString(),
                          option.state & QStyle::State_Selected);
    }
    // The fixed height fits setUniformItemSizes, which lets the list use one item's size for all
    // rows.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), RowHeight};
    }

private:
    TProductInfoFrame* frame_;
};

}  // namespace

TProductInfoFrame::TProductInfoFrame(QWidget* parent) : TFrame(parent) {
    setObjectName("ProductInfoFrame");
    SetFormClassName(this, "TProductInfoFrame");
    resize(Width, Height);
    EnableAlignment(this);

    BackgroundPanel = MakePanel(this, "BackgroundPanel", "ContentBox", QRect(0, 0, Width, Height));
    SetAlign(BackgroundPanel, TAlign::alClient);
    HeaderButton =
        MakeButton(BackgroundPanel, "HeaderButton", Text(513960, "Artikelinformationen"), "HeaderDesc", QPoint(10, 9));
    HeaderButton->SetIndivImageID("MsgDlgInformation");
    HeaderButton->setEnabled(false);
    ProductTitleLabel = MakeLabel(BackgroundPanel, "ProductTitleLabel", Text(513961, "Produkt"), "caption",
                                  QRect(12, 56, ListWidth, 22));
    InformationTitleLabel = MakeLabel(BackgroundPanel, "InformationTitleLabel", Text(513962, "Information"),
                                      "caption", QRect(ListWidth + 26, 56, 300, 22));

    const int top = 82;
    const int height = Height - FooterHeight - top - 8;
    TopicListBox = new TXVListBox(BackgroundPanel);
    TopicListBox->setObjectName("TopicListBox");
    TopicListBox->setFrameShape(QFrame::NoFrame);
    TopicListBox->setUniformItemSizes(true);
    TopicListBox->setItemDelegate(new TTopicDelegate(this));
    SetControlBounds(TopicListBox, QRect(10, top, ListWidth, height));
    SetAnchors(TopicListBox, {true, true, false, true});
    // Exceptions are caught inside the handler because they must not travel through Qt's signal
    // and event code.
    QObject::connect(TopicListBox, &QListWidget::currentRowChanged, this, [this](int) {
        try {
            ShowTopic();
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, "FrmProductInfo.TProductInfoFrame.TopicListBoxClick", error);
        }
    });

    HeaderSeparator = MakePanel(BackgroundPanel, "HeaderSeparator", "Spacer", QRect(ListWidth + 16, top, 2, height));
    SetAnchors(HeaderSeparator, {true, true, false, true});

    Browser = new TXVHtmlViewer(BackgroundPanel);
    Browser->setObjectName("Browser");
    Browser->SetStyle("help");
    Browser->setFrameShape(QFrame::NoFrame);
    SetControlBounds(Browser, QRect(ListWidth + 26, top, Width - ListWidth - 36, height));
    SetAnchors(Browser, {true, true, true, true});

    CloseButton = MakeButton(BackgroundPanel, "CloseButton", Text(513963, "Schließen"), "Footer", QPoint(0, 0));
    CloseButton->SetIndivImageID("Cancel");
    CloseButton->move(Width - 10 - CloseButton->width(), Height - 10 - CloseButton->height());
    SetControlBounds(CloseButton, CloseButton->geometry());
    SetAnchors(CloseButton, {false, false, true, true});
    CloseButton->OnClick = [this](TXVButton*) { CloseButtonClick(); };

    LinkToResources(this);
    Realign(this);
}

// Missing arguments become empty strings. With the product id alone, the topic is empty and the
// product's own topic is selected.
void TProductInfoFrame::Open(int32_t, const std::vector<std::string>& arguments) {
    SetProduct(arguments.size() > 0 ? arguments[0] : std::string(), arguments.size() > 1 ? arguments[1] : std::string());
}

void TProductInfoFrame::SetProduct(const std::string& productId, const std::string& topic) {
    TUVOApp* app = GetApp();
    // Fills the three topic vectors and returns the row to select when no topic is asked for.
    const int selected = GetProductInfoTopics(app ? app->Products.get() : nullptr, {}, productId, 0, TopicFiles,
                                              TopicKeys, TopicCaptions);
    // Sized before the list gets its rows, so each row has a slot by the time it is painted. A
    // null rectangle marks a row not drawn yet.
    TopicRects.assign(TopicCaptions.size(), QRect());
    // Clearing, filling and selecting would each be able to emit currentRowChanged and run
    // ShowTopic on a half-built list. The signals stay blocked to the end of the method, which is
    // why ShowTopic is called directly there.
    const QSignalBlocker block(TopicListBox);
    TopicListBox->clear();
    for (const auto& caption : TopicCaptions) TopicListBox->addItem(QString::fromStdString(caption));
    // No topic at all is laid out like a single one: there is nothing to choose, so the list, its
    // title and the separator go.
    const bool single = TopicCaptions.size() <= 1;
    TopicListBox->setVisible(!single);
    ProductTitleLabel->setVisible(!single);
    HeaderSeparator->setVisible(!single);
    const int top = 82;
    // Taken from the frame's present height, as it may have been resized; at 520 this is 380. The
    // this-> is needed because the local variable hides the method of the same name.
    const int height = this->height() - FooterHeight - top - 8;
    if (single) {
        // One topic: the page takes the whole frame.
        SetControlBounds(InformationTitleLabel, QRect(12, 56, 300, 22));
        SetControlBounds(Browser, QRect(10, top, width() - 20, height));
    } else {
        SetControlBounds(InformationTitleLabel, QRect(ListWidth + 26, 56, 300, 22));
        // At a width of 720 the page is 720 - 210 - 36 = 474 wide and ends at 710, the same right
        // edge as in the layout for one topic.
        SetControlBounds(Browser, QRect(ListWidth + 26, top, width() - ListWidth - 36, height));
    }
    // A topic that was asked for wins over the product's own; the first matching key counts. An
    // unknown key leaves the product's own selection.
    int index = selected;
    for (size_t i = 0; i < TopicKeys.size(); ++i)
        if (!topic.empty() && SameText(TopicKeys[i], topic)) {
            index = static_cast<int>(i);
            break;
        }
    // An index outside the list, such as -1, selects nothing.
    if (index >= 0 && index < TopicListBox->count()) TopicListBox->setCurrentRow(index);
    ShowTopic();
}

void TProductInfoFrame::ShowTopic() {
    // The row is -1 when nothing is selected, hence the lower bound in the check.
    const int row = TopicListBox->currentRow();
    if (row >= 0 && static_cast<size_t>(row) < TopicFiles.size() && !TopicFiles[row].empty()) {
        const std::string file = platform::files::FromDataPath(ExpandPathPlaceholder(TopicFiles[row]));
        std::error_code ec;
        // The error code overload returns false where the other would throw, for example on a
        // folder without access. Reading can still fail afterwards, so it has its own try.
        if (std::filesystem::is_regular_file(file, ec)) {
            try {
                const std::string html = platform::files::ReadWholeFile(file);
                Browser->LoadFromString(html);
            } catch (const std::exception&) {
                // The view keeps what it showed.
            }
        }
    }
    // Runs on every path, so the rows are redrawn and their rectangles renewed even when no page
    // was loaded.
    TopicListBox->viewport()->update();
}

void TProductInfoFrame::CloseButtonClick() {
    if (QWidget* host = window(); host && host != this) host->hide();
}
