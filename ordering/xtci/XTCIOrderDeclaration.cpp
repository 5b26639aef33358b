// The order declaration: the body of "orderdeclaration_request" and
// "cdorderdeclaration_request", built from the order record and its cart while
// the order's pictures are rendered into the order folder.
#include "ordering/xtci/XTCIRequest.h"

#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ordering/AppHooks.h"
#include "ordering/OrderRecords.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/xtci/XTCIArticle.h"
#include "ordering/xtci/XTCIRoutines.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductDef.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

// Set through RequestOrderRenderingCancel, cleared when SetOrderData starts, and polled in
// RenderOrderPicture before each picture that is really rendered. It is atomic so that the request
// may come from another thread than the one rendering.
std::atomic<bool> renderingCancel{false};

constexpr const char* kPlace = "XTCI.TXTCIOrderdeclarationRequest.";

std::string Place(const char* method) { return std::string(kPlace) + method; }

// Wraps a foreign failure with the method's place; one of ours keeps its own.
template <class F>
void Guard(const char* method, F&& body) {
    // Guards nest along the call chain from SetOrderData down to the part builders, so the
    // innermost one sees a foreign failure first and its method becomes the reported place. The
    // body runs at once, which is why the callers may capture everything by reference; a return
    // inside it leaves only the body.
    try {
        body();
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, Place(method));
    }
}

std::string Int(int64_t value) { return std::to_string(value); }
std::string Rounded(double value) { return std::to_string(Round(value)); }

// The order names files without their folder; an empty path stays empty.
std::string BareName(const std::string& path) {
    return path.empty() ? std::string() : std::filesystem::path(path).filename().string();
}

// The file's size in bytes, or nothing when there is no such file.
bool FileSizeOf(const std::string& path, std::string& size) {
    // The error_code overload turns a failed lookup into a false result instead of an exception,
    // so callers simply leave out the filesize attribute. That is the usual case in a pass that
    // renders nothing.
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    if (error)
        return false;
    size = std::to_string(bytes);
    return true;
}

// Yields null both for a line without a product and for a product whose exchange data is of
// another kind; the caller then writes no article attributes.
const TXTCIArticle* XtciArticleOf(const TProductItem* product) {
    return product ? dynamic_cast<const TXTCIArticle*>(product->GetXchg()) : nullptr;
}

double DotsPerMMOf(const TCartItemData& item) {
    const TProductItem* product = item.GetProductItem();
    return product ? product->GetDotsPerMM() : 0;
}

const char* AlignmentName(TAlignment alignment) {
    switch (alignment) {
        case taRightJustify: return "right";
        case taCenter: return "center";
        // Left and every value without a case of its own end up here.
        default: return "left";
    }
}

}  // namespace

void RequestOrderRenderingCancel() { renderingCancel = true; }
// Without this at the start of an order, a cancel requested for an earlier one would stop the next
// at its first rendered picture.
void ClearOrderRenderingCancel() { renderingCancel = false; }
bool OrderRenderingCancelled() { return renderingCancel; }

// Sizes the area in the photo's own proportions before the print is rendered. The longest edge
// among all ordered formats becomes the area's shorter side, so one rendered file serves every
// line of the item. It changes the item itself, and repeating it in the second pass gives the same
// sizes. The area must have its Photo.
void FitPrintAreaToFormats(TPrintCartItemData& item) {
    TPictureDef* area = item.GetPictureDef();
    if (!area)
        return;
    double side = 0;
    // Lines without a product don't count. Formats of 100 x 150 and 130 x 180 give a side of 180.
    for (const TCartItemLine& line : item.Lines)
        if (line.Product)
            side = std::max({side, static_cast<double>(line.Product->GetFormatWidth()),
                             static_cast<double>(line.Product->GetFormatHeight())});
    const TPhotoDef& photo = *area->Photo;
    if (photo.PixelWidth > 0 && photo.PixelHeight > 0 && side > 0) {
        // With a side of 180, a photo of 3000 x 2000 pixels gets a height of 180 and a width of
        // 180 * 3000 / 2000 = 270. One of 2000 x 3000 gets 180 wide and 270 high, and a square one
        // takes the else branch with 180 both ways.
        if (photo.PixelHeight < photo.PixelWidth) {
            area->SetClientVSize(side);
            area->SetClientHSize(side * photo.PixelWidth / photo.PixelHeight);
        } else {
            area->SetClientHSize(side);
            area->SetClientVSize(side * photo.PixelHeight / photo.PixelWidth);
        }
    }
    // Runs even when the sizes were left alone because the pixel size or the formats are unknown.
    area->Photo->ApplyPosAlign(paInsideDefault);
}

