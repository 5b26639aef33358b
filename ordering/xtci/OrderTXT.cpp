/*
 * Builds the order text line by line in order.OrderText and, on the same pass, hands the pictures
 * of the cart to RenderOrderPicture, so that the file names in the text and in the order folder
 * come from one counter. GenerateOrderTXT first stores the order, the work counter and the flags
 * in members; the block methods append through Add and AddLine, which need those members set. The
 * order of the calls is therefore the layout of the text: head, customer and payment, shipping,
 * then the cart items. Each item is sent by its dynamic type to Print, Product or PhotoBookRef,
 * which write the article's block before the keys of its pictures. Steps run inside Guard, which
 * gives a failure its place.
 */
#include "ordering/xtci/OrderTXT.h"

#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ordering/AppHooks.h"
#include "ordering/OrderRecords.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/xtci/XTCIArticle.h"
#include "ordering/xtci/XTCIProtocolConfig.h"
#include "ordering/xtci/XTCIRequest.h"
#include "ordering/xtci/XTCIRoutines.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductDef.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

std::string Place(const char* step) { return std::string("XTCI.TOrderTXTGenerator.") + step; }

// Runs one step and turns a std::exception into an EUVOException that carries the step's place.
// Guards nest, so a failure in the calendar step passes the guards of Product and GenerateOrderTXT
// as well. A return inside the body leaves that step alone, and the code after the guard still
// runs.
template <class F>
void Guard(const char* step, F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, Place(step));
    }
}

std::string Int(int64_t value) { return std::to_string(value); }
std::string Rounded(double value) { return std::to_string(Round(value)); }

// A value keeps to its line: control characters become blanks.
std::string OneLine(std::string text) {
    // The cast matters: where char is signed, the bytes of a multi-byte UTF-8 character are
    // negative and would count as control characters. Each control byte becomes one blank, so a CR
    // LF pair leaves two.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return text;
}

// Days since 30 Dec 1899 as "yyyymmddhhnnss".
std::string FormatStamp(double stamp) {
    // Rounding to whole seconds comes before the split into day and time, so a carry reaches the
    // minute, hour and day. A stamp of 1.5 is 129600 seconds, day 1 and 43200 seconds, and reads
    // "18991231120000".
    int64_t seconds = static_cast<int64_t>(std::llround(stamp * 86400.0));
    // Integer division cuts towards zero, so negative stamps are rounded down by hand. That keeps
    // rest within 0 to 86399: one second before the origin gives day -1 and rest 86399, which is
    // 23:59:59 of the day before.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    // Civil date of a day count from 1970-01-01 (25569 days after the origin).
    int64_t z = days - 25569 + 719468;
    // The shift by 719468 makes years begin on 1 March, which puts the leap day at the end of a
    // year. An era is a block of 400 years with 146097 days; subtracting 146096 first rounds
    // negative counts down.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The year within the era, 0 to 399, found by taking the leap days out before dividing by 365.
    // For stamp 25569, z is 719468, era 4, doe 135080 and yoe 369, so y starts as 1969.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // The month counted from March, 0 to 11. In the example doy is 306, which gives mp 10 and day
    // 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // Values 10 and 11 are January and February, which belong to the next civil year, hence the
    // step of y below. The example ends as 1 January 1970.
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
    char text[128];  // room for any values, so nothing is cut however the stamp reads
    std::snprintf(text, sizeof text, "%04lld%02lld%02lld%02lld%02lld%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return text;
}

// The code is the name's place in the list, counted from 1, so "Tahoma" gives 4 and an unlisted
// name 0. The comparison is exact, including case. Inserting a name before others would shift
// their codes, and the loop bound has to follow the length of the list.
int FontCode(const std::string& name) {
    static const char* const names[] = {"Arial", "Times New Roman", "Courier New", "Tahoma", "Verdana",
                                        "Elegant-Script"};
    for (int i = 0; i < 6; ++i)
        if (name == names[i])
            return i + 1;
    return 0;
}

const char* AlignmentCode(TAlignment alignment) {
    switch (alignment) {
        case taRightJustify: return "R";
        case taCenter: return "C";
        default: return "L";
    }
}

// Unlike FileKey this writes the number for the first entry too: "ALPAGE" and 1 give "ALPAGE1".
std::string Numbered(const char* key, int n) { return std::string(key) + std::to_string(n); }
// "FILE" for the first picture of a group, "FILE2", "FILE3", ... after it.
std::string FileKey(int n) { return n == 1 ? std::string("FILE") : Numbered("FILE", n); }

// Finds the folder anywhere in the path, whichever slashes and letter case it is written with.
// PhotoBookRef uses the result to choose between a rendered background file and a background id.
bool IsBundledBackground(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return LowerCase(p).find("data/images/backgrounds") != std::string::npos;
}

// An item without a product gives 0, which goes to RenderOrderPicture as it is.
double DotsPerMMOf(const TCartItemData& item) {
    const TProductItem* product = item.GetProductItem();
    return product ? product->GetDotsPerMM() : 0;
}

}  // namespace

