// The lab's whole price list as one HTML page: a table with a block per product
// group (its products and variants with the normal price and one price per
// discount level) and the shipping prices of the group's key account.
#include "ordering/xtci/XTCI.h"

#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "ordering/AppHooks.h"
#include "ordering/xtci/XTCIArticle.h"
#include "ordering/xtci/XTCIFormat.h"
#include "photobook/ProductItem.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr const char* Place = "XTCI.TXCTI.GetHTMLPriceList";
constexpr int32_t PriceListErrorCode = 207;

// Each source character is looked at once, so the ampersand of an inserted entity is not escaped
// again. Text that has already been through here must not come back, though: "&amp;" would turn
// into "&amp;amp;". The single quote stays as it is, so a result fits element content and
// double-quoted attributes only.
std::string EscapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A resource text may break its line with "<br/>" (or "<br>"); everything else is text.
std::string EscapeResourceText(const std::string& text) {
    std::string out;
    size_t start = 0;
    // The loop also runs with start equal to the size, which happens when the text ends in a mark.
    // For "a<br/>" the first pass finds the mark at 1 with length 5 and sets start to 6; the
    // second finds nothing, appends an empty rest and stops.
    while (start <= text.size()) {
        size_t next = std::string::npos;
        size_t length = 0;
        for (const char* mark : {"<br/>", "<br>"}) {
            const size_t at = text.find(mark, start);
            // The nearest mark wins, whichever spelling it has. A search without a hit gives npos,
            // the largest size_t, so it can't pass this comparison.
            if (at < next) {
                next = at;
                length = std::char_traits<char>::length(mark);
            }
        }
        if (next == std::string::npos) {
            out += EscapeHtml(text.substr(start));
            break;
        }
        // Only the text before the mark is escaped; the mark itself is copied unchanged so that it
        // still works as a tag.
        out += EscapeHtml(text.substr(start, next - start)) + text.substr(next, length);
        start = next + length;
    }
    return out;
}

std::string Number(int64_t value) { return std::to_string(value); }

std::string Price(float value) { return OrderFormatPrice(true, true, value); }

// A resource text of the page, escaped.
std::string Res(int id) { return EscapeResourceText(ResString(id)); }

bool HasOwnArticle(const TProductItem& node) { return node.Article != nullptr; }

// Climbs the Parent links to the top node and returns its Id; a node without a parent gives its
// own.
std::string GroupIdOf(const TProductItem& node) {
    const TProductItem* root = &node;
    while (root->Parent)
        root = root->Parent;
    return root->Id;
}

// Puts the shipping article's delivery type back when the shipping rows are done.
class TDeliveryTypeRestorer {
public:
    // The delivery type is read here, so the object must exist before the first change to it. A
    // null article is allowed and makes the destructor do nothing.
    explicit TDeliveryTypeRestorer(TXTCIArticle* article)
        : article_(article), type_(article ? article->CurrentPriceInfo.DeliveryType : 0) {}
    // As a destructor this also runs when a price query throws halfway through the shipping rows.
    ~TDeliveryTypeRestorer() {
        if (article_)
            article_->CurrentPriceInfo.DeliveryType = type_;
    }

private:
    TXTCIArticle* article_;
    int32_t type_;
};

// Collects the page line by line in lines_ and joins the lines at the end. Build measures the
// widest group first, then writes each group through PriceRows and ShippingRows, which rely on
// maxLevels_ and groupLevels_ being set by then. One object makes one page, because neither the
// lines nor the row counter is ever reset.
class THTMLPriceList {
public:
    THTMLPriceList(TXTCI& protocol, int32_t width, const std::string& style)
        : protocol_(protocol), width_(width), style_(style) {
        const auto colors = GetPriceListRowColors();
        color1_ = colors.first;
        color2_ = colors.second;
        hideZeroShipping_ = StrToBoolDef(OrderSetting("pricelist_hide_zero_shipping"), false);
    }

