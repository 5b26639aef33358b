// The XTCI operations behind the customer's account and the lists the order
// screens offer. Each runs in a worker thread of the order interface.
#include "ordering/xtci/XTCI.h"

#include "core/StringUtils.h"
#include "ordering/xtci/XTCIAccountRequests.h"
#include "ordering/xtci/XTCIArticle.h"

namespace {

constexpr const char* Place = "XTCI.TXTCI.";
// Server code 49 at a login; the login counts as done.
constexpr int32_t LoginAcceptedCode = 119;
// Server code 617 to the card brands: no card is offered.
constexpr int32_t NoCardTypesCode = 131;

std::string PlaceOf(const std::string& operation) { return Place + operation; }

// Runs a step before the request (the session) under the operation's place.
template <class Step>
void Before(const std::string& operation, Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, PlaceOf(operation));
    }
}

// The program's code of a line that failed (a connection broken, cut or timed out).
constexpr int32_t LineFailureCode = 40;

// The list operations that log and swallow: the exception is made (which
// records and reports it) and dropped; the caller's list stays as it was. A
// line that failed is no answer of the lab, only the lab's refusals are
// swallowed: it is raised, so that the customer hears of it and may try
// again instead of going on with an old or empty list.
template <class Body>
void Swallowing(const std::string& operation, Body&& body) {
    const std::string place = PlaceOf(operation);
    try {
        body();
    } catch (const EUVOException& e) {
        // The request's own failure carries the place already and has been reported.
        const bool placed = e.Error.Location == place;
        if (e.Error.Code == LineFailureCode) {
            if (placed)
                throw;
            throw EUVOException::CreateFromException(e, place);
        }
        if (!placed)
            (void)EUVOException::CreateFromException(e, place);
    } catch (const std::exception& e) {
        EUVOException failure = EUVOException::CreateFromException(e, place);
        if (failure.Error.Code == LineFailureCode)
            throw failure;
    }
}

// The account fields of "useradd" and "userchange", in document order. With
// onlyFilled, empty values are left out; "accept_news_letter" is always sent.
void FillAccount(TXTCIUseraddRequest& request, const TUVOUser& user, bool onlyFilled) {
    const TUVOUserAddress billing = user.Addresses.empty() ? TUVOUserAddress{} : user.Addresses.front();
    auto put = [&](void (TXTCIUseraddRequest::*setter)(const std::string&), const std::string& value) {
        if (!onlyFilled || !value.empty())
            (request.*setter)(value);
    };
    put(&TXTCIUseraddRequest::SetEmail, user.Email);
    put(&TXTCIUseraddRequest::SetPwd, user.Password);
    put(&TXTCIUseraddRequest::SetSecQuestion, user.SecurityQuestion);
    put(&TXTCIUseraddRequest::SetSecAnswer, user.SecurityAnswer);
    put(&TXTCIUseraddRequest::SetSalutation, billing.Salutation);
    put(&TXTCIUseraddRequest::SetTitle, billing.Title);
    put(&TXTCIUseraddRequest::SetFirstname, billing.Firstname);
    put(&TXTCIUseraddRequest::SetLastname, billing.Lastname);
    put(&TXTCIUseraddRequest::SetStreet, billing.Street);
    put(&TXTCIUseraddRequest::SetZip, billing.Zip);
    put(&TXTCIUseraddRequest::SetCity, billing.City);
    put(&TXTCIUseraddRequest::SetCityPart, billing.CityPart);
    put(&TXTCIUseraddRequest::SetCountry, billing.Country);
    put(&TXTCIUseraddRequest::SetIsoCountry, billing.IsoCountry);
    put(&TXTCIUseraddRequest::SetPhone, billing.Phone);
    put(&TXTCIUseraddRequest::SetCellularphone, billing.CellularPhone);
    put(&TXTCIUseraddRequest::SetCompanyName, billing.CompanyName);
    put(&TXTCIUseraddRequest::SetStateProvince, billing.StateProvince);
    put(&TXTCIUseraddRequest::SetCustomerCard, user.CustomerCard);
    put(&TXTCIUseraddRequest::SetFax, billing.Fax);
    put(&TXTCIUseraddRequest::SetImei, user.Imei);
    put(&TXTCIUseraddRequest::SetFavoriteLocId, user.FavoriteStoreId);
    request.SetAcceptNewsLetter(user.AcceptNewsletter);
}