// The value is cleaned by OneLine but the key is not, so keys have to come from the program's own
// constants.
void TOrderTXTGenerator::Add(const std::string& key, const std::string& value) {
    order_->OrderText.push_back(key + "=" + OneLine(value));
}

void TOrderTXTGenerator::AddLine(const std::string& line) { order_->OrderText.push_back(OneLine(line)); }

// The counter is raised first, so names start with "File_1.jpg". It runs through the whole order,
// which keeps the files of different cart items apart, and it also advances when nothing is
// rendered.
std::string TOrderTXTGenerator::NextFileName(const TUVOOrder& order) {
    ++fileCounter_;
    return (std::filesystem::path(order.OrderFolder) / ("File_" + std::to_string(fileCounter_) + ".jpg")).string();
}

void TOrderTXTGenerator::GenerateOrderTXT(TUVOOrder& order, double& work, float total, bool render, bool utf8) {
    Guard("GenerateOrderTXT", [&] {
        // Comes before the first picture, so that a cancel requested for an earlier order does not
        // stop this one.
        ClearOrderRenderingCancel();
        // The members point at the caller's objects, so both must live until the call ends, and
        // one generator can't build two orders at the same time.
        order_ = &order;
        work_ = &work;
        render_ = render;
        TotalWork = total;
        // Counter and text start afresh on each call: a second call for the same order begins
        // again with "File_1.jpg" instead of continuing the numbers or appending to the old text.
        fileCounter_ = 0;
        order.OrderText.clear();
        if (!order.Cart)
            throw EUVOException(1, Place("GenerateOrderTXT"), "ShoppingList not Found");
        Header(order, utf8);
        Customer(order);
        CustShip(order);
        // Sent after the fixed blocks, so an order without a shipping article or with an
        // unsupported delivery type fails before this notice and before any picture is rendered.
        OrderNotifyApp(5, "Die Bilder des Auftrags werden vorbereitet...", 0, [] { RequestOrderRenderingCancel(); });
        for (const auto& owned : *order.Cart) {
            TCartItemData* item = owned.get();
            // An item of a type not listed here stops the whole order with an error, so no ordered
            // article is silently left out of the text.
            if (auto* print = dynamic_cast<TPrintCartItemData*>(item))
                Print(order, *print);
            else if (auto* product = dynamic_cast<TProductCartItemData*>(item))
                Product(order, *product);
            else if (auto* book = dynamic_cast<TPhotoBookRefCartItemData*>(item))
                PhotoBookRef(order, *book);
            else
                throw EUVOException(1, Place("GenerateOrderTXT"), "Product not found");
        }
        // Every value went in as UTF-8; the text needs no conversion.
    });
}