// The pictures of the order found gone while the work is summed (the pass that renders
// nothing), so that the customer learns of all of them at once; none while rendering.
thread_local std::vector<std::string>* gonePictures = nullptr;

// Customers know a picture by its original name; the stored file name is only the fallback when
// none was kept.
std::string ShownPictureName(const TPhotoDef& photo) {
    return photo.OriginalFileName.empty() ? photo.FileName : photo.OriginalFileName;
}

// Every picture of the order passes through here in both passes. With render false it only adds
// the picture's share to work; with render true it also writes fileName and measures work against
// total. A result that comes back without Extracted therefore means a picture already noted as
// gone, an area without a picture, or an empty size.
TCalcPictureResult RenderOrderPicture(TAreaDef& area, const std::string& fileName, bool asJP2, double dotsPerMM,
                                      bool render, double& work, float total, bool report) {
    // Cancelling takes effect between pictures. A request that arrives during the summing pass
    // stays set and stops the order at the first picture to be rendered.
    if (render && OrderRenderingCancelled())
        throw EUVOException(112, "XTCI.CalcPicture");
    // A picture deleted or moved since it went into the cart is gone, not unreadable.
    if (const TPhotoDef* photo = area.Photo.get(); photo && photo->HasPicture()) {
        std::error_code ec;
        // A lookup that fails counts as not existing, since this overload returns false on errors.
        if (!std::filesystem::exists(photo->FileName, ec)) {
            // Without a list to collect into, the first gone picture ends the order. That holds
            // for the rendering pass and also for the single pass made without progress.
            if (!gonePictures)
                throw EUVOException(402, "XTCI.CalcPicture", "\"" + ShownPictureName(*photo) + "\"");
            const std::string name = ShownPictureName(*photo);
            // A picture used on several pages is named once. The comparison is by shown name, so
            // two files with the same original name also share one entry.
            if (std::find(gonePictures->begin(), gonePictures->end(), name) == gonePictures->end())
                gonePictures->push_back(name);
            // Returning instead of throwing lets the pass go on and find the other gone pictures;
            // SetOrderData stops the order afterwards.
            return {};
        }
    }
    TPictureProgress progress;
    if (render && report)
        progress = [](float fraction) { OrderNotifyApp(0, {}, fraction); };
    // work is carried from picture to picture by the caller. The total is known only once the
    // summing pass has finished, so that pass hands over 0.
    const TCalcPictureResult result =
        CalcPicture(area, fileName, asJP2, dotsPerMM, -2, render, work, render ? total : 0, progress);
    // An area with a picture of its own that could not be taken: its picture file cannot be read.
    // The order names it and stops, rather than reaching the lab without that picture.
    const TPhotoDef* photo = area.Photo.get();
    // An area or photo with no extent has nothing to extract and is no error; only a picture with
    // real dimensions on both sides is reported as unreadable.
    if (!result.Extracted && photo && photo->HasPicture() && area.ClientHSize > 0 && area.ClientVSize > 0 &&
        photo->ClientHSize > 0 && photo->ClientVSize > 0)
        throw EUVOException(401, "XTCI.CalcPicture",
                            photo->OriginalFileName.empty() ? photo->FileName : photo->OriginalFileName);
    return result;
}

// Remembers which picture a rendered file came from, keyed by the bare file name. Numbering
// restarts with each pass and a number may be given back, so a later picture replaces the entry
// under the same name.
void TXTCIOrderdeclarationRequest::NotePicture(const std::string& file, const TAreaDef& area) {
    if (const TPhotoDef* photo = area.Photo.get(); photo && photo->HasPicture())
        pictureNames_[std::filesystem::path(file).filename().string()] = ShownPictureName(*photo);
}

// The counter is raised first, so an order starts with File_1.jpg, or File_1.jp2 for JPEG 2000. It
// runs on across all cart items, which keeps the names unique within the order folder. Taking a
// name creates no file.
std::string TXTCIOrderdeclarationRequest::NextFileName(const TUVOOrder& order) {
    ++fileCounter_;
    const std::string name = "File_" + std::to_string(fileCounter_) + (order.JPEG2000 ? ".jp2" : ".jpg");
    return (std::filesystem::path(order.OrderFolder) / name).string();
}

