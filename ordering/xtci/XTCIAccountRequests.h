#pragma once
// The requests that carry the customer's account: user and address data after
// the login, registration and account change, and the forgotten-password
// exchange by security question and answer.
#include "ordering/xtci/XTCIRequest.h"

class TXTCIUserInfoRequest : public TXTCIRequest {
public:
    explicit TXTCIUserInfoRequest(const std::string& dtdBase);
    void SetOrdertxt(bool value) { SetRootAttribute("ordertxt", XtciYesNo(value)); }
};

class TXTCIAddressInfoRequest : public TXTCIRequest {
public:
    explicit TXTCIAddressInfoRequest(const std::string& dtdBase);
    // "billing" or "shipping".
    void SetType(const std::string& value) { SetRootAttribute("type", value); }
};

// A new account. The setters in document order; the address values are those
// of the billing address, "street" the whole line with the house number.
class TXTCIUseraddRequest : public TXTCIRequest {
public:
    explicit TXTCIUseraddRequest(const std::string& dtdBase);

    void SetEmail(const std::string& value) { AddValue("email", value); }
    void SetPwd(const std::string& value) { AddValue("pwd", value); }
    void SetSecQuestion(const std::string& value) { AddValue("sec_question", value); }
    void SetSecAnswer(const std::string& value) { AddValue("sec_answer", value); }
    void SetSalutation(const std::string& value) { AddValue("salutation", value); }
    void SetTitle(const std::string& value) { AddValue("title", value); }
    void SetFirstname(const std::string& value) { AddValue("firstname", value); }
    void SetLastname(const std::string& value) { AddValue("lastname", value); }
    void SetStreet(const std::string& value) { AddValue("street", value); }
    void SetZip(const std::string& value) { AddValue("zip", value); }
    void SetCity(const std::string& value) { AddValue("city", value); }
    void SetCityPart(const std::string& value) { AddValue("city_part", value); }
    void SetCountry(const std::string& value) { AddValue("country", value); }
    void SetIsoCountry(const std::string& value) { AddValue("iso_country", value); }
    void SetPhone(const std::string& value) { AddValue("phone", value); }
    void SetCellularphone(const std::string& value) { AddValue("cellularphone", value); }
    void SetCompanyName(const std::string& value) { AddValue("company_name", value); }
    void SetStateProvince(const std::string& value) { AddValue("state_province", value); }
    void SetCustomerCard(const std::string& value) { AddValue("customer_card", value); }
    void SetFax(const std::string& value) { AddValue("fax", value); }
    void SetImei(const std::string& value) { AddValue("imei", value); }
    void SetFavoriteLocId(const std::string& value) { AddValue("favorite_loc_id", value); }
    void SetAcceptNewsLetter(bool value) { AddValue("accept_news_letter", XtciYesNo(value)); }

protected:
    TXTCIUseraddRequest(const std::string& rootName, const std::string& dtdBase);
};

// The account change: the same elements under its own root.
class TXTCIUserchangeRequest : public TXTCIUseraddRequest {
public:
    explicit TXTCIUserchangeRequest(const std::string& dtdBase);
};

class TXTCISecQuestionRequest : public TXTCIRequest {
public:
    explicit TXTCISecQuestionRequest(const std::string& dtdBase);
    void SetLogin(const std::string& value) { AddValue("login", value); }
};

class TXTCISecAnswerRequest : public TXTCIRequest {
public:
    explicit TXTCISecAnswerRequest(const std::string& dtdBase);
    void SetLogin(const std::string& value) { AddValue("login", value); }
    void SetSecAnswer(const std::string& value) { AddValue("sec_answer", value); }
};