void TOrderTXTGenerator::Header(const TUVOOrder& order, bool utf8) {
    Guard("GenerateOrderTXTheader", [&] {
        AddLine("[MAIN]");
        // Outside an online order the id is empty and CUSTOMERID holds the bare prefix "CM" or
        // "CC". For an online postal order with id 4711 it is "CM4711".
        const std::string customerId = order.OnlineOrder ? order.MailOrderCustomerId : std::string();
        if (order.DeliveryType == TDeliveryType::dtPostalDelivery)
            Add("CUSTOMERID", "CM" + customerId);
        else if (order.DeliveryType == TDeliveryType::dtPickupAtStore)
            Add("CUSTOMERID", "CC" + customerId);
        else
            throw EUVOException(1, Place("GenerateOrderTXTheader"), {}, "Unsupported Deliverytype for CD-Order");
        // The key account of the whole order is taken from the shipping article, so there can be
        // no head without one.
        const TXTCIArticle* shipping = order.ShippingCharges.ShippingArticle;
        if (!shipping)
            throw EUVOException(1, Place("GenerateOrderTXTheader"), "ShippingCharges not defined.");
        Add("KEYACCOUNTID", shipping->KeyAccountId);
        // With 0 or a negative id the line is left out altogether.
        if (GetMasterKeyAccountId() > 0)
            Add("MASTERKEYACCID", Int(GetMasterKeyAccountId()));
        Add("SOFTWAREID", OrderSetting("order_software_id"));
        Add("CHARACTERSET", utf8 ? "2" : "1");
        Add("LANGUAGE", order.ProductLineLanguage);
        Add("ORDERID", "");
        Add("DATETIME", FormatStamp(order.OrderTimeStamp));
        Add("IP", "");
        AddLine("");
    });
}

void TOrderTXTGenerator::Customer(const TUVOOrder& order) {
    Guard("GenerateOrderTXT", [&] {
        AddLine("[CUSTOMER]");
        AddLine("(CUSTOMERA)");
        Add("DELIVERY", order.DeliveryType == TDeliveryType::dtPickupAtStore ? "10" : "00");
        // The first address is the one used. Without any, a blank address takes its place: NAME,
        // STREET, CITY and the other fixed keys are then written with empty values, while the
        // optional ones disappear.
        const TUVOUserAddress address =
            order.Customer.Addresses.empty() ? TUVOUserAddress{} : order.Customer.Addresses[0];
        auto optional = [this](const char* key, const std::string& value) {
            if (!value.empty())
                Add(key, value);
        };
        optional("SALUTATION", address.Salutation);
        optional("TITLE", address.Title);
        Add("NAME", address.Lastname);
        Add("SURNAME", address.Firstname);
        optional("COMPANYNAME", address.CompanyName);
        optional("PHONE", address.Phone);
        optional("MOBILENO", address.CellularPhone);
        optional("FAX", address.Fax);
        optional("EMAIL", address.Email);
        optional("CUSTOMERCARD", order.Customer.CustomerCard);
        Add("STREET", address.Street);
        Add("ZIP", address.Zip);
        optional("CITYPART", address.CityPart);
        Add("CITY", address.City);
        optional("STATEPROVINCE", address.StateProvince);
        Add("COUNTRY", address.Country);
        Add("ISOCOUNTRY", address.IsoCountry);
        Add("USERNO", order.Customer.UserId);
        AddLine("");

        AddLine("[PAYMENT]");
        // Ids "0" and "3" share the method "RE" and are told apart by STATUS, "00" against "10".
        // An id outside the list writes no METHOD line.
        const std::string& id = order.Payment.Id;
        if (id == "0" || id == "3")
            Add("METHOD", "RE");
        else if (id == "1")
            Add("METHOD", "CC");
        else if (id == "2")
            Add("METHOD", "LE");
        Add("STATUS", id == "3" ? "10" : "00");
        Add("PAYNO", order.PaymentNumber);
        // The price is worked out from the coupon's article, so an id without an article writes no
        // voucher block, and neither does an article without an id.
        if (!order.Coupon.CouponId.empty() && order.Coupon.CouponArticle) {
            AddLine("(VOUCHER)");
            Add("VOUCHERID", order.Coupon.CouponId);
            Add("VOUCHERPRICE",
                OrderFormatPrice(false, false, SelectPriceForOrder(*order.Coupon.CouponArticle, order).Price));
        }
    });
}

