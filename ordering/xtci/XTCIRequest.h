#pragma once
// The documents the program sends to the lab's order server. Every request has
// the same frame:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <!DOCTYPE <root> SYSTEM "<DTD base><root>.dtd">
//   <root>
//     <ocsid>...</ocsid>      the session, first child (all kinds but "xtci2_request" and "session_request")
//     ...                     the kind's values, in the order of their setters
// One class per request kind; each setter appends its element (or sets its
// attribute on the root) and is called in document order. Empty values are
// written as empty elements. Values reach the document only through the DOM;
// the DOCTYPE line is the one piece of built text.
#include "core/DataFiles.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class TAreaDef;

// A DTD base goes into the DOCTYPE line of every request as it stands, so it
// must not hold a quote, an angle bracket or a control character.
bool IsSafeDtdBase(std::string_view dtdBase);

// Registers the elements whose values never reach "Protocol.log" (once).
void RegisterXTCISecretElements();

class TXTCIRequest : public TXMLDoc {
public:
    // Builds the frame for the root. An unsafe DTD base raises EUVOException
    // code 2, place "XTCI.TXTCIRequest.Create".
    TXTCIRequest(const std::string& rootName, const std::string& dtdBase);

    // The session child "ocsid"; always ends up as the root's first child.
    void SetOcsid(const std::string& sessionId);

    // The text to post: the lines of GetXML joined with line breaks.
    std::string GetText() const;
    const std::string& RootName() const { return rootName_; }

protected:
    void AddValue(std::string_view name, std::string_view value);
    void SetRootAttribute(std::string_view name, std::string_view value);

private:
    std::string rootName_;
};

// The yes/no switches of the documents.
std::string XtciYesNo(bool value);

// Server discovery.
class TXTCIXtci2Request : public TXTCIRequest {
public:
    explicit TXTCIXtci2Request(const std::string& dtdBase);
    void SetOcsid(const std::string&) = delete;  // sent before any session exists
    void SetClientName(const std::string& value) { AddValue("client_name", value); }
    void SetClientVersion(const std::string& value) { AddValue("client_version", value); }
    void SetServerProtocol(const std::string& value) { AddValue("server_protocol", value); }
};

// Opens a session for a key account.
class TXTCISessionRequest : public TXTCIRequest {
public:
    explicit TXTCISessionRequest(const std::string& dtdBase);
    void SetOcsid(const std::string&) = delete;  // asks for one
    void SetKeyaccId(const std::string& value) { AddValue("keyacc_id", value); }
    void SetClientName(const std::string& value) { AddValue("client_name", value); }
    void SetClientVersion(const std::string& value) { AddValue("client_version", value); }
    void SetClientId(int32_t value) { AddValue("client_id", std::to_string(value)); }
    void SetServerProtocol(const std::string& value) { AddValue("server_protocol", value); }
};

class TXTCIEndSessionRequest : public TXTCIRequest {
public:
    explicit TXTCIEndSessionRequest(const std::string& dtdBase);
    // "normal" or "abort".
    void SetMode(const std::string& value) { SetRootAttribute("mode", value); }
};

class TXTCILoginRequest : public TXTCIRequest {
public:
    explicit TXTCILoginRequest(const std::string& dtdBase);
    void SetLogin(const std::string& value) { AddValue("login", value); }
    void SetPwd(const std::string& value) { AddValue("pwd", value); }
};

class TXTCIArticleListRequest : public TXTCIRequest {
public:
    explicit TXTCIArticleListRequest(const std::string& dtdBase);
    // Whether the answer carries each article's order-text lines.
    void SetOrdertxt(bool value) { SetRootAttribute("ordertxt", XtciYesNo(value)); }
};

class TXTCITransferListRequest : public TXTCIRequest {
public:
    explicit TXTCITransferListRequest(const std::string& dtdBase);
    void SetOrdertxt(bool value) { SetRootAttribute("ordertxt", XtciYesNo(value)); }
};

class TXTCICountryListRequest : public TXTCIRequest {
public:
    explicit TXTCICountryListRequest(const std::string& dtdBase);
};

// The pickup-store search: by postal code or by place, never both.
class TXTCILocationListRequest : public TXTCIRequest {
public:
    explicit TXTCILocationListRequest(const std::string& dtdBase);
    void SetZip(const std::string& value) { AddValue("zip", value); }
    void SetCity(const std::string& value) { AddValue("city", value); }
};

class TXTCIMailorderlocationRequest : public TXTCIRequest {
public:
    explicit TXTCIMailorderlocationRequest(const std::string& dtdBase);
};

class TXTCIPaymentinfoRequest : public TXTCIRequest {
public:
    explicit TXTCIPaymentinfoRequest(const std::string& dtdBase);
};

class TXTCICreditcardsRequest : public TXTCIRequest {
public:
    explicit TXTCICreditcardsRequest(const std::string& dtdBase);
};

class TXTCICouponcheckRequest : public TXTCIRequest {
public:
    explicit TXTCICouponcheckRequest(const std::string& dtdBase);
    void SetCouponid(const std::string& value) { AddValue("couponid", value); }
};

class TXTCIUploadctrlRequest : public TXTCIRequest {
public:
    explicit TXTCIUploadctrlRequest(const std::string& dtdBase);
    // The upload loop sends "start".
    void SetAction(const std::string& value) { SetRootAttribute("action", value); }
};

