/*
 * Pairs ready-made XTCI requests with the XML a reader should find in them. AllKinds() returns the
 * table; for each entry a test calls Build with a DTD base, gets the finished request as a
 * TXTCIRequest and compares it with the expected root, attributes and children. The builders call
 * the setters for child elements in the order in which the children are expected, so both sides of
 * an entry have to be changed together. Nothing is sent, and all entries that need a session share
 * one fixed id.
 */
#pragma once
// Every request kind, built through its setters, with what a reader must find
// in it: root, attributes and children in order.
#include "ordering/xtci/XTCIAccountRequests.h"
#include "ordering/xtci/XTCIRequest.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xtcikinds {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One table row: how to build a request and what it must contain. The expected side is written out
// as literals and not derived from the request class, so a wrong element name there cannot confirm
// itself.
struct Kind {
    std::string Name;  // for the test's messages
    // Makes a new request on every call and gives it to the caller. The base type lets a single
    // test loop handle all the kinds.
    std::function<std::unique_ptr<TXTCIRequest>(const std::string& dtdBase)> Build;
    std::string Root;
    // Vectors of pairs and not maps, so that the order counts and a repeated name would show.
    Pairs Attributes;
    Pairs Children;
};

// Used by the builders and by the expected children alike, so the two cannot drift apart. Being
// inline, it may be included in several test sources without a second definition.
inline const char* const Session = "S-42";

// Builder for requests that need nothing but the session. An instance such as
// SessionOnly<TXTCICountryListRequest> fits into Build directly, without a lambda; the request
// type must be named, as it cannot be deduced from the argument.
template <typename Request>
std::unique_ptr<TXTCIRequest> SessionOnly(const std::string& base) {
    auto r = std::make_unique<Request>(base);
    r->SetOcsid(Session);
    return r;
}