    std::string Build(const TProductItemList& products) {
        // 1.
        for (const auto& group : products) {
            // The column count has to be known before the first row is written, so this pass only
            // looks for the largest number of discount levels. Groups with 0, 2 and 3 levels give
            // maxLevels_ = 3.
            TDiscountLevelList levels;
            protocol_.GetDiscountLevelList(group->GetFullId(), levels);
            maxLevels_ = std::max(maxLevels_, static_cast<int32_t>(levels.size()));
        }
        // One column for the name, one for the normal price and one per discount level: 3 levels
        // make 5 columns.
        const int32_t columns = maxLevels_ + 2;
        // 2.
        if (!style_.empty())
            lines_.push_back("<html><head><style>" + style_ +
                             "</style></head><body><table width=\"100%\" cellspacing=\"0\">");
        else
            lines_.push_back("<html><body><table width=\"100%\" cellspacing=\"0\">");
        // 3.
        lines_.push_back("<tr" + Named("header") + "><td colspan=\"" + Number(columns) + "\">" +
                         EscapeResourceText(GetPriceNote()) + "</td></tr>");
        // 4.
        for (const auto& group : products) {
            // The first pass kept only the maximum, so the levels are fetched again here.
            // groupLevels_ must be set before PriceRows, since PriceRow works out its colspan from
            // it.
            TDiscountLevelList levels;
            protocol_.GetDiscountLevelList(group->GetFullId(), levels);
            groupLevels_ = static_cast<int32_t>(levels.size());
            const std::string subgroup = EscapeHtml(group->SubgroupName);
            // 4.1
            std::string row = "<tr" + Named("separator") + ">";
            // The separator row has a cell for every column and no colspan, so it can carry the
            // width of each one. The first column gets the double share.
            for (int32_t i = 0; i < columns; ++i)
                row += "<td width=" + Number(ColumnWidth(i == 0 ? 2 : 1, columns)) + "><br></td>";
            lines_.push_back(row + "<td></td></tr>");
            if (groupLevels_ == 0) {
                // 4.2
                row = "<tr" + Named("group_header") + " align=\"left\"><th colspan=" + Number(maxLevels_ + 1) +
                      " valign=\"top\">" + subgroup + "</th><th align=\"right\">" + Res(514401) + "</th>";
            } else {
                // 4.3
                lines_.push_back(
                    "<tr" + Named("discount_info") + "><td colspan=\"" + Number(columns) + "\">" +
                    FillText(Res(514402), {Number(levels.front().MinQuantity)}) +
                    "</td></tr>");
                // The cells of this header add up to the column count. With maxLevels_ = 3 and two
                // levels in the group: name 1, filler 1, normal price 1, levels 2, together 5.
                row = "<tr" + Named("group_header") + " align=\"left\"><th valign=\"top\">" + subgroup + "</th>";
                // The filler pushes the prices of a group with fewer levels to the right edge. It
                // is left out when nothing needs filling, because a colspan of 0 is not a valid
                // value.
                if (groupLevels_ < maxLevels_)
                    row += "<td colspan=\"" + Number(maxLevels_ - groupLevels_) + "\"></td>";
                row += "<th align=\"right\" valign=\"top\">" + Res(514403) + "</th>";
                for (const auto& level : levels)
                    row += "<th align=\"right\" valign=\"top\">" +
                           FillText(Res(514404), {Number(level.MinQuantity)}) + "</th>";
            }
            // 4.4
            lines_.push_back(row + "<td></td></tr>");
            // 4.5
            PriceRows(*group, "", true, false, -1);
            // 4.6
            if (!group->Teaser)
                ShippingRows(*group);
        }
        // 5.
        const std::string bottom = GetPriceListBottomText();
        if (!bottom.empty())
            lines_.push_back("</table><p" + Named("bottom_text") + ">" + EscapeResourceText(bottom) +
                             "</p></body></html>");
        else
            lines_.push_back("</table></body></html>");
        std::string html;
        // The line break goes in front of every line but the first, so the page doesn't end with
        // one.
        for (size_t i = 0; i < lines_.size(); ++i)
            html += (i ? "\n" : "") + lines_[i];
        return html;
    }

private:
    enum class TRowKind { Price, Shipping };

    // The first column takes two shares, every other one; the shares add up to the width, so
    // that the table fits its view and no price column lies beyond its right edge.
    int32_t ColumnWidth(int32_t share, int32_t columns) const {
        // With a width of 600 and 5 columns there are 6 shares: the first column gets 200 and the
        // other four 100 each, which makes 600. Rounding down keeps the sum from exceeding the
        // width.
        return static_cast<int32_t>(std::floor(static_cast<double>(width_) * share / (columns + 1)));
    }