// Fills Root in a fixed sequence: delivery, shipping charge, coupon, payment, address, title, cart
// positions, payment details. With progress the cart is walked twice, first into a throwaway
// document to sum the work and find gone pictures, then into Root while rendering. Without
// progress it is walked once and nothing is rendered.
void TXTCIOrderdeclarationRequest::SetOrderData(TUVOOrder& order, bool progress, bool withShippingAddress) {
    Guard("SetOrderData", [&] {
        ClearOrderRenderingCancel();
        AddValue("input_source", order.OnlineOrder ? "0" : "1");
        if (order.DeliveryType == TDeliveryType::dtPostalDelivery) {
            AddValue("delivery_type", "1");
            // Postal delivery has no store, so the location is sent as 0; a pickup sends the
            // chosen store's id instead.
            AddValue("loc_id", "0");
        } else if (order.DeliveryType == TDeliveryType::dtPickupAtStore) {
            AddValue("delivery_type", "0");
            AddValue("loc_id", order.PickupStore.Id);
        } else {
            throw Exception("XTCI Orderdeclaration: Unknown delivery type.");
        }
        // The shipping article is dereferenced just below to get its price, so an order without
        // one has to stop here.
        if (!order.ShippingCharges.ShippingArticle)
            throw Exception("XTCI Orderdeclaration: ShippingCharges not defined.");
        const TXTCIArtPriceInfo transfer = SelectPriceForOrder(*order.ShippingCharges.ShippingArticle, order);
        AddValue("transfer_id", Int(transfer.ArtId));
        AddValue("transfer_discount", Int(transfer.DiscountLevel));
        if (!order.Coupon.CouponId.empty()) {
            AddValue("couponid", order.Coupon.CouponId);
            const TXTCIArticle* coupon = order.Coupon.CouponArticle;
            // A coupon that has an id but no article is still sent, with campaign number 0.
            AddValue("campaign_no", Int(coupon ? SelectPriceForOrder(*coupon, order).CampaignNo : 0));
        }
        AddValue("payment_id", GetXtciPaymentID(order.Payment.PaymentType));
        // The shipping address is the second entry of the list. With fewer than two entries no
        // shipping_address element is written.
        if (withShippingAddress && order.Customer.Addresses.size() >= 2) {
            const TUVOUserAddress& a = order.Customer.Addresses[1];
            XMLNode address = AddChild(Root, "shipping_address");
            // The table points at the strings inside the order's address, which outlives the loop,
            // so nothing is copied. Empty fields are handed on like filled ones.
            const std::pair<const char*, const std::string*> fields[] = {
                {"salutation", &a.Salutation}, {"title", &a.Title},
                {"firstname", &a.Firstname},   {"lastname", &a.Lastname},
                {"street", &a.Street},         {"zip", &a.Zip},
                {"city", &a.City},             {"city_part", &a.CityPart},
                {"country", &a.Country},       {"iso_country", &a.IsoCountry},
                {"phone", &a.Phone},           {"cellularphone", &a.CellularPhone},
                {"company_name", &a.CompanyName}, {"state_province", &a.StateProvince},
                {"fax", &a.Fax}};
            SetAttribute(address, "description", "");
            for (const auto& [name, value] : fields)
                SetAttribute(address, name, *value);
            SetAttribute(address, "imei", "");
        }
        if (!order.OrderTitle.empty())
            AddValue("title", order.OrderTitle);

        if (progress) {
            reportProgress_ = true;
            // The callback only raises the cancel flag; the rendering loop notices it before its
            // next picture.
            OrderNotifyApp(5, "Die Bilder des Auftrags werden vorbereitet...", 0,
                           [] { RequestOrderRenderingCancel(); });
            // Both passes start from 0.001, so the total stays above zero even for a cart without
            // picture work and the two sums match. If the pictures add 40, the total is 40.001 and
            // the rendering runs from 0.001 up to 40.001.
            double total = 0.001;
            {
                // The summing pass builds complete positions too. They go into this scratch
                // document and vanish with it, otherwise Root would hold each position twice.
                TXMLDoc scratch;
                scratch.Doc.CreateDocumentElement("test");
                std::vector<std::string> gone;
                // Ties the thread's list pointer to this block. The destructor resets it even when
                // the pass throws, so it can't keep pointing at the local vector, and the
                // rendering pass finds it null.
                struct TGoneCollector {
                    explicit TGoneCollector(std::vector<std::string>* list) { gonePictures = list; }
                    ~TGoneCollector() { gonePictures = nullptr; }
                } collector(&gone);
                CreateCartOrder(scratch.Doc.DocumentElement(), order, false, total);
                // Stops before the first picture is rendered. Two gone pictures give the text
                // "a.jpg", "b.jpg", each in quotes and separated by a comma.
                if (!gone.empty()) {
                    std::string names;
                    for (const std::string& name : gone)
                        names += (names.empty() ? "\"" : ", \"") + name + "\"";
                    throw EUVOException(402, "XTCI.CalcPicture", names);
                }
            }
            // Has to be set before the second pass, because the part builders hand it to
            // RenderOrderPicture as the total.
            TotalWork = static_cast<float>(total);
            double work = 0.001;
            CreateCartOrder(Root, order, true, work);
        } else {
            // The positions are written with their file names, but no picture is rendered. File
            // sizes appear only for files already in the order folder.
            reportProgress_ = false;
            double work = 0;
            CreateCartOrder(Root, order, false, work);
        }

        // Only credit card and debit carry details of their own; for the other payment types the
        // payment_id written above is all that is sent.
        switch (order.Payment.PaymentType) {
            case ptCreditCard: {
                XMLNode card = AddChild(Root, "cc_info");
                AddChild(card, "cc_brand", order.CardData.Brand);
                AddChild(card, "cc_holder", order.CardData.Holder);
                AddChild(card, "cc_number", order.CardData.Number);
                AddChild(card, "cc_valid_month", order.CardData.ValidMonth);
                AddChild(card, "cc_valid_year", order.CardData.ValidYear);
                AddChild(card, "cc_validation_code", order.CardData.ValidationCode);
                break;
            }
            case ptDebit: {
                XMLNode debit = AddChild(Root, "debit_info");
                AddChild(debit, "debit_holder", order.DebitData.Holder);
                AddChild(debit, "debit_bankname", order.DebitData.BankName);
                AddChild(debit, "debit_bankcode", order.DebitData.BankCode);
                AddChild(debit, "debit_account_number", order.DebitData.AccountNumber);
                break;
            }
            default:
                break;
        }
    });
}

