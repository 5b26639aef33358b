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
#include <string>
#include <string_view>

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

// The order declaration of an online order; its body is built by the order declaration.
class TXTCIOrderdeclarationRequest : public TXTCIRequest {
public:
    explicit TXTCIOrderdeclarationRequest(const std::string& dtdBase);

protected:
    TXTCIOrderdeclarationRequest(const std::string& rootName, const std::string& dtdBase);
};

// The declaration of a CD order: the same body under its own root.
class TXTCICDOrderdeclarationRequest : public TXTCIOrderdeclarationRequest {
public:
    explicit TXTCICDOrderdeclarationRequest(const std::string& dtdBase);
};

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