// These lines are the same for each order. They must come before the cart loop, because the item
// blocks are simply appended after them.
void TOrderTXTGenerator::CustShip(const TUVOOrder&) {
    Guard("GenerateOrderTXTCustShip", [&] {
        AddLine("");
        AddLine("[PRODUCT]");
        AddLine("");
        AddLine("[CUSTSHIP]");
        Add("METHOD", "0");
        Add("TRANSFERDESCRIPTION", "");
    });
}

void TOrderTXTGenerator::ProductHeader(const TUVOOrder&, const TCartItemData& item, int lineIndex) {
    Guard("GenerateOrderTXTProductHeader", [&] {
        // A line index out of range throws here and leaves through the guard as an EUVOException.
        const TCartItemLine& line = item.Lines.at(static_cast<size_t>(lineIndex));
        // The cast gives null when the product has no exchange article or one of another kind;
        // both cases end in the same error as a line without a product.
        const TXTCIArticle* article =
            line.Product ? dynamic_cast<const TXTCIArticle*>(line.Product->GetXchg()) : nullptr;
        if (!article) {
            const std::string name = line.Product ? line.Product->GetFullId() : std::string("(none)");
            throw EUVOException(1, Place("GenerateOrderTXTProductHeader"),
                                "The product " + name + " has no article of the lab");
        }
        AddLine("");
        // The article brings its own block head and fixed lines from the exchange data. The
        // caller's picture keys have to follow directly after this method, since they belong to
        // the block opened here.
        AddLine(article->OrderTxtInfo.Head);
        for (const std::string& text : article->OrderTxtInfo.Lines)
            AddLine(text);
        Add("QTY", Int(line.Quantity));
        Add("OPTIMIZE", "1");
        Add("DESCRIPTION", article->Description);
    });
}

void TOrderTXTGenerator::Print(TUVOOrder& order, TPrintCartItemData& item) {
    Guard("GenerateOrderTXTPrint", [&] {
        TPictureDef* area = item.GetPictureDef();
        if (item.Lines.empty() || !area)
            throw EUVOException(1, Place("GenerateOrderTXTPrint"), "PrintCartItemData invalid");
        // Done before the rendering, because the single file made below serves all lines of the
        // item.
        FitPrintAreaToFormats(item);
        const std::string file = NextFileName(order);
        // The picture is rendered once, outside the loop. An item with three lines gives one file
        // and three product blocks that name the same file.
        RenderOrderPicture(*area, file, false, DotsPerMMOf(item), render_, *work_, TotalWork, true);
        for (int i = 0; i < item.GetLineCount(); ++i) {
            ProductHeader(order, item, i);
            Add("IGNOREIMAGESIZE", "1");
            Add("FILE", std::filesystem::path(file).filename().string());
            Add("ORGFILE", area->Photo->OriginalFileName);
        }
    });
}

void TOrderTXTGenerator::Product(TUVOOrder& order, TProductCartItemData& item) {
    Guard("GenerateOrderTXTProduct", [&] {
        if (item.Lines.empty())
            throw EUVOException(1, Place("GenerateOrderTXTProduct"), "ProductCartItemData invalid");
        // The block is written for the first line alone; calendar and picture keys then extend it.
        ProductHeader(order, item, 0);
        const TProductItem* product = item.GetProductItem();
        // A CalMonth of 0 marks a product without a calendar and adds no keys; values above 12 are
        // refused.
        if (product && product->CalMonth > 0) {
            Guard("GenerateOrderTXTPhotoProductCalendar", [&] {
                if (product->CalMonth > 12)
                    throw EUVOException(1, Place("GenerateOrderTXTPhotoProductCalendar"), "Wrong Start-Month");
                char period[32];
                // The month has two digits and the year is not padded, so month 3 of 2024 becomes
                // "03/2024".
                std::snprintf(period, sizeof period, "%02d/%d", static_cast<int>(product->CalMonth),
                              static_cast<int>(product->CalYear));
                Add("PERIOD", period);
                Add("LANGUAGE", order.ProductLineLanguage);
                Add("MONTAGE", "1");
            });
        }
        Guard("GenerateOrderTXTPhotoProductPictures", [&] {
            TProductPageDef* page = item.GetPageDef();
            if (!page)
                return;
            // Counts the pictures of this item for the keys, while the file names count through
            // the order. After three earlier files, the first key here reads "FILE=File_4.jpg".
            int n = 0;
            for (const auto& print : page->Prints)
                for (const auto& area : print->Pictures) {
                    // Areas lying outside the print are skipped before a name is taken, so they
                    // leave no gap in the keys or in the file numbers.
                    if (!area->IntersectsPrint())
                        continue;
                    const std::string file = NextFileName(order);
                    RenderOrderPicture(*area, file, false, DotsPerMMOf(item), render_, *work_, TotalWork, true);
                    Add(FileKey(++n), std::filesystem::path(file).filename().string());
                }
        });
    });
}