    // Each row start takes the next row number.
    std::string Attribute(const std::string& styled) {
        // The number is taken before the style is looked at, so the rows alternate with and
        // without a style sheet.
        const int32_t row = counter_++;
        if (!style_.empty())
            return styled;
        // Without a style sheet the class names would have no effect, so the row carries its
        // colour itself: color1_ for even numbers, color2_ for odd ones.
        return " bgcolor=\"" + (row % 2 == 0 ? color1_ : color2_) + "\" ";
    }
    std::string Named(const std::string& name) { return Attribute(" class=\"" + name + "\" "); }
    // The argument is evaluated before Attribute raises the counter, so the class belongs to the
    // number this row is about to take: row 4 becomes "even", row 5 "odd".
    std::string Ordinary() { return Attribute(counter_ % 2 ? " class=\"odd\" " : " class=\"even\" "); }
    std::string ShippingAttribute() {
        return Attribute(counter_ % 2 ? " class=\"shipping_odd\" " : " class=\"shipping_even\" ");
    }

    // The label comes in as plain text and is escaped here, so callers must not escape it
    // themselves. A node without prices returns before Ordinary is called and so uses up no row
    // number, which keeps the alternation intact.
    void PriceRow(const std::string& label, const TProductItem& node) {
        TPriceList prices;
        protocol_.GetPriceList(&node, prices);
        if (prices.empty())
            return;
        // The name cell also covers the level columns this group doesn't have. With maxLevels_ = 3
        // and groupLevels_ = 1 it spans 3, and the normal price and one level price fill the
        // remaining two.
        std::string row = "<tr" + Ordinary() + "><td colspan=\"" + Number(maxLevels_ - groupLevels_ + 1) + "\">" +
                          EscapeHtml(label) + "</td>";
        if (prices.size() == 1)
            row += "<td align=\"right\">" + Price(prices.front()) + "</td>";
        else
            for (float price : prices)
                row += "<td align=\"right\">" + Price(price) + "</td>";
        lines_.push_back(row + "<td></td></tr>");
    }

    // Variants whose prices are all the same as the first one's make one row.
    bool EqualVariants(const TProductItem& node) {
        if (!node.Children || node.Children->GetCount() < 2 || !HasOwnArticle(*node.Children->GetItem(0)))
            return false;
        TPriceList first;
        protocol_.GetPriceList(node.Children->GetItem(0), first);
        for (const auto& child : *node.Children) {
            // A variant without an article of its own has no price to compare, so the node is not
            // folded into one row and PriceRows goes through the children instead.
            if (!HasOwnArticle(*child))
                return false;
            TPriceList prices;
            protocol_.GetPriceList(child.get(), prices);
            // Must come before the loop below, which indexes both lists with the same i.
            if (prices.size() != first.size())
                return false;
            // Floats are compared with a tolerance well below a cent: 9.99 and 10.00 differ, while
            // mere rounding noise does not.
            for (size_t i = 0; i < prices.size(); ++i)
                if (std::fabs(prices[i] - first[i]) > 0.001f)
                    return false;
        }
        return true;
    }

    // Walks the product tree depth first. The prefix gathers the names of the levels above,
    // without the group's own name, while parentTeaser and parentMaxProducts describe the direct
    // parent only. Build starts it with topLevel set, which keeps the group itself from getting an
    // ordinary price row.
    void PriceRows(const TProductItem& node, const std::string& prefix, bool topLevel, bool parentTeaser,
                   int32_t parentMaxProducts) {
        // 1.
        if (EqualVariants(node)) {
            const auto& children = *node.Children;
            const int count = children.GetCount();
            // Two variants are both named, as in "(glossy, matt)"; three or more are shown as a
            // range from the first to the last, as in "(glossy - silk)".
            std::string label = prefix + " " + node.DispName + " (" + children.GetItem(0)->DispName +
                                (count == 2 ? ", " + children.GetItem(1)->DispName
                                            : " - " + children.GetItem(count - 1)->DispName) +
                                ")";
            PriceRow(label, *children.GetItem(0));
            return;
        }
        // 2.
        if (HasOwnArticle(node) && parentTeaser) {
            // Below a teaser the row shows one total: the parent's maximum number of products
            // times the first price, plus the first shipping price. 10 products at 0.20 with 3.00
            // shipping give 5.00. An empty list counts as 0. Build writes no shipping rows for a
            // teaser group.
            TPriceList prices;
            protocol_.GetPriceList(&node, prices);
            TPriceList shipping;
            if (node.Parent)
                protocol_.GetShippingPriceList(GroupIdOf(*node.Parent), shipping);
            const float price = static_cast<float>(parentMaxProducts) * (prices.empty() ? 0.0f : prices.front()) +
                                (shipping.empty() ? 0.0f : shipping.front());
            lines_.push_back("<tr" + Ordinary() + "><td>" +
                             FillText(Res(514405), {Number(parentMaxProducts), EscapeHtml(node.DispName)}) +
                             "</td><td align=\"right\">" + Price(price) + "</td><td></td></tr>");
        } else if (HasOwnArticle(node) && !topLevel) {
            // An only child adds nothing to tell rows apart, so the prefix alone is its label.
            // With siblings, "24" under the prefix "Book Hardcover" becomes "Book Hardcover (24)".
            const bool fewSiblings = !node.Parent || !node.Parent->Children || node.Parent->Children->GetCount() < 2;
            const std::string label =
                prefix.empty() ? node.DispName : fewSiblings ? prefix : prefix + " (" + node.DispName + ")";
            PriceRow(label, node);
        }
        // A node with an article may have children too, so the walk goes on after its own row.
        if (!node.Children)
            return;
        // A row below two levels of choices (a book's cover kind, then its page step) names them all:
        // with the last choice alone two books' steps would read alike ("Hardcover (24 Seiten)").
        const std::string childPrefix = topLevel ? std::string() : prefix.empty() ? node.DispName : prefix + " " + node.DispName;
        for (const auto& child : *node.Children)
            PriceRows(*child, childPrefix, false, node.Teaser, node.GetMaxProducts());
    }