// Builds the table anew on each call, so a caller may change its copy. A new request class is
// covered once it has a row here; a class with optional parts may have several rows, as the
// location list does.
inline std::vector<Kind> AllKinds() {
    std::vector<Kind> kinds;
    // Has no ocsid, like the session request below: both come before a session id exists.
    kinds.push_back({"xtci2",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCIXtci2Request>(base);
                         r->SetClientName("Albaro");
                         r->SetClientVersion("1.0.0");
                         r->SetServerProtocol("2.0");
                         // The explicit conversion makes the lambda return the base pointer and
                         // hands the request over to the caller. The other lambdas end in the same
                         // way.
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "xtci2_request",
                     {},
                     {{"client_name", "Albaro"}, {"client_version", "1.0.0"}, {"server_protocol", "2.0"}}});
    kinds.push_back({"session",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCISessionRequest>(base);
                         r->SetKeyaccId("2");
                         r->SetClientName("Albaro");
                         r->SetClientVersion("1.0.0");
                         // The client id is passed as a number and expected as the text "1001",
                         // whereas the key account id is a string from the start.
                         r->SetClientId(1001);
                         r->SetServerProtocol("2.0");
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "session_request",
                     {},
                     {{"keyacc_id", "2"},
                      {"client_name", "Albaro"},
                      {"client_version", "1.0.0"},
                      {"client_id", "1001"},
                      {"server_protocol", "2.0"}}});
    // The mode is an attribute and the session a child, so setting the mode first must neither
    // move nor lose the ocsid element.
    kinds.push_back({"endsession, mode set before the session",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCIEndSessionRequest>(base);
                         r->SetMode("abort");
                         r->SetOcsid(Session);
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "endsession_request",
                     {{"mode", "abort"}},
                     {{"ocsid", Session}}});
    kinds.push_back({"login, a password with markup",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCILoginRequest>(base);
                         r->SetOcsid(Session);
                         r->SetLogin("anna@example.org");
                         // Contains a closing tag of its own element, an ampersand, both kinds of
                         // quotes and an empty element. Unescaped, the text would end pwd early or
                         // break the document; the reader has to get back exactly this string as
                         // one value.
                         r->SetPwd("ge</pwd>&\"heim'<x/>");
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "login_request",
                     {},
                     {{"ocsid", Session}, {"login", "anna@example.org"}, {"pwd", "ge</pwd>&\"heim'<x/>"}}});
    kinds.push_back({"articlelist",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCIArticleListRequest>(base);
                         r->SetOcsid(Session);
                         // The flag is a bool here but is written as the attribute text "yes".
                         r->SetOrdertxt(true);
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "articlelist_request",
                     {{"ordertxt", "yes"}},
                     {{"ocsid", Session}}});
    kinds.push_back({"transferlist",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCITransferListRequest>(base);
                         r->SetOcsid(Session);
                         // False is written out as "no"; the attribute is not left away.
                         r->SetOrdertxt(false);
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "transferlist_request",
                     {{"ordertxt", "no"}},
                     {{"ocsid", Session}}});
    kinds.push_back({"countrylist", SessionOnly<TXTCICountryListRequest>, "countrylist_request", {}, {{"ocsid", Session}}});
    // This row and the next set either the city or the zip. The one that is not set must not
    // appear, not even as an empty element. TXTCI's store search relies on this when it sends the
    // zip alone.
    kinds.push_back({"locationlist by place",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCILocationListRequest>(base);
                         r->SetOcsid(Session);
                         // The umlaut checks that text outside ASCII is read back as it was set.
                         r->SetCity("Köln");
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "locationlist_request",
                     {},
                     {{"ocsid", Session}, {"city", "Köln"}}});
    kinds.push_back({"locationlist by postal code",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCILocationListRequest>(base);
                         r->SetOcsid(Session);
                         r->SetZip("50667");
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "locationlist_request",
                     {},
                     {{"ocsid", Session}, {"zip", "50667"}}});
    // Nothing besides the session is set, so a child or attribute that the class adds by itself
    // would show as a difference.
    kinds.push_back({"mailorderlocation", SessionOnly<TXTCIMailorderlocationRequest>, "mailorderlocation_request", {},
                     {{"ocsid", Session}}});
    kinds.push_back({"paymentinfo", SessionOnly<TXTCIPaymentinfoRequest>, "paymentinfo_request", {}, {{"ocsid", Session}}});
    kinds.push_back({"creditcards", SessionOnly<TXTCICreditcardsRequest>, "creditcards_request", {}, {{"ocsid", Session}}});
    kinds.push_back({"couponcheck with an empty coupon",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCICouponcheckRequest>(base);
                         r->SetOcsid(Session);
                         // A setter called with an empty string still makes an element, so
                         // couponid is expected with an empty value. Leaving out a field means not
                         // calling its setter.
                         r->SetCouponid("");
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "couponcheck_request",
                     {},
                     {{"ocsid", Session}, {"couponid", ""}}});
    kinds.push_back({"uploadctrl",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCIUploadctrlRequest>(base);
                         r->SetOcsid(Session);
                         // The action belongs to the root as an attribute, so ocsid remains the
                         // single child.
                         r->SetAction("start");
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "uploadctrl_request",
                     {{"action", "start"}},
                     {{"ocsid", Session}}});
    kinds.push_back({"orderfinish",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCIOrderfinishRequest>(base);
                         r->SetOcsid(Session);
                         r->SetMode("normal");
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "orderfinish_request",
                     {{"mode", "normal"}},
                     {{"ocsid", Session}}});
    // Only the outer request is built: root and session, without any order content in it.
    kinds.push_back({"orderdeclaration frame", SessionOnly<TXTCIOrderdeclarationRequest>, "orderdeclaration_request",
                     {}, {{"ocsid", Session}}});
    kinds.push_back({"cdorderdeclaration frame",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCICDOrderdeclarationRequest>(base);
                         // Set before the session, the other way round than in the list requests
                         // above; attribute and child must come out the same.
                         r->SetOrdertxt(true);
                         r->SetOcsid(Session);
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "cdorderdeclaration_request", {{"ordertxt", "yes"}}, {{"ocsid", Session}}});
    kinds.push_back({"userinfo",
                     [](const std::string& base) {
                         // Attribute and session match what GetUserData sends first; the address
                         // request in the next row is its second.
                         auto r = std::make_unique<TXTCIUserInfoRequest>(base);
                         r->SetOcsid(Session);
                         r->SetOrdertxt(true);
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "userinfo_request",
                     {{"ordertxt", "yes"}},
                     {{"ocsid", Session}}});
    kinds.push_back({"addressinfo",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCIAddressInfoRequest>(base);
                         r->SetOcsid(Session);
                         // Chooses the address through an attribute. The account test expects the
                         // same value "shipping" from GetUserData.
                         r->SetType("shipping");
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "addressinfo_request",
                     {{"type", "shipping"}},
                     {{"ocsid", Session}}});
    // The largest request, with 24 children in the order that the account test expects from
    // UserRegistration. A setter moved here without the list below, or the reverse, breaks the
    // comparison.
    kinds.push_back({"useradd without newsletter",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCIUseraddRequest>(base);
                         r->SetOcsid(Session);
                         r->SetEmail("anna@example.org");
                         r->SetPwd("geheim");
                         r->SetSecQuestion("Haustier?");
                         r->SetSecAnswer("Mops");
                         r->SetSalutation("Frau");
                         // Title, mobile phone, fax and imei are set to empty strings and expected
                         // as empty elements, since a registration sends its fields whether filled
                         // or not.
                         r->SetTitle("");
                         r->SetFirstname("Anna");
                         r->SetLastname("Berg");
                         r->SetStreet("Lindenweg 3a");
                         r->SetZip("50667");
                         r->SetCity("Köln");
                         r->SetCityPart("Altstadt");
                         r->SetCountry("Deutschland");
                         r->SetIsoCountry("DE");
                         r->SetPhone("0221 1234");
                         r->SetCellularphone("");
                         // The ampersand has to be escaped in the XML and come back as a single
                         // character.
                         r->SetCompanyName("Berg & Söhne");
                         r->SetStateProvince("NRW");
                         r->SetCustomerCard("7700");
                         r->SetFax("");
                         r->SetImei("");
                         r->SetFavoriteLocId("11");
                         // In contrast to the ordertxt flag, this one is a child element and not
                         // an attribute. False gives "no", so a customer who declines is stated
                         // and not passed over.
                         r->SetAcceptNewsLetter(false);
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "useradd_request",
                     {},
                     {{"ocsid", Session},
                      {"email", "anna@example.org"},
                      {"pwd", "geheim"},
                      {"sec_question", "Haustier?"},
                      {"sec_answer", "Mops"},
                      {"salutation", "Frau"},
                      {"title", ""},
                      {"firstname", "Anna"},
                      {"lastname", "Berg"},
                      {"street", "Lindenweg 3a"},
                      {"zip", "50667"},
                      {"city", "Köln"},
                      {"city_part", "Altstadt"},
                      {"country", "Deutschland"},
                      {"iso_country", "DE"},
                      {"phone", "0221 1234"},
                      {"cellularphone", ""},
                      {"company_name", "Berg & Söhne"},
                      {"state_province", "NRW"},
                      {"customer_card", "7700"},
                      {"fax", ""},
                      {"imei", ""},
                      {"favorite_loc_id", "11"},
                      {"accept_news_letter", "no"}}});
    // The counterpart to useradd: fields whose setter is not called are absent, so a change can
    // carry one new value without emptying the others.
    kinds.push_back({"userchange with the phone only",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCIUserchangeRequest>(base);
                         r->SetOcsid(Session);
                         r->SetPhone("0221 9876");
                         // Covers the "yes" of the newsletter element, as the useradd row covers
                         // the "no".
                         r->SetAcceptNewsLetter(true);
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "userchange_request",
                     {},
                     {{"ocsid", Session}, {"phone", "0221 9876"}, {"accept_news_letter", "yes"}}});
    // The customer is named by the login element, which holds the e-mail address, as in the login
    // request.
    kinds.push_back({"secquestion",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCISecQuestionRequest>(base);
                         r->SetOcsid(Session);
                         r->SetLogin("anna@example.org");
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "secquestion_request",
                     {},
                     {{"ocsid", Session}, {"login", "anna@example.org"}}});
    // Repeats the login next to the answer, so the request names the account by itself and does
    // not lean on an earlier secquestion.
    kinds.push_back({"secanswer",
                     [](const std::string& base) {
                         auto r = std::make_unique<TXTCISecAnswerRequest>(base);
                         r->SetOcsid(Session);
                         r->SetLogin("anna@example.org");
                         r->SetSecAnswer("Mops");
                         return std::unique_ptr<TXTCIRequest>(std::move(r));
                     },
                     "secanswer_request",
                     {},
                     {{"ocsid", Session}, {"login", "anna@example.org"}, {"sec_answer", "Mops"}}});
    return kinds;
}

}  // namespace xtcikinds