// The street line with its split parts.
void TakeStreet(TUVOUserAddress& address, const std::string& street) {
    address.Street = street;
    address.StreetName = ExtractStreetName(street);
    address.HouseNumber = ExtractHouseNumber(street);
}

}  // namespace

void TXTCI::UserLogin(const std::string& login, const std::string& password) {
    Before("UserLogin", [&] { RenewSession(true); });
    Request<TXTCILoginRequest>(
        "UserLogin",
        [&](TXTCILoginRequest& request) {
            request.SetLogin(login);
            request.SetPwd(password);
        },
        [](const TXTCIResponse& response) {
            const TUVOError error = response.GetError();
            if (error.Code != 0 && error.Code != LoginAcceptedCode)
                throw EUVOException::CreateFromError(error);
        },
        {.Progress = true, .CheckHead = false});
}

void TXTCI::UserRegistration(const TUVOUser& user) {
    Before("UserRegistration", [&] { RenewSession(true); });
    Request<TXTCIUseraddRequest>(
        "UserRegistration", [&](TXTCIUseraddRequest& request) { FillAccount(request, user, false); },
        [](const TXTCIResponse&) {});
}

void TXTCI::GetUserData(TUVOUser& user) {
    TXTCIUserInfo info;
    Request<TXTCIUserInfoRequest>(
        "GetUserData.UserInfoRequest", [](TXTCIUserInfoRequest& request) { request.SetOrdertxt(true); },
        [&](const TXTCIResponse& response) { info = response.GetUserInfo(); });
    user.Email = info.Email;
    user.SecurityQuestion = info.SecQuestion;
    // A lab that keeps only a digest of the answer sends none back: the answer the
    // customer typed (at the registration) stays.
    if (!info.SecAnswer.empty())
        user.SecurityAnswer = info.SecAnswer;
    user.UserId = info.UserId;
    user.AcceptNewsletter = info.AcceptNewsLetter;
    user.CustomerCard = info.CustomerCard;
    user.Imei = info.Imei;
    user.FavoriteStoreId = info.FavoriteLocId;
    if (user.Addresses.empty())
        user.Addresses.resize(2);
    {
        // Title and district are not in the answer: they stay as they were.
        TUVOUserAddress& billing = user.Addresses[0];
        const TUVOUserAddress& from = info.Address;
        billing.Salutation = from.Salutation;
        billing.Firstname = from.Firstname;
        billing.Lastname = from.Lastname;
        billing.CompanyName = from.CompanyName;
        TakeStreet(billing, from.Street);
        billing.Zip = from.Zip;
        billing.City = from.City;
        billing.Country = from.Country;
        billing.IsoCountry = from.IsoCountry;
        billing.Email = from.Email;
        billing.Phone = from.Phone;
        billing.CellularPhone = from.CellularPhone;
        billing.Fax = from.Fax;
        billing.StateProvince = from.StateProvince;
    }
    if (user.Addresses.size() < 2)
        user.Addresses.resize(2);

    TUVOUserAddress shippingInfo;
    Request<TXTCIAddressInfoRequest>(
        "GetUserData.AddressInfoRequest", [](TXTCIAddressInfoRequest& request) { request.SetType("shipping"); },
        [&](const TXTCIResponse& response) { shippingInfo = response.GetAddressInfo(); });
    TUVOUserAddress& shipping = user.Addresses[1];
    shipping.Salutation = shippingInfo.Salutation;
    shipping.Firstname = shippingInfo.Firstname;
    shipping.Lastname = shippingInfo.Lastname;
    shipping.CompanyName = shippingInfo.CompanyName;
    TakeStreet(shipping, shippingInfo.Street);
    shipping.Zip = shippingInfo.Zip;
    shipping.City = shippingInfo.City;
    shipping.Country = shippingInfo.Country;
    shipping.IsoCountry = shippingInfo.IsoCountry;
    shipping.Phone = shippingInfo.Phone;
    shipping.CellularPhone = shippingInfo.CellularPhone;
    shipping.Fax = shippingInfo.Fax;
    shipping.StateProvince = shippingInfo.StateProvince;
}