    void ShippingRows(const TProductItem& group) {
        const std::string groupId = group.GetFullId();
        TXTCIArticleModel* model = protocol_.ModelForGroup(groupId);
        TXTCIArticle* shipping = model->ShippingArticle();
        // The loop below changes the delivery type on the model's own article, not on a copy, so
        // the original value has to be saved before it starts.
        TDeliveryTypeRestorer restore(shipping);
        const bool several = model->DeliveryTypes.size() >= 2;
        for (const std::string& code : model->DeliveryTypes) {
            // 1.
            const int32_t deliveryType = StrToIntDef(code, -1);
            // The type must be set before the prices are requested, so that each pass asks under
            // its own delivery type.
            if (shipping)
                shipping->CurrentPriceInfo.DeliveryType = deliveryType;
            TPriceList prices;
            protocol_.GetShippingPriceList(groupId, prices);
            const std::string delivery = deliveryType == 0   ? Res(514406)
                                         : deliveryType == 1 ? Res(514407)
                                                             : std::string();
            // The kind of delivery is named only when there is more than one to tell apart.
            const std::string suffix = several ? " (" + delivery + ")" : std::string();
            // 2.
            if (!prices.empty() && !(hideZeroShipping_ && !(prices[0] > 0))) {
                lines_.push_back("<tr" + ShippingAttribute() + "><td colspan=\"" + Number(maxLevels_ + 1) + "\">" +
                                 Res(514408) + suffix + "</td><td align=\"right\">" +
                                 Price(prices[0]) + "</td><td></td></tr>");
            }
            // 3.
            if (prices.size() == 2) {
                // A second shipping price gets a row of its own, with the threshold in its text.
                // The setting that hides zero shipping doesn't apply to this row.
                TPriceList threshold;
                protocol_.GetShippingThreshold(groupId, threshold);
                lines_.push_back(
                    "<tr" + ShippingAttribute() + "><td colspan=\"" + Number(maxLevels_ + 1) + "\" width=\"180\">" +
                    FillText(Res(514409), {Price(threshold.empty() ? 0.0f : threshold.front())}) +
                    suffix + "</td><td align=\"right\">" + Price(prices[1]) + "</td><td></td></tr>");
            }
        }
    }

    TXTCI& protocol_;
    int32_t width_;
    std::string style_;
    std::string color1_;
    std::string color2_;
    bool hideZeroShipping_ = false;
    // Header, separator, price and shipping rows all draw from this one counter.
    int32_t counter_ = 0;
    int32_t maxLevels_ = 0;
    int32_t groupLevels_ = 0;
    std::vector<std::string> lines_;
};

}  // namespace

// Exceptions derived from std::exception are reported here and not passed on. html is assigned
// only after Build has succeeded, so after a failure it still holds what the caller put in.
void TXTCI::GetHTMLPriceList(const TProductItemList& products, int32_t width, std::string& html,
                             const std::string& priceListStyle) {
    try {
        // Held for the whole page: the models must not be replaced between the two passes over the
        // groups, nor may other pricing see the delivery type that ShippingRows changes for a
        // while.
        std::lock_guard pricing(pricingLock_);
        THTMLPriceList page(*this, width, priceListStyle);
        html = page.Build(products);
    } catch (const std::exception& e) {
        // The lock belongs to the try block and is already released here, so showing the error
        // doesn't hold up pricing.
        TUVOError error;
        SetError(PriceListErrorCode, Place, e.what(), ExceptionClassName(e), error);
        ShowError(error);
    }
}
