#pragma once
// The product information (page 17, in a dialog): the information topics of a
// product on the left, the chosen topic's page on the right.
#include "app/Navigation.h"

#include <QRect>

#include <string>
#include <vector>

class TXVButton;
class TXVHtmlViewer;
class TXVLabel;
class TXVListBox;
class TXVPanel;

class TProductInfoFrame : public TFrame {
public:
    explicit TProductInfoFrame(QWidget* parent = nullptr);

    // Arguments: the product id, then the topic key to select.
    void Open(int32_t pageId, const std::vector<std::string>& arguments) override;
    // Fills the topics of the product and selects the topic (any case) or the product's own.
    void SetProduct(const std::string& productId, const std::string& topic);
    // Shows the selected topic's file; a missing file leaves the view as it is.
    void ShowTopic();
    void CloseButtonClick();

    TXVPanel* BackgroundPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVLabel* ProductTitleLabel = nullptr;
    TXVLabel* InformationTitleLabel = nullptr;
    TXVListBox* TopicListBox = nullptr;
    TXVHtmlViewer* Browser = nullptr;
    TXVPanel* HeaderSeparator = nullptr;
    TXVButton* CloseButton = nullptr;

    std::vector<std::string> TopicCaptions;
    std::vector<std::string> TopicKeys;
    std::vector<std::string> TopicFiles;
    // The rectangle of each topic row as last drawn.
    std::vector<QRect> TopicRects;
};
