#pragma once
// The answers of the lab's order server:
//   <any_root>                  "server_error" (any case) marks a failed request
//     <head><errorcode>0</errorcode><errortext>...</errortext></head>
//     <content>...</content>    the data, read by one reader per kind
// The server's error code maps to the program's error codes; the readers fail
// with a plain Exception (the calling operation wraps it as the general error)
// when the head or the content is missing or a number is no number.
#include "core/DataFiles.h"
#include "core/UVOErrors.h"
#include "core/UVOUser.h"
#include "ordering/OrderRecords.h"
#include "ordering/xtci/XTCIArticle.h"
#include "ordering/xtci/XTCIProtocolConfig.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// An answer is read only up to this size before it is parsed.
constexpr int64_t XTCIMaxAnswerBytes = 32ll * 1024 * 1024;

// The program code of a server error code, compared as text exactly: "0" gives
// 0, an unknown code (also " 0" or "") gives 118.
int32_t MapXtciErrorCode(const std::string& serverCode);

using TXTCIArticleList = std::vector<std::unique_ptr<TXTCIArticle>>;

// The next file the server wants in the upload loop.
struct TXTCIUploadctrlResponseInfo {
    std::string UplId;
    std::string UplUrl;
    std::string FileName;
    int64_t SubmittedBytes = 0;
    int64_t TotalBytes = 0;
};

// The account of the "userinfo" answer; Address holds the address values of the
// answer (and the e-mail), the rest goes to the user record.
struct TXTCIUserInfo {
    std::string UserId;
    std::string Email;
    std::string SecQuestion;
    std::string SecAnswer;
    std::string CustomerCard;
    std::string Imei;
    std::string FavoriteLocId;
    bool AcceptNewsLetter = false;
    TUVOUserAddress Address;  // no title, no city part: the answer carries neither
};

class TXTCIResponse : public TXMLDoc {
public:
    // From the answer body; the parser detects the encoding. An answer above
    // XTCIMaxAnswerBytes or no XML raises.
    explicit TXTCIResponse(std::string_view answer);
    explicit TXTCIResponse(std::istream& answer);
    // From a loaded document (the cached price lists).
    explicit TXTCIResponse(const XMLDocument& document);

    bool IsServerError() const;
    // The mapped error of the head: place "XTCI.TXTCIResponse", the server's code
    // as detail, its text as extra. Code 0 gives the empty record. No head raises.
    void GetError(TUVOError& error) const;
    TUVOError GetError() const;
    // GetError, raised as EUVOException when the code is not 0.
    void CheckError() const;

    // Readers of "content".
    TXTCIServer GetServer() const;
    TXTCIServerList GetServerList() const;
    std::string GetSession() const;
    TXTCIArticleList GetArticleList() const;
    std::unique_ptr<TXTCIArticle> GetTransferList() const;  // the transfer (shipping) article
    float GetThreshold() const;
    TXTCIHomogMinList GetDiscountLevels() const;
    TUVOCountryList GetCountryList() const;
    TUVOPickupStoreList GetPickupStoreList() const;
    // Id, name and customer id of the mail-order location; the record stays as it
    // was when the answer has no "location".
    void GetMailOrderLocation(TUVOPickupStore& store) const;
    TUVOPaymentInfoList GetPaymentInfoList() const;
    TUVOCreditCardTypeList GetCreditCardTypeList() const;
    // The coupon article with one price per coupon; nothing when the answer has none.
    std::unique_ptr<TXTCIArticle> GetCoupon() const;
    std::string GetOrderId() const;
    std::string GetPaymentNumber() const;
    // The Base64 text of a CD order's order text; "" when missing or unreadable.
    std::string GetOrderText() const;
    TXTCIUploadctrlResponseInfo GetUploadctrlInfo() const;
    std::string GetSecurityQuestion() const;
    TXTCIUserInfo GetUserInfo() const;
    // The first shipping or billing address of the answer; every value empty
    // when the answer has none.
    TUVOUserAddress GetAddressInfo() const;

protected:
    XMLNode Content() const;  // raises when missing

private:
    void TakeRoot();
};

// The cached price lists are opened as these.
class TXTCIArticleListResponse : public TXTCIResponse {
public:
    using TXTCIResponse::TXTCIResponse;
};

class TXTCITransferListResponse : public TXTCIResponse {
public:
    using TXTCIResponse::TXTCIResponse;
};
