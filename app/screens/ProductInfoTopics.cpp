/*
 * Collects the topics for a help or product information list and paints their rows. The lists are
 * parallel: an entry's file and caption share one index, which is also the kind of index the
 * result gives for the topic to start with.
 */
#include "app/screens/ProductInfoTopics.h"

#include "core/StringUtils.h"
#include "photobook/ProductItem.h"
#include "ui/XVResource.h"

#include <QPainter>
#include <QRect>

#include <sstream>

int GetProductInfoTopics(const TProductItemList* products, const std::string& resourceName, const std::string& topic,
                         int splitColumn, std::vector<std::string>& infoFiles, std::vector<std::string>& ids,
                         std::vector<std::string>& captions) {
    // Cleared before anything can return early, so a failed lookup never leaves old topics. In the
    // "Help" case ids stays empty.
    infoFiles.clear();
    ids.clear();
    captions.clear();
    if (SameText(topic, "Help")) {
        std::string data;
        try {
            data = ResourceManager().GetResourceStream(resourceName);
        } catch (const std::exception&) {
            return 0;
        }
        std::istringstream lines(data);
        std::string line;
        const size_t split = splitColumn > 0 ? static_cast<size_t>(splitColumn) : 0;
        while (std::getline(lines, line)) {
            // getline cuts at the line feed, so files with Windows line ends leave a carriage
            // return here.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            // With splitColumn 10, the file is columns 0 to 9 without trailing blanks, column 10
            // is skipped and the caption starts at 11. A line of 11 characters or fewer gets an
            // empty caption.
            std::string file = line.substr(0, std::min(split, line.size()));
            while (!file.empty() && file.back() == ' ') file.pop_back();
            infoFiles.push_back(file);
            captions.push_back(line.size() > split + 1 ? line.substr(split + 1) : std::string());
        }
        return 0;
    }
    TProductItem* product = nullptr;
    if (!products || !products->FindById(topic, product) || !product) return 0;
    // Children A with a file, B without, C with one and D without give A, product, C and the
    // result 1. If every child has a file the result stays 0, the first child.
    int result = 0;
    bool ownAdded = false;
    if (product->Children) {
        for (const auto& child : *product->Children) {
            if (!child->InfoFile.empty()) {
                infoFiles.push_back(child->InfoFile);
                ids.push_back(child->Id);
                captions.push_back(child->DispName);
            } else if (!ownAdded) {
                ownAdded = true;
                result = static_cast<int>(infoFiles.size());
                infoFiles.push_back(product->InfoFile);
                ids.push_back(product->Id);
                captions.push_back(product->DispName);
            }
        }
    }
    return result;
}

void DrawTopicListItem(QPainter& painter, const QRect& rect, int index, const std::string& text, bool selected) {
    // Rows count from 0, so the first unselected row is white and the second grey.
    const QColor fill = selected ? QColor(101, 153, 203) : (index % 2 == 0 ? QColor(255, 255, 255) : QColor(230, 230, 230));
    // Pen and brush are changed below; save and restore give the caller its painter back as it
    // was.
    painter.save();
    painter.setPen(fill);
    painter.setBrush(fill);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.fillRect(rect, fill);
    painter.setPen(selected ? Qt::white : Qt::black);
    const QRect textRect = rect.adjusted(8, 1, 0, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(text));
    painter.restore();
}