// Walks the cart once and appends a position for each item it knows how to order, trying the item
// types in turn and taking the first that fits. The destination is either Root or the scratch
// document.
void TXTCIOrderdeclarationRequest::CreateCartOrder(XMLNode destination, TUVOOrder& order, bool render,
                                                   double& work) {
    Guard("CreateCartOrder", [&] {
        // Both counters restart here, so positions and file names of the rendering pass begin at
        // the same numbers as in the summing pass.
        positionCounter_ = 0;
        fileCounter_ = 0;
        if (!order.Cart)
            return;
        for (const auto& owned : *order.Cart) {
            TCartItemData* item = owned.get();
            if (auto* print = dynamic_cast<TPrintCartItemData*>(item))
                CreatePrintOrder(destination, order, *print, render, work);
            else if (auto* product = dynamic_cast<TProductCartItemData*>(item))
                CreateProductOrder(destination, order, *product, render, work);
            else if (auto* book = dynamic_cast<TPhotoBookRefCartItemData*>(item))
                CreatePbRefOrder(destination, order, *book, render, work);
        }
    });
}

// Writes the part of a position that all item types share and returns the node, to which the
// caller appends parts and any imprio. Quantity and article come from the given line of the item.
XMLNode TXTCIOrderdeclarationRequest::CreateOrderPositionHeader(XMLNode destination, const TUVOOrder& order,
                                                                bool archive, int lineIndex,
                                                                const TCartItemData& item) {
    XMLNode position;
    Guard("CreateOrderPositionHeader", [&] {
        // at() makes a wrong line index an exception instead of an invalid access.
        const TCartItemLine& line = item.Lines.at(static_cast<size_t>(lineIndex));
        position = AddChild(destination, "orderposition");
        SetAttribute(position, "quantity", Int(line.Quantity));
        if (order.OnlineOrder)
            SetAttribute(position, "archive", archive ? "1" : "0");
        SetAttribute(position, "ignore_image_size", "1");
        if (const TXTCIArticle* article = XtciArticleOf(line.Product)) {
            const TXTCIArtPriceInfo info = SelectPriceForOrder(*article, order);
            SetAttribute(position, "art_id", Int(info.ArtId));
            SetAttribute(position, "discount_level", Int(info.DiscountLevel));
        }
        // Positions count from 0 through the whole order, across items and across the lines of a
        // print.
        SetAttribute(position, "pos", Int(positionCounter_));
        ++positionCounter_;
    });
    return position;
}

