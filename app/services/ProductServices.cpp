// The application object's product services: the topics of a product's
// information, the sizes of a product, and the format a print line shows.
#include "app/Application.h"

#include "app/screens/ProductInfoTopics.h"
#include "ordering/cart/CartItems.h"
#include "ui/XVTable.h"

#include <QComboBox>
#include <QPainter>

namespace {

// The entry stands for the line's product: it is that product or one of its ancestors,
// compared by whole id parts ("p.1" is no ancestor of "p.10.x").
bool IsProductOrAncestor(const std::string& entryId, const std::string& productId) {
    // An empty entry id has to be refused here, since it would be a prefix of every product id.
    if (entryId.empty() || productId.size() < entryId.size() || productId.compare(0, entryId.size(), entryId) != 0)
        return false;
    // The index is in range, because the id is longer than the entry once the sizes differ. Entry
    // "p.1" against "p.1.x" finds the dot at index 3 and matches.
    return productId.size() == entryId.size() || productId[entryId.size()] == '.';
}

}  // namespace

int TUVOApp::GetProductInfoTopics(const std::string& resourceName, const std::string& topic, int splitColumn,
                                  TXVListBox* listBox, std::vector<std::string>& infoFiles,
                                  std::vector<std::string>& ids, std::vector<std::string>& captions) {
    // The free function of the same name does the work; this method adds the filling of the list
    // box.
    const int result =
        ::GetProductInfoTopics(Products.get(), resourceName, topic, splitColumn, infoFiles, ids, captions);
    if (listBox) {
        // The old rows go first, so that a row number is also the index into captions. The list
        // box is optional; the three vectors are filled without it too.
        listBox->clear();
        for (const std::string& caption : captions)
            listBox->addItem(QString::fromStdString(caption));
        if (listBox->count() > 0)
            listBox->setCurrentRow(0);
    }
    return result;
}

void TUVOApp::DrawTopicListItem(TXVListBox* listBox, int index, const std::string& text,
                                const std::vector<QRect>& rowRects, QPainter& painter) {
    // Checked before the cast to size_t below, where a negative index would become a huge one.
    if (index < 0 || index >= static_cast<int>(rowRects.size()))
        return;
    const bool selected = listBox && listBox->currentRow() == index;
    ::DrawTopicListItem(painter, rowRects[static_cast<size_t>(index)], index, text, selected);
}

// Appends the direct children only and leaves entries already in the list alone. The product
// pointers stay owned by the product tree, so the list must not outlive it.
void TUVOApp::FillSubProductList(const std::string& productId,
                                 std::vector<std::pair<std::string, TProductItem*>>& list) {
    TProductItem* product = nullptr;
    if (!Products || !Products->FindById(productId, product) || !product || !product->HasChildren())
        return;
    for (const auto& child : *product->Children)
        list.emplace_back(child->DispName, child.get());
}

// Selects in three steps: the first entry that is the line's product or an ancestor of it, else
// the entry named by StdFormat, else the first entry.
void TUVOApp::SelectFormatItem(int lineIndex, QComboBox& comboBox, TCartItemData& item) {
    // Starting from no selection makes the later choice a change of index even if the same entry
    // is chosen again, and leaves an empty box at -1.
    comboBox.setCurrentIndex(-1);
    const TProductItem* lineProduct = lineIndex >= 0 && lineIndex < item.GetLineCount()
                                          ? item.Lines[static_cast<size_t>(lineIndex)].Product
                                          : nullptr;
    // A line index out of range or a line without a product gives an empty id. No entry matches
    // that, so the fallbacks decide.
    const std::string productId = lineProduct ? lineProduct->GetFullId() : std::string();
    const std::string standard = Configuration ? Configuration->Values("StdFormat") : std::string();
    int remembered = -1;
    for (int i = 0; i < comboBox.count(); ++i) {
        // The entries carry their product items.
        const auto* entry = static_cast<const TProductItem*>(comboBox.itemData(i).value<void*>());
        // The first match in box order wins, even if a closer ancestor follows further down.
        if (entry && IsProductOrAncestor(entry->GetFullId(), productId)) {
            comboBox.setCurrentIndex(i);
            return;
        }
        // Only remembered, as a product match further down takes precedence; of several entries
        // with this text the last one counts.
        if (comboBox.itemText(i).toStdString() == standard)
            remembered = i;
    }
    if (comboBox.count() > 0)
        comboBox.setCurrentIndex(remembered >= 0 ? remembered : 0);
}