class TXTCIOrderfinishRequest : public TXTCIRequest {
public:
    explicit TXTCIOrderfinishRequest(const std::string& dtdBase);
    // The order creation sends "normal".
    void SetMode(const std::string& value) { SetRootAttribute("mode", value); }
};

struct TUVOOrder;
class TCartItemData;
class TPrintCartItemData;
class TProductCartItemData;
class TPhotoBookRefCartItemData;

// The order declaration: what the customer orders, how it is delivered and
// paid, and which picture files follow. Building it renders every picture of
// the order into the order folder as "File_<n>.jpg" (".jp2" with the order's
// JPEG 2000 flag), numbered in the order the declaration announces them.
class TXTCIOrderdeclarationRequest : public TXTCIRequest {
public:
    explicit TXTCIOrderdeclarationRequest(const std::string& dtdBase);

    // Writes the body below "ocsid". With progress the positions are built twice:
    // into a scratch document that only totals the rendering work, then into the
    // root while every picture is rendered, reporting the share done (progress
    // code 5 first, then code 0). Without progress they are built once, rendering
    // nothing. withShippingAddress: the protocol's HasShippingAddress of the order.
    // A cancel of the progress display stops the rendering between two pictures
    // (code 112). Failures: EUVOException, place "XTCI.TXTCIOrderdeclarationRequest.SetOrderData".
    void SetOrderData(TUVOOrder& order, bool progress, bool withShippingAddress);

    // The parts of the body, as SetOrderData calls them; the counters run per pass.
    void CreateCartOrder(XMLNode destination, TUVOOrder& order, bool render, double& work);
    XMLNode CreateOrderPositionHeader(XMLNode destination, const TUVOOrder& order, bool archive, int lineIndex,
                                      const TCartItemData& item);
    void CreatePrintOrder(XMLNode destination, TUVOOrder& order, TPrintCartItemData& item, bool render,
                          double& work);
    void CreateProductOrder(XMLNode destination, TUVOOrder& order, TProductCartItemData& item, bool render,
                            double& work);
    void CreateProductPartsData(XMLNode position, TUVOOrder& order, TProductCartItemData& item, bool calendar,
                                bool render, double& work);
    void CreateCalendarOrderData(XMLNode position, const TUVOOrder& order, const TProductCartItemData& item);
    void CreatePbRefOrder(XMLNode destination, TUVOOrder& order, TPhotoBookRefCartItemData& item, bool render,
                          double& work);

    // The total rendering work of the order, as the first pass found it.
    float TotalWork = 0.001f;
    // The order's files ("File_1.jpg") and the customer's pictures they were made of,
    // for telling the customer which picture the lab refuses.
    const std::map<std::string, std::string>& PictureNames() const { return pictureNames_; }

protected:
    TXTCIOrderdeclarationRequest(const std::string& rootName, const std::string& dtdBase);

private:
    std::string NextFileName(const TUVOOrder& order);
    void NotePicture(const std::string& file, const TAreaDef& area);
    void BeforeRendering(bool render);
    void AfterRendering(bool render, double work);

    int positionCounter_ = 0;
    int fileCounter_ = 0;
    int partCounter_ = 0;
    bool reportProgress_ = false;
    std::map<std::string, std::string> pictureNames_;
};

// The declaration of a CD order: the same body under its own root.
class TXTCICDOrderdeclarationRequest : public TXTCIOrderdeclarationRequest {
public:
    explicit TXTCICDOrderdeclarationRequest(const std::string& dtdBase);
    // Whether the server is to make the order text ("yes"/"no"); set before the session child.
    void SetOrdertxt(bool value) { SetRootAttribute("ordertxt", XtciYesNo(value)); }
};

// The cancel of the order's progress display: the rendering of the order
// declaration and of the order text stops before its next picture with code 112.
// Each build clears the request at its start.
void RequestOrderRenderingCancel();
void ClearOrderRenderingCancel();
bool OrderRenderingCancelled();

// Request roots, as the server knows them.
namespace xtciroot {
inline constexpr const char* Xtci2 = "xtci2_request";
inline constexpr const char* Session = "session_request";
inline constexpr const char* EndSession = "endsession_request";
inline constexpr const char* Login = "login_request";
inline constexpr const char* ArticleList = "articlelist_request";
inline constexpr const char* TransferList = "transferlist_request";
inline constexpr const char* CountryList = "countrylist_request";
inline constexpr const char* LocationList = "locationlist_request";
inline constexpr const char* Mailorderlocation = "mailorderlocation_request";
inline constexpr const char* Paymentinfo = "paymentinfo_request";
inline constexpr const char* Creditcards = "creditcards_request";
inline constexpr const char* Couponcheck = "couponcheck_request";
inline constexpr const char* Uploadctrl = "uploadctrl_request";
inline constexpr const char* Orderfinish = "orderfinish_request";
inline constexpr const char* Orderdeclaration = "orderdeclaration_request";
inline constexpr const char* CDOrderdeclaration = "cdorderdeclaration_request";
inline constexpr const char* UserInfo = "userinfo_request";
inline constexpr const char* AddressInfo = "addressinfo_request";
inline constexpr const char* Useradd = "useradd_request";
inline constexpr const char* Userchange = "userchange_request";
inline constexpr const char* SecQuestion = "secquestion_request";
inline constexpr const char* SecAnswer = "secanswer_request";
}  // namespace xtciroot