// Renders the picture once and writes one position per line, all naming the same file. A print
// ordered in three formats gives three positions that refer to one File_1.jpg.
void TXTCIOrderdeclarationRequest::CreatePrintOrder(XMLNode destination, TUVOOrder& order, TPrintCartItemData& item,
                                                    bool render, double& work) {
    Guard("CreatePrintOrder", [&] {
        TPictureDef* area = item.GetPictureDef();
        if (!area || item.Lines.empty())
            throw EUVOException(1, Place("CreatePrintOrder"), "PrintCartItemData invalid");
        // Must come before the rendering, which works from the area's size.
        FitPrintAreaToFormats(item);
        const std::string file = NextFileName(order);
        RenderOrderPicture(*area, file, order.JPEG2000, DotsPerMMOf(item), render, work, TotalWork, reportProgress_);
        NotePicture(file, *area);
        std::string size;
        // Read after the rendering, when the file is in place, and once for all lines.
        const bool exists = FileSizeOf(file, size);
        for (int i = 0; i < item.GetLineCount(); ++i) {
            // Only the first line carries the archive flag, so a picture ordered in several
            // formats is marked for the album once.
            XMLNode position = CreateOrderPositionHeader(destination, order, i == 0 && item.SaveInAlbum, i, item);
            XMLNode part = AddChild(AddChild(position, "parts"), "part");
            SetAttribute(part, "order_part_id", "0");
            SetAttribute(part, "type", "file");
            SetAttribute(part, "filename", BareName(file));
            if (exists)
                SetAttribute(part, "filesize", size);
            SetAttribute(part, "text", BareName(area->Photo->OriginalFileName));
        }
    });
}

// Orders the item through its first line only: header, then the picture parts, then the calendar
// data if the product has a start month.
void TXTCIOrderdeclarationRequest::CreateProductOrder(XMLNode destination, TUVOOrder& order,
                                                      TProductCartItemData& item, bool render, double& work) {
    Guard("CreateProductOrder", [&] {
        if (item.Lines.empty())
            throw EUVOException(1, Place("CreateProductOrder"), "ProductCartItemData invalid");
        XMLNode position = CreateOrderPositionHeader(destination, order, false, 0, item);
        const TProductItem* product = item.GetProductItem();
        // Any month above 0 makes it a calendar; a value above 12 is rejected later by
        // CreateCalendarOrderData.
        const bool calendar = product && product->CalMonth > 0;
        CreateProductPartsData(position, order, item, calendar, render, work);
        if (calendar)
            CreateCalendarOrderData(position, order, item);
    });
}

void TXTCIOrderdeclarationRequest::CreateProductPartsData(XMLNode position, TUVOOrder& order,
                                                          TProductCartItemData& item, bool calendar, bool render,
                                                          double& work) {
    Guard("CreateProductPartsData", [&] {
        XMLNode parts = AddChild(position, "parts");
        // Part ids start again at 0 in each position, unlike the file numbers.
        partCounter_ = 0;
        TProductPageDef* page = item.GetPageDef();
        if (!page)
            return;
        for (int p = 0; p < page->Prints.Count(); ++p) {
            TPrintDef* print = page->Prints[p];
            for (const auto& owned : print->Pictures) {
                TPictureDef* area = owned.get();
                // Skipped before a file name is taken, so pictures outside their print leave no
                // gap in the numbering.
                if (!area->IntersectsPrint())
                    continue;
                const std::string file = NextFileName(order);
                RenderOrderPicture(*area, file, order.JPEG2000, DotsPerMMOf(item), render, work, TotalWork,
                                   reportProgress_);
                NotePicture(file, *area);
                XMLNode part = AddChild(parts, "part");
                SetAttribute(part, "order_part_id", Int(partCounter_++));
                SetAttribute(part, "type", "file");
                // The first twelve prints are numbered 1 to 12 by their index, so print 0 is page
                // 1 and print 11 is page 12. Prints from index 12 on get page 0.
                if (calendar)
                    SetAttribute(part, "position_page", Int(p < 12 ? p + 1 : 0));
                SetAttribute(part, "filename", BareName(file));
                std::string size;
                if (FileSizeOf(file, size))
                    SetAttribute(part, "filesize", size);
                SetAttribute(part, "text", BareName(area->Photo->OriginalFileName));
            }
        }
    });
}