void TXTCI::UpdateUserData(const TUVOUser& user) {
    Request<TXTCIUserchangeRequest>(
        "UpdateUserData", [&](TXTCIUserchangeRequest& request) { FillAccount(request, user, true); },
        [](const TXTCIResponse&) {});
}

void TXTCI::GetUserSecurityQuestion(TUVOUser& user) {
    Before("GetUserSecurityQuestion", [&] { CreateSession(); });
    std::string question;
    Request<TXTCISecQuestionRequest>(
        "GetUserSecurityQuestion", [&](TXTCISecQuestionRequest& request) { request.SetLogin(user.Email); },
        [&](const TXTCIResponse& response) { question = response.GetSecurityQuestion(); });
    user.SecurityQuestion = question;
}

void TXTCI::RequestNewUserPassword(const std::string& login, const std::string& answer) {
    Before("RequestNewUserPassword", [&] { RenewSession(true); });
    Request<TXTCISecAnswerRequest>(
        "RequestNewUserPassword",
        [&](TXTCISecAnswerRequest& request) {
            request.SetLogin(login);
            request.SetSecAnswer(answer);
        },
        [](const TXTCIResponse&) {});
}

void TXTCI::GetCountryList(TUVOCountryList& list) {
    Before("GetCountryList", [&] { CreateSession(); });
    TUVOCountryList countries;
    Request<TXTCICountryListRequest>(
        "GetCountryList", [](TXTCICountryListRequest&) {},
        [&](const TXTCIResponse& response) { countries = response.GetCountryList(); });
    list = std::move(countries);
}

void TXTCI::GetPickupStoreList(TUVOPickupStoreList& list, const std::string& zip, const std::string& city) {
    const std::string operation = "GetPickupStoreList";
    if (zip.empty() && city.empty()) {
        // Nothing to search for: recorded and reported, nothing sent.
        (void)EUVOException(1, PlaceOf(operation), {}, "\"Zip\" or \"Country\" Empty");
        return;
    }
    Swallowing(operation, [&] {
        CreateSession();
        TUVOPickupStoreList stores;
        Request<TXTCILocationListRequest>(
            operation,
            [&](TXTCILocationListRequest& request) {
                if (!zip.empty())
                    request.SetZip(zip);
                else
                    request.SetCity(city);
            },
            [&](const TXTCIResponse& response) { stores = response.GetPickupStoreList(); });
        list = std::move(stores);
    });
}

void TXTCI::GetPaymentInfoList(TUVOPaymentInfoList& list) {
    Swallowing("GetPaymentInfoList", [&] {
        CreateSession();
        TUVOPaymentInfoList payments;
        Request<TXTCIPaymentinfoRequest>(
            "GetPaymentInfoList", [](TXTCIPaymentinfoRequest&) {},
            [&](const TXTCIResponse& response) { payments = response.GetPaymentInfoList(); });
        list = std::move(payments);
    });
}

void TXTCI::GetCreditCardTypeList(TUVOCreditCardTypeList& list) {
    Swallowing("GetCreditCardTypeList", [&] {
        CreateSession();
        TUVOCreditCardTypeList cards;
        Request<TXTCICreditcardsRequest>(
            "GetCreditCardTypeList", [](TXTCICreditcardsRequest&) {},
            [&](const TXTCIResponse& response) {
                if (response.GetError().Code == NoCardTypesCode)
                    return;  // no card is offered: the list is empty
                response.CheckError();
                cards = response.GetCreditCardTypeList();
            },
            {.Progress = true, .CheckHead = false});
        list = std::move(cards);
    });
}

void TXTCI::CheckCoupon(TUVOCoupon& coupon) {
    Before("CheckCoupon", [&] { CreateSession(); });
    std::unique_ptr<TXTCIArticle> article;
    Request<TXTCICouponcheckRequest>(
        "CheckCoupon", [&](TXTCICouponcheckRequest& request) { request.SetCouponid(coupon.CouponId); },
        [&](const TXTCIResponse& response) {
            article = response.GetCoupon();
            if (!article)
                throw EUVOException(109, PlaceOf("CheckCoupon"), "no article");
        });
    if (!article->PriceInfos.empty())
        article->CurrentPriceInfo = article->PriceInfos.front();
    coupon.Value = article->CurrentPriceInfo.Price;
    std::lock_guard lock(CouponLock);
    coupon.CouponArticle = article.get();
    CouponArticles.push_back(std::move(article));
}
