#pragma once
// The lab server's customer accounts and the lists of the order screens:
//   useradd_request      a new account: "0", "68" for an e-mail address in use, "5" for
//                        one that is not of the form IsXtciEmailAddress wants
//   login_request        "0", or "2" for an unknown login or a wrong password; the
//                        session then belongs to the customer
//   userinfo_request     the logged-in account ("sec_answer" empty: the lab keeps only its
//                        digest); "2" without a login
//   addressinfo_request  the account's address as "address_data" attributes
//   userchange_request   changes the non-empty values of the logged-in account (a new
//                        "sec_answer" replaces the digest of the old one)
//   secquestion_request  the account's security question; "81" for an unknown login
//   secanswer_request    "80" for a wrong answer; on success a new password is set;
//                        a real lab mails it, this one writes it to its log (the
//                        console of the labserver program) for the person trying the
//                        road, and IssuedPassword tells it to the tests
//   countrylist_request, locationlist_request (stores by zip prefix or town, or
//   none), paymentinfo_request (ids "0" to "3"), creditcards_request,
//   couponcheck_request ("70" unknown, "72" already used)
// Every request needs a running session (XtciSessions). Accounts are kept in
// "accounts.xml" of the data folder (mode 0600), each password and each security
// answer as a salted PBKDF2 digest (a file with answers in clear, as earlier labs
// wrote it, is rewritten so when read); there is no built-in account, and no
// password but an issued one is ever logged.
#include "labserver/xtci/XtciEndpoint.h"
#include "labserver/xtci/XtciSessions.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace labserver {

// The accounts' file in the data folder.
inline constexpr const char* XtciAccountsFile = "accounts.xml";

// Whether the lab takes the text as a customer's e-mail address: "@" and "." in it and
// none of "(", ")" and the backslash (as the registration form wants), and beyond that one "@" only,
// with text before it and a domain after it that has a dot inside, no blank or control
// character, at most 254 characters.
bool IsXtciEmailAddress(const std::string& text);

struct XtciCoupon {
    std::string Id;
    int CampaignNo = 0;
    int PriceHundredths = 0;
    bool Used = false;
};

struct XtciStore {
    std::string Id, Name, Street, Zip, City, Phone, Fax;
};

class XtciAccounts {
public:
    // folder: where "accounts.xml" is kept; empty keeps the accounts in memory only.
    void Install(XtciEndpoint& endpoint, XtciSessions& sessions, const std::filesystem::path& folder);

    bool HasAccount(const std::string& login);
    size_t AccountCount();
    // Whether the password is the account's (checked against its digest).
    bool CheckPassword(const std::string& login, const std::string& password);
    // An account value as the server keeps it ("" when missing); never the password.
    std::string Field(const std::string& login, const std::string& name);
    // Whether the answer is the account's security answer (checked against its digest).
    bool CheckAnswer(const std::string& login, const std::string& answer);
    // The password the last successful security answer set for the login.
    std::optional<std::string> IssuedPassword(const std::string& login);

    void SetCoupons(std::vector<XtciCoupon> coupons);
    void SetStores(std::vector<XtciStore> stores);
    std::vector<XtciCoupon> Coupons();
    std::vector<XtciStore> Stores();
    // The brands of the card list ("creditcards_request").
    static std::vector<std::string> CardBrands();
    // Where the lab writes what a person trying the road must see (issued passwords).
    void SetLog(std::function<void(const std::string&)> log);

    // The iterations of new digests (stored with each digest).
    static constexpr int DigestIterations = 100000;

private:
    struct Account {
        std::string Login;  // as registered
        std::string Salt;   // hex
        std::string Digest;  // hex
        int Iterations = DigestIterations;
        // The security answer's digest; none when the account has no answer.
        std::string AnswerSalt, AnswerDigest;  // hex
        int AnswerIterations = DigestIterations;
        std::map<std::string, std::string> Fields;  // every value of the account but the password and the answer
    };

    XtciAnswer AddUser(const XtciRequestRecord& request);
    XtciAnswer LogIn(const XtciRequestRecord& request);
    XtciAnswer UserInfo(const XtciRequestRecord& request);
    XtciAnswer AddressInfo(const XtciRequestRecord& request);
    XtciAnswer ChangeUser(const XtciRequestRecord& request);
    XtciAnswer SecQuestion(const XtciRequestRecord& request);
    XtciAnswer SecAnswer(const XtciRequestRecord& request);
    XtciAnswer Countries();
    XtciAnswer Locations(const XtciRequestRecord& request);
    XtciAnswer Payments();
    XtciAnswer CreditCards();
    XtciAnswer Coupon(const XtciRequestRecord& request);

    // With the lock held.
    Account* Find(const std::string& login);
    Account* LoggedIn(const XtciRequestRecord& request);
    void SetPassword(Account& account, const std::string& password);
    bool Matches(const Account& account, const std::string& password) const;
    // An empty answer leaves the account without one.
    void SetAnswer(Account& account, const std::string& answer);
    bool AnswerMatches(const Account& account, const std::string& answer) const;
    void Load();
    void Save();

    XtciSessions* sessions_ = nullptr;
    std::filesystem::path file_;
    std::mutex lock_;
    std::map<std::string, Account> accounts_;     // by lower-case login
    std::function<void(const std::string&)> log_;
    std::map<std::string, std::string> issued_;   // lower-case login -> password
    std::vector<XtciCoupon> coupons_;
    std::vector<XtciStore> stores_;
};

}  // namespace labserver