void TXTCIOrderdeclarationRequest::CreateCalendarOrderData(XMLNode position, const TUVOOrder& order,
                                                           const TProductCartItemData& item) {
    const TProductItem* product = item.GetProductItem();
    const int32_t month = product ? product->CalMonth : 0;
    // A null product leaves the month at 0 and is caught here as well, which is what allows
    // product to be dereferenced below.
    if (month < 1 || month > 12)
        throw EUVOException(1, Place("CreateCalendarOrderData"), "Wrong Start-Month");
    Guard("CreateCalendarOrderData", [&] {
        XMLNode imprio = AddChild(position, "imprio");
        SetAttribute(imprio, "start_year", Int(product->CalYear));
        SetAttribute(imprio, "start_month", Int(month));
        SetAttribute(imprio, "language", order.ProductLineLanguage);
        SetAttribute(imprio, "montage", "1");
    });
}

// The cart holds only a reference to the book's file, so the book is loaded anew in each pass. Per
// print, its parts are written as background, pictures and labels, sharing one run of part ids;
// the book-wide settings follow in imprio.
void TXTCIOrderdeclarationRequest::CreatePbRefOrder(XMLNode destination, TUVOOrder& order,
                                                    TPhotoBookRefCartItemData& item, bool render, double& work) {
    Guard("CreatePbRefOrder", [&] {
        std::unique_ptr<TPhotoBookDef> book;
        try {
            book = LoadPhotoBookDef(item.BookFile);
        } catch (const std::exception& e) {
            // The reader's own words go to the report log; the customer learns which book and why.
            TUVOError error;
            ExceptionToError(e, Place("CreatePbRefOrder"), error);
            throw EUVOException(404, Place("CreatePbRefOrder"), item.BookFile, FileReadFailureText(error));
        }
        // At least one page is a precondition for the imprio data below, which reads Pages[0].
        if (!book || book->Pages.Count() == 0 || item.Lines.empty())
            throw EUVOException(1, Place("CreatePbRefOrder"), "Photobook invalid");
        XMLNode position = CreateOrderPositionHeader(destination, order, false, 0, item);
        XMLNode parts = AddChild(position, "parts");
        partCounter_ = 0;
        const bool canRotate = GetPBCanRotate();
        const double dotsPerMM = DotsPerMMOf(item);
        for (int k = 0; k < book->Pages.Count(); ++k) {
            TPageDef* page = book->Pages[k];
            for (const auto& ownedPrint : page->Prints) {
                TPrintDef* print = ownedPrint.get();
                const int s = (print->Tag & tagRightSide) ? 1 : 0;
                // Entry 0 of the book always gives page 0, since 2 * (0 - 1) + s is negative and
                // is raised to 0. Entry 1 gives 0 on the left and 1 on the right, entry 2 gives 2
                // and 3.
                const std::string pageNo = Int(std::max(0, 2 * (k - 1) + s));
                // The first entry gets no background part; its colour goes into the imprio
                // instead.
                if (k >= 1 && print->Photo->HasPicture()) {
                    XMLNode part = AddChild(parts, "part");
                    SetAttribute(part, "order_part_id", Int(partCounter_++));
                    SetAttribute(part, "type", "bg");
                    SetAttribute(part, "position_page", pageNo);
                    SetAttribute(part, "background_id", GetBackgroundId(*print));
                }
                for (const auto& owned : print->Pictures) {
                TPictureDef* area = owned.get();
                    // These areas take neither a file number nor a part id.
                    if (area->Generated || !area->IntersectsPrint() || !area->Photo->HasPicture())
                        continue;
                    const std::string file = NextFileName(order);
                    const TCalcPictureResult r =
                        RenderOrderPicture(*area, file, order.JPEG2000, dotsPerMM, render, work, TotalWork,
                                           reportProgress_);
                    NotePicture(file, *area);
                    // A width that rounds to 0 counts as invisible too, so 0.3 is dropped although
                    // something was extracted.
                    if (!r.Extracted || Round(r.Width) <= 0) {
                        // Nothing visible: the number goes to the next picture.
                        std::error_code ignored;
                        std::filesystem::remove(file, ignored);
                        // Works because NextFileName raised the counter for this picture just
                        // above. The next picture takes the same name and overwrites the entry
                        // made by NotePicture.
                        --fileCounter_;
                        continue;
                    }
                    XMLNode part = AddChild(parts, "part");
                    SetAttribute(part, "order_part_id", Int(partCounter_++));
                    SetAttribute(part, "type", "file");
                    SetAttribute(part, "filename", BareName(file));
                    std::string size;
                    if (FileSizeOf(file, size))
                        SetAttribute(part, "filesize", size);
                    const std::string original = BareName(area->Photo->OriginalFileName);
                    if (!original.empty())
                        SetAttribute(part, "text", original);
                    SetAttribute(part, "position_page", pageNo);
                    // The centre in the result is relative to the area's corner, so the area's
                    // position is added: a left edge of 20 and a CentreX of 35.4 give 55. Labels
                    // below are likewise placed by their centre.
                    SetAttribute(part, "position_x", Rounded(area->GetClientLeft() + r.CentreX));
                    SetAttribute(part, "position_y", Rounded(area->GetClientTop() + r.CentreY));
                    SetAttribute(part, "width", Rounded(r.Width));
                    if (canRotate)
                        SetAttribute(part, "rotation", Rounded(RadToOrderDegrees(0, area->GetAngle())));
                }
                for (const auto& ownedLabel : print->Labels) {
                    TLabelDef* label = ownedLabel.get();
                    if (label->Generated)
                        continue;
                    const std::string text = GetLabelText(*label);
                    // Labels without text are left out before an id is taken, so the part ids stay
                    // consecutive.
                    if (text.empty())
                        continue;
                    XMLNode part = AddChild(parts, "part");
                    SetAttribute(part, "order_part_id", Int(partCounter_++));
                    SetAttribute(part, "type", "text");
                    SetAttribute(part, "position_page", pageNo);
                    SetAttribute(part, "position_x", Rounded(label->GetClientHCenter()));
                    SetAttribute(part, "position_y", Rounded(label->GetClientVCenter()));
                    SetAttribute(part, "width", Rounded(label->ClientHSize));
                    SetAttribute(part, "height", Rounded(label->ClientVSize));
                    if (canRotate)
                        SetAttribute(part, "rotation", Rounded(RadToOrderDegrees(0, label->GetAngle())));
                    SetAttribute(part, "text", text);
                    SetAttribute(part, "font_family", Trim(label->Font.GetName()));
                    SetAttribute(part, "font_height", Int(label->Font.GetSize()));
                    // The letters come in a fixed order, so a bold underlined font gives "bu". A
                    // plain font has no font_style attribute at all.
                    std::string style;
                    if (label->Font.GetStyle() & TDefFont::fsBold) style += 'b';
                    if (label->Font.GetStyle() & TDefFont::fsItalic) style += 'i';
                    if (label->Font.GetStyle() & TDefFont::fsUnderline) style += 'u';
                    if (!style.empty())
                        SetAttribute(part, "font_style", style);
                    SetAttribute(part, "font_color", ColorToHexRGB(label->Font.GetColor()));
                    SetAttribute(part, "alignment", AlignmentName(label->GetAlignment()));
                }
            }
        }
        XMLNode imprio = AddChild(position, "imprio");
        char color[16];
        // The mask keeps the low 24 bits and the format pads to six digits, so a tag of 0x12
        // becomes 000012. Six digits and the terminator always fit the buffer.
        std::snprintf(color, sizeof color, "%06X", static_cast<unsigned>(book->Pages[0]->Photo->Tag) & 0xFFFFFFu);
        SetAttribute(imprio, "color", color);
        SetAttribute(imprio, "max_page", Int(book->GetPageCount()));
        SetAttribute(imprio, "show_page_no", book->HasPageNumbers ? "1" : "0");
        SetAttribute(imprio, "show_shadow", "0");
        const TPageDef* first = book->Pages[0];
        // The tag of the very first label is limited to 1 or 2: 0 becomes 1 and 5 becomes 2.
        // Without a label on the first print the attribute is omitted.
        if (first->Prints.Count() > 0 && first->Prints[0]->Labels.Count() > 0)
            SetAttribute(imprio, "title_position",
                         Int(std::min(2, std::max(1, first->Prints[0]->Labels[0]->Tag))));
    });
}