void TOrderTXTGenerator::PhotoBookRef(TUVOOrder& order, TPhotoBookRefCartItemData& item) {
    Guard("GenerateOrderTXTPhotoBookRef", [&] {
        // The cart item holds the path of the book, not the book itself. The definition is loaded
        // for this call and released at its end; a book that can't be used throws before any line
        // of its block is written.
        std::unique_ptr<TPhotoBookDef> book = LoadPhotoBookDef(item.BookFile);
        if (!book || book->Pages.Count() == 0 || item.Lines.empty())
            throw EUVOException(1, Place("GenerateOrderTXTPhotoBookRef"), "Photobook invalid");
        ProductHeader(order, item, 0);
        const TColor cover = book->Pages[0]->Photo->Tag;
        // A TColor keeps red in its lowest byte, so 0xFF0000 is blue and 0x0000FF is red. Black
        // gives "1", blue "2", red "3" and any other cover "0".
        Add("ALCOLOR", cover == 0 ? "1" : cover == 0xFF0000 ? "2" : cover == 0x0000FF ? "3" : "0");
        Add("ALMAXPAGE", Int(book->GetPageCount()));
        Add("ALPAGENUMBER", book->HasPageNumbers ? "1" : "0");
        Add("ALSHADOW", "0");
        const TPageDef* first = book->Pages[0];
        // The tag of the first label on the cover is forced into 1 to 2: 0 gives 1 and 7 gives 2.
        // A cover without a label gets no key.
        if (first->Prints.Count() > 0 && first->Prints[0]->Labels.Count() > 0)
            Add("ALTITLEPOS", Int(std::min(2, std::max(1, first->Prints[0]->Labels[0]->Tag))));

        const bool canRotate = GetPBCanRotate();
        const double dotsPerMM = DotsPerMMOf(item);
        // Pictures and texts are numbered separately and through the whole book, so "ALPAGE7" and
        // "ALTEXTPAGE7" have nothing to do with each other.
        int pictures = 0;
        int texts = 0;
        auto pictureGroup = [&](TAreaDef& area, int pageNo, double extraWidth, bool isPicture) {
            if (!area.Photo->HasPicture())
                return;
            const std::string file = NextFileName(order);
            const TCalcPictureResult r = RenderOrderPicture(area, file, false, dotsPerMM, render_, *work_, TotalWork, true);
            // A picture of which nothing is left, or whose width rounds to zero, is undone: its
            // file is removed, and a file that does not exist is no error. Its name goes back to
            // the counter, which works because it was the last one given out.
            if (!r.Extracted || Round(r.Width) <= 0) {
                std::error_code ignored;
                std::filesystem::remove(file, ignored);
                --fileCounter_;
                return;
            }
            // Numbered after the checks, so that skipped pictures leave no gap and all keys of one
            // picture share n.
            const int n = ++pictures;
            Add(FileKey(n), std::filesystem::path(file).filename().string());
            Add(Numbered("ALPAGE", n), Int(pageNo));
            // The centre within the area is added to the area's own edge before rounding: a left
            // edge of 20 and a centre of 35.4 give 55.
            Add(Numbered("ALPOS_X", n), Rounded(area.GetClientLeft() + r.CentreX));
            Add(Numbered("ALPOS_Y", n), Rounded(area.GetClientTop() + r.CentreY));
            // The flag keeps the cast valid: it is true for the members of Pictures and false when
            // the print itself is passed as the background, which gets no rotation key.
            if (canRotate && isPicture)
                Add(Numbered("ALROT", n),
                    Rounded(RadToOrderDegrees(0, static_cast<TGraphicDef&>(area).GetAngle())));
            Add(Numbered("ALWIDTH", n), Rounded(r.Width + extraWidth));
        };
        auto textGroup = [&](const TLabelDef& label, int pageNo) {
            const std::string text = GetLabelText(label);
            // Tested before the counter moves, so empty labels use up no number.
            if (text.empty())
                return;
            const int n = ++texts;
            Add(Numbered("ALFREETEXT", n), text);
            Add(Numbered("ALTEXTPAGE", n), Int(pageNo));
            Add(Numbered("ALFREETEXTFONT", n), Int(FontCode(label.Font.GetName())));
            std::string style;
            // The letters add up in the order B, I, U: bold and underlined text gives "BU". Plain
            // text gets no style key.
            if (label.Font.GetStyle() & TDefFont::fsBold) style += 'B';
            if (label.Font.GetStyle() & TDefFont::fsItalic) style += 'I';
            if (label.Font.GetStyle() & TDefFont::fsUnderline) style += 'U';
            if (!style.empty())
                Add(Numbered("ALFONTSTYLE", n), style);
            Add(Numbered("ALTEXTALIGN", n), AlignmentCode(label.GetAlignment()));
            Add(Numbered("ALFONTSIZE", n), Int(label.Font.GetSize()));
            // System colours are resolved to real ones first; the bytes are then written from the
            // lowest up, so 0x0000FF becomes "255,0,0".
            const TColor rgb = ColorToRGB(label.Font.GetColor());
            Add(Numbered("ALFONTCOLOR", n),
                Int(rgb & 0xFF) + "," + Int((rgb >> 8) & 0xFF) + "," + Int((rgb >> 16) & 0xFF));
            // The position is the centre of the label, as it is for pictures, with the full width
            // and height given below.
            Add(Numbered("ALTEXTPOS_X", n), Rounded(label.GetClientHCenter()));
            Add(Numbered("ALTEXTPOS_Y", n), Rounded(label.GetClientVCenter()));
            Add(Numbered("ALTEXTROT", n), Rounded(RadToOrderDegrees(0, label.GetAngle())));
            Add(Numbered("ALTEXTWIDTH", n), Rounded(label.ClientHSize));
            Add(Numbered("ALTEXTHEIGHT", n), Rounded(label.ClientVSize));
        };

        for (int k = 0; k < book->Pages.Count(); ++k) {
            TPageDef* page = book->Pages[k];
            for (const auto& print : page->Prints) {
                // Each inner page of the definition is a spread of two numbers: page 1 gives 0 and
                // 1, page 2 gives 2 and 3. The cover would give -2 or -1 and is raised to 0.
                const int pageNo = std::max(0, 2 * (k - 1) + ((print->Tag & tagRightSide) ? 1 : 0));
                const TPhotoDef& background = *print->Photo;
                // A background goes out either as a rendered file or as an id. The file form, 5
                // wider than calculated, is for pictures from outside the bundled folder and not
                // for the first page.
                if (!page->FirstPage && background.HasPicture() && !IsBundledBackground(background.FileName)) {
                    // The customer's own picture as the background.
                    pictureGroup(*print, pageNo, 5, false);
                } else if (k >= 1 && background.HasPicture()) {
                    // This key carries the page number instead of a running one: the right half of
                    // page 2 writes "ALREARID3".
                    Add(Numbered("ALREARID", pageNo), GetBackgroundId(*print));
                }
                // The pictures follow the background, so within a print the background has the
                // lower file number.
                for (const auto& area : print->Pictures)
                    pictureGroup(*area, pageNo, 0, true);
                for (const auto& label : print->Labels)
                    textGroup(*label, pageNo);
            }
        }
    });
}
