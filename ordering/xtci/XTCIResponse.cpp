/*
 * Turns an XML answer of the order server into the program's own records. Each constructor stores
 * the document in Doc and then calls TakeRoot, which sets the Root that the error check and the
 * readers start from. GetError and CheckError look at the head, while the readers go through
 * Content, which raises when there is none. No reader looks at the error code, so a caller that
 * wants the server's own error instead of a complaint about missing data has to call CheckError
 * first.
 */
#include "ordering/xtci/XTCIResponse.h"

#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "ordering/xtci/XTCIRequest.h"

#include <istream>
#include <map>

namespace {

constexpr const char* Place = "XTCI.TXTCIResponse";
// Server addresses are kept as short texts.
constexpr size_t MaxServerText = 255;

// Shortens by bytes, not characters, so the result may be a little shorter than max. With max 255
// and a two-byte character in bytes 254 and 255, text[255] is a continuation byte, cut steps back
// to 254 and the whole character is dropped.
std::string CutText(std::string text, size_t max) {
    if (text.size() <= max)
        return text;
    // text[cut] is the first byte that would be dropped. Reading it is in range because the text
    // is longer than max here.
    size_t cut = max;
    // Never split a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

// An answer of exactly XTCIMaxAnswerBytes still passes. The constructors that parse call this
// before the parser sees the bytes, so an oversized answer costs no document tree.
void CheckAnswerSize(size_t size) {
    if (static_cast<int64_t>(size) > XTCIMaxAnswerBytes)
        throw Exception("The server's answer exceeds " + std::to_string(XTCIMaxAnswerBytes) + " bytes");
}

// Strict on purpose: a text that does not convert or a negative number raises and never turns into
// 0, which would look like a real count. The name only serves the message.
int64_t ByteCount(const std::string& text, const char* name) {
    int64_t value = 0;
    if (!TryStrToInt64(text, value) || value < 0)
        throw EConvertError(std::string("'") + text + "' is no byte count (" + name + ")");
    return value;
}

// The server sends amounts as whole hundredths, so 1299 becomes 12.99.
float Hundredths(int32_t value) { return static_cast<float>(value) / 100.0f; }

}  // namespace

int32_t MapXtciErrorCode(const std::string& serverCode) {
    // The keys are texts, so a code must match character for character. Several codes may share a
    // result, as "70" and "71" both give 109. Only "0" may map to 0, because GetError takes 0 as
    // success.
    static const std::map<std::string, int32_t> table = {
        {"0", 0},     {"1", 116},   {"2", 103},   {"3", 1},     {"5", 113},   {"13", 105},  {"14", 106},
        {"15", 107},  {"16", 108},  {"49", 119},  {"53", 102},  {"68", 104},  {"70", 109},  {"71", 109},
        {"72", 115},  {"80", 111},  {"81", 110},  {"87", 101},  {"88", 114},  {"112", 112}, {"531", 179},
        {"601", 133}, {"613", 132}, {"614", 130}, {"617", 131}, {"1008", 100},
    };
    auto it = table.find(serverCode);
    return it == table.end() ? 118 : it->second;
}

TXTCIResponse::TXTCIResponse(std::string_view answer) {
    CheckAnswerSize(answer.size());
    Doc = XMLDocument::Parse(answer);
    TakeRoot();
}

TXTCIResponse::TXTCIResponse(std::istream& answer) {
    std::string bytes;
    char buffer[64 * 1024];
    // The last read usually comes up short and fails, yet still delivers bytes, hence the gcount
    // test. An answer of 100000 bytes arrives as 65536 and then 34464; without the test the second
    // part would be lost.
    while (answer.read(buffer, sizeof buffer) || answer.gcount() > 0) {
        bytes.append(buffer, static_cast<size_t>(answer.gcount()));
        // Checked after each block, so a stream that is too long or never ends is stopped at most
        // one buffer past the limit.
        CheckAnswerSize(bytes.size());
    }
    Doc = XMLDocument::Parse(bytes);
    TakeRoot();
}

// The document is already parsed, so the size limit does not apply here.
TXTCIResponse::TXTCIResponse(const XMLDocument& document) {
    Doc = document;
    TakeRoot();
}

void TXTCIResponse::TakeRoot() {
    // The root is the last top-level element; a comment after it is no root.
    for (auto node = Doc.Root().LastChild(); node; node = node.PreviousSibling())
        if (node.IsElement()) {
            Root = node;
            return;
        }
    // Without any top-level element Root is reset to an empty node, which IsServerError tests
    // before it asks for the name.
    Root = {};
}

bool TXTCIResponse::IsServerError() const { return Root && SameText(Root.Name(), "server_error"); }

void TXTCIResponse::GetError(TUVOError& error) const {
    auto head = FindChild(Root, "head");
    if (!head)
        throw Exception("The server's answer has no head");
    const std::string serverCode = GetChildText(head, "errorcode");
    const int32_t code = MapXtciErrorCode(serverCode);
    // The mapped code decides, not the server's text. An unlisted code has become 118 by now and
    // is therefore reported as an error, with the original code kept in the record.
    if (code == 0) {
        error = ErrorNone;
        return;
    }
    MakeError(code, Place, serverCode, GetChildText(head, "errortext"), error);
}

TUVOError TXTCIResponse::GetError() const {
    TUVOError error;
    GetError(error);
    return error;
}

void TXTCIResponse::CheckError() const {
    TUVOError error;
    GetError(error);
    if (IsError(error))
        throw EUVOException::CreateFromError(error);
}

// Every reader starts here, so a missing "content" raises the same exception everywhere, except in
// GetOrderText, which catches it.
XMLNode TXTCIResponse::Content() const {
    auto content = FindChild(Root, "content");
    if (!content)
        throw Exception("The server's answer has no content");
    return content;
}

namespace {

// For elements a reader cannot do without. Optional ones are looked up with FindChild and tested
// by the reader itself.
XMLNode Required(const TXMLDoc& doc, const XMLNode& parent, const char* name) {
    auto child = doc.FindChild(parent, name);
    if (!child)
        throw Exception(std::string("The server's answer has no \"") + name + "\"");
    return child;
}

// The DTD address is tested as the server sent it, before the slash is appended. A refused address
// raises, so in GetServerList one bad entry fails the whole list.
TXTCIServer ReadServer(const TXMLDoc& doc, const XMLNode& node) {
    TXTCIServer server;
    server.Url = CutText(doc.GetChildText(node, "url"), MaxServerText);
    const std::string dtd = doc.GetChildText(node, "dtd_url");
    // Every later request carries the base in its DOCTYPE line.
    if (!IsSafeDtdBase(dtd))
        throw Exception("The server's DTD address is unusable: " + dtd);
    server.DtdUrl = CutText(dtd + "/", MaxServerText);
    return server;
}

// Fills the price fields that articles and transfers have in common. CampaignNo is not touched;
// only GetCoupon sets it.
TXTCIArtPriceInfo ReadPriceInfo(const TXMLDoc& doc, const XMLNode& node) {
    TXTCIArtPriceInfo info;
    info.InputSource = doc.GetAttributeInt(node, "input_source");
    info.DeliveryType = doc.GetAttributeInt(node, "delivery_type");
    info.DiscountLevel = doc.GetAttributeInt(node, "discount_level");
    info.ArtId = doc.GetAttributeInt(node, "art_id");
    info.Price = Hundredths(doc.GetAttributeInt(node, "price"));
    info.ArtNo = doc.GetAttributeInt(node, "art_no");
    return info;
}

// The child elements "size", "prices", "order_txt_lines" and "imprio_info" are optional, and a
// missing one leaves the article's fields at their defaults. Every element under "prices" counts
// as a price whatever its name, while the order text takes only "line" elements.
std::unique_ptr<TXTCIArticle> ReadArticle(const TXMLDoc& doc, const XMLNode& node) {
    auto article = std::make_unique<TXTCIArticle>();
    article->VisibleName = doc.GetAttribute(node, "visible_name");
    article->Description = doc.GetAttribute(node, "art_description");
    article->FormatId = doc.GetAttributeInt(node, "format_id");
    if (auto size = doc.FindChild(node, "size")) {
        article->Width = static_cast<float>(doc.GetAttributeInt(size, "width"));
        article->Height = static_cast<float>(doc.GetAttributeInt(size, "height"));
        article->DotsPerMM = static_cast<float>(doc.GetAttributeInt(size, "dots_per_mm"));
    }
    if (auto prices = doc.FindChild(node, "prices"))
        for (const auto& price : prices.ChildElements())
            article->AddPriceInfo(ReadPriceInfo(doc, price));
    if (auto lines = doc.FindChild(node, "order_txt_lines")) {
        article->OrderTxtInfo.Head = doc.GetAttribute(lines, "head");
        for (const auto& line : lines.ChildElements())
            if (SameText(line.Name(), "line"))
                article->OrderTxtInfo.Lines.push_back(line.Text());
    }
    if (auto imprio = doc.FindChild(node, "imprio_info"))
        article->ImprioType = doc.GetAttribute(imprio, "type");
    return article;
}

}  // namespace

TXTCIServer TXTCIResponse::GetServer() const { return ReadServer(*this, Content()); }

TXTCIServerList TXTCIResponse::GetServerList() const {
    TXTCIServerList list;
    for (const auto& server : Required(*this, Content(), "xtci_servers").ChildElements())
        list.push_back(ReadServer(*this, server));
    return list;
}

std::string TXTCIResponse::GetSession() const { return GetChildText(Content(), "ocsid"); }

// Each element under "content" is read as an article without a look at its name, and the list
// keeps the order of the answer.
TXTCIArticleList TXTCIResponse::GetArticleList() const {
    TXTCIArticleList list;
    for (const auto& node : Content().ChildElements())
        list.push_back(ReadArticle(*this, node));
    return list;
}

// All transfers become prices of one article, whose description comes from the first of them. An
// empty "transfers" gives an article without prices, not a null pointer; a missing one raises.
std::unique_ptr<TXTCIArticle> TXTCIResponse::GetTransferList() const {
    auto transfers = Required(*this, Content(), "transfers");
    auto article = std::make_unique<TXTCIArticle>();
    const auto children = transfers.ChildElements();
    if (!children.empty())
        article->Description = GetAttribute(children.front(), "art_description");
    for (const auto& node : children)
        article->AddPriceInfo(ReadPriceInfo(*this, node));
    return article;
}

float TXTCIResponse::GetThreshold() const {
    const std::string text = GetChildText(Content(), "threshold");
    // An empty text means no threshold and gives 0 without reaching StrToInt. Otherwise "2500"
    // gives 25.0.
    return text.empty() ? 0.0f : Hundredths(StrToInt(text));
}

TXTCIHomogMinList TXTCIResponse::GetDiscountLevels() const {
    TXTCIHomogMinList list;
    // Unlike the other lists, this one filters by element name, so other data may stand beside the
    // "homog_min" elements. Level comes from the attribute, the quantity from the element's text.
    for (const auto& node : Content().ChildElements())
        if (SameText(node.Name(), "homog_min"))
            list.push_back({GetAttributeInt(node, "level"), StrToInt(node.Text())});
    return list;
}

TUVOCountryList TXTCIResponse::GetCountryList() const {
    TUVOCountryList list;
    for (const auto& node : Content().ChildElements())
        list.push_back({GetChildText(node, "name"), GetChildText(node, "iso_code")});
    return list;
}

// CustomerId stays at its default here; GetMailOrderLocation is the reader that sets it.
TUVOPickupStoreList TXTCIResponse::GetPickupStoreList() const {
    TUVOPickupStoreList list;
    for (const auto& node : Content().ChildElements()) {
        TUVOPickupStore store;
        store.Id = GetChildText(node, "loc_id");
        store.Name = GetChildText(node, "name");
        store.Street = GetChildText(node, "street");
        store.Zip = GetChildText(node, "zip");
        store.City = GetChildText(node, "city");
        store.Phone = GetChildText(node, "phone");
        store.Fax = GetChildText(node, "fax");
        list.push_back(std::move(store));
    }
    return list;
}

// Overwrites three fields and leaves address and phone numbers of the record alone. A missing
// "content" still raises, only a missing "location" is accepted.
void TXTCIResponse::GetMailOrderLocation(TUVOPickupStore& store) const {
    auto location = FindChild(Content(), "location");
    if (!location)
        return;
    store.Id = GetChildText(location, "loc_id");
    store.Name = GetChildText(location, "name");
    store.CustomerId = GetChildText(location, "customer_id");
}

TUVOPaymentInfoList TXTCIResponse::GetPaymentInfoList() const {
    TUVOPaymentInfoList list;
    for (const auto& node : Required(*this, Content(), "paymentlist").ChildElements()) {
        TUVOPaymentInfo info;
        info.Id = GetChildText(node, "id");
        info.Name = GetChildText(node, "name");
        info.PaymentType = GetCommonPaymentType(info.Id);
        // Each payment gets exactly one delivery type, derived from the mapped payment type and
        // not from the answer: 3 means pickup at the store, every other value postal delivery.
        info.DeliveryTypes = {info.PaymentType == 3 ? TDeliveryType::dtPickupAtStore : TDeliveryType::dtPostalDelivery};
        list.push_back(std::move(info));
    }
    return list;
}

TUVOCreditCardTypeList TXTCIResponse::GetCreditCardTypeList() const {
    TUVOCreditCardTypeList list;
    for (const auto& node : Content().ChildElements())
        list.push_back({GetChildText(node, "display_string"), GetChildText(node, "brand")});
    return list;
}

// Null stands for no coupons, whether the element is missing or empty, so callers must test the
// pointer. GetTransferList differs and returns an article even when it is empty.
std::unique_ptr<TXTCIArticle> TXTCIResponse::GetCoupon() const {
    auto coupons = FindChild(Content(), "coupons");
    if (!coupons)
        return nullptr;
    const auto children = coupons.ChildElements();
    if (children.empty())
        return nullptr;
    auto article = std::make_unique<TXTCIArticle>();
    for (const auto& node : children) {
        TXTCIArtPriceInfo info;
        info.CampaignNo = GetAttributeInt(node, "campaign_no");
        info.Price = Hundredths(GetAttributeInt(node, "price"));
        article->AddPriceInfo(info);
    }
    return article;
}

// Order and payment numbers stay texts, so leading zeros survive.
std::string TXTCIResponse::GetOrderId() const { return GetChildText(Content(), "ord_id"); }

std::string TXTCIResponse::GetPaymentNumber() const { return GetChildText(Content(), "pay_no"); }

std::string TXTCIResponse::GetOrderText() const {
    // Turns a missing "content" into an empty text, so an unreadable order text does not raise as
    // the other readers do.
    try {
        return GetChildText(Content(), "ordertxt");
    } catch (const std::exception&) {
        return {};
    }
}

TXTCIUploadctrlResponseInfo TXTCIResponse::GetUploadctrlInfo() const {
    auto upload = Required(*this, Content(), "upload");
    TXTCIUploadctrlResponseInfo info;
    info.UplId = GetChildText(upload, "uplid");
    info.UplUrl = GetChildText(upload, "uplurl");
    info.FileName = GetChildText(upload, "filename");
    // Both counts go through ByteCount, so a malformed number raises before the caller gets a
    // record to work with.
    info.SubmittedBytes = ByteCount(GetChildText(upload, "submitted_bytes"), "submitted_bytes");
    info.TotalBytes = ByteCount(GetChildText(upload, "total_bytes"), "total_bytes");
    return info;
}

std::string TXTCIResponse::GetSecurityQuestion() const { return GetChildText(Content(), "question"); }

// All values, including those of the address, are direct children of "content" here, whereas
// GetAddressInfo reads them from attributes.
TXTCIUserInfo TXTCIResponse::GetUserInfo() const {
    const auto content = Content();
    TXTCIUserInfo info;
    info.UserId = GetChildText(content, "user_id");
    info.Email = GetChildText(content, "email");
    info.SecQuestion = GetChildText(content, "sec_question");
    info.SecAnswer = GetChildText(content, "sec_answer");
    auto& a = info.Address;
    a.Salutation = GetChildText(content, "salutation");
    a.Firstname = GetChildText(content, "firstname");
    a.Lastname = GetChildText(content, "lastname");
    a.CompanyName = GetChildText(content, "company_name");
    a.Street = GetChildText(content, "street");
    a.Zip = GetChildText(content, "zip");
    a.City = GetChildText(content, "city");
    a.Country = GetChildText(content, "country");
    a.IsoCountry = GetChildText(content, "iso_country");
    a.Phone = GetChildText(content, "phone");
    a.CellularPhone = GetChildText(content, "cellularphone");
    a.Fax = GetChildText(content, "fax");
    a.StateProvince = GetChildText(content, "state_province");
    // Copies the e-mail read above, so info.Email has to be filled before this line.
    a.Email = info.Email;
    info.CustomerCard = GetChildText(content, "customer_card");
    info.Imei = GetChildText(content, "imei");
    info.FavoriteLocId = GetChildText(content, "favorite_loc_id");
    info.AcceptNewsLetter = GetChildBool(content, "accept_news_letter");
    return info;
}

// Walks "addresses", "address" and "address_data" and reads the last one's attributes. Email is
// not filled, unlike in GetUserInfo.
TUVOUserAddress TXTCIResponse::GetAddressInfo() const {
    TUVOUserAddress address;
    auto data = FindChild(FindChild(FindChild(Content(), "addresses"), "address"), "address_data");
    if (!data)
        return address;
    address.Salutation = GetAttribute(data, "salutation");
    address.Firstname = GetAttribute(data, "firstname");
    address.Lastname = GetAttribute(data, "lastname");
    address.CompanyName = GetAttribute(data, "company_name");
    address.Street = GetAttribute(data, "street");
    address.Zip = GetAttribute(data, "zip");
    address.City = GetAttribute(data, "city");
    address.Country = GetAttribute(data, "country");
    address.IsoCountry = GetAttribute(data, "iso_country");
    address.Phone = GetAttribute(data, "phone");
    address.CellularPhone = GetAttribute(data, "cellularphone");
    address.Fax = GetAttribute(data, "fax");
    address.StateProvince = GetAttribute(data, "state_province");
    return address;
}
