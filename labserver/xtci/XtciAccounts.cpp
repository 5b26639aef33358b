/*
 * Answers the lab's account, shop list and coupon requests from data in memory, with the accounts
 * also kept in an XML file when Install is given a folder. Install comes first: it sets the
 * session store that the handlers rely on, fills the lists and loads the file. A request passes
 * the session check, then its handler takes lock_ where it touches shared data, finds the account
 * by lower-cased login, and calls Save after a change. LogIn ties a login to the session, and
 * LoggedIn reads it back for later requests. Passwords and security answers are stored as salted
 * PBKDF2 digests.
 */
#include "labserver/xtci/XtciAccounts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace labserver {

namespace {

// Raw sizes; both values are stored as hexadecimal text, so a salt takes 32 characters and a
// digest 64.
constexpr size_t SaltBytes = 16;
constexpr size_t DigestBytes = 32;

// The values of an account request, in document order, the password aside.
const char* const AccountFields[] = {"email",     "sec_question", "sec_answer",     "salutation",    "title",
                                     "firstname", "lastname",     "street",         "zip",           "city",
                                     "city_part", "country",      "iso_country",    "phone",         "cellularphone",
                                     "company_name", "state_province", "customer_card", "fax",       "imei",
                                     "favorite_loc_id", "accept_news_letter"};

// What "userinfo" answers, in its order.
const char* const UserInfoFields[] = {"email",      "sec_question", "sec_answer", "salutation", "firstname",
                                      "lastname",   "company_name", "street",     "zip",        "city",
                                      "country",    "iso_country",  "phone",      "cellularphone", "fax",
                                      "state_province", "customer_card", "imei",  "favorite_loc_id",
                                      "accept_news_letter"};

// The attributes of "address_data" in AddressInfo's answer, a subset of the account's fields.
const char* const AddressFields[] = {"salutation", "firstname", "lastname",     "company_name", "street",
                                     "zip",        "city",      "country",      "iso_country",  "phone",
                                     "cellularphone", "fax",    "state_province"};

// Makes the keys of accounts_ and issued_, so that logins compare without regard to case. The
// lambda takes unsigned char because tolower is undefined for negative values, which bytes above
// 0x7F would be in a signed char. In the default C locale only A to Z change; the bytes of an
// umlaut stay as they are.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Two lower-case digits per byte, high half first: 0xA7 becomes "a7". DigestMatches compares
// digests as this text, so the letter case has to stay the same or stored digests stop matching.
std::string Hex(const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// The reverse of Hex, taking either letter case: "a7" gives 10 * 16 + 7 = 167. It throws on odd
// length or a foreign character; DigestMatches turns that into a failed match, so a damaged salt
// in the file does not end a request with an exception.
std::string FromHex(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not hexadecimal");
    };
    if (text.size() % 2)
        throw std::invalid_argument("odd hexadecimal text");
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2)
        out += static_cast<char>(value(text[i]) * 16 + value(text[i + 1]));
    return out;
}

// Throws instead of returning the zero-filled string when the generator fails, so that no salt or
// password is made from predictable bytes.
std::string RandomBytes(size_t count) {
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random bytes");
    return bytes;
}

// Takes the salt as raw bytes, not as the hexadecimal text an account stores, and returns the
// digest as hexadecimal. Changing the hash, the digest size or the form of the salt makes the
// digests already in the file fail to match.
std::string Pbkdf2(const std::string& password, const std::string& salt, int iterations) {
    unsigned char out[DigestBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), sizeof out, out) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return Hex(out, sizeof out);
}

// Collects what pugixml writes. The library may deliver a document in several pieces, so write
// appends. The string is held by reference and must outlive the writer.
class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

// The children of the "content" element as the endpoint wants them.
std::string ContentText(const pugi::xml_node& content) {
    // Prints the children without the "content" element itself and without indentation or line
    // breaks, one directly after the other. An element without children gives an empty text.
    std::string out;
    StringWriter writer(out);
    for (auto child : content.children())
        child.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return out;
}

// The document must have "content" as its top element; under another name the lookup finds nothing
// and the answer's content is empty.
XtciAnswer WithContent(const pugi::xml_document& document) {
    XtciAnswer answer;
    answer.Content = ContentText(document.child("content"));
    return answer;
}

// A password the server mails: letters and digits without look-alikes.
std::string NewPassword() {
    static const char alphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    const std::string bytes = RandomBytes(12);
    std::string password;
    for (unsigned char b : bytes)
        password += alphabet[b % (sizeof alphabet - 1)];
    return password;
}

// The card list: brand and the text shown.
const std::vector<std::pair<std::string, std::string>>& Cards() {
    // Shared by CreditCards and CardBrands, so the answer to a client and the list given to other
    // code agree.
    static const std::vector<std::pair<std::string, std::string>> cards = {{"VISA", "Visa"}, {"MC", "MasterCard"}};
    return cards;
}

// The third entry is already used, which gives Coupon's refusal for used coupons a case to answer
// from the start.
std::vector<XtciCoupon> DefaultCoupons() {
    return {{"GUTSCHEIN5", 4711, 500, false}, {"GUTSCHEIN10", 4712, 1000, false}, {"EINGELOEST", 4713, 500, true}};
}

// Two stores share the town and the zip region 10, so a search in Locations can return more than
// one. An empty last value is a store without a fax number.
std::vector<XtciStore> DefaultStores() {
    return {{"1001", "Fotostudio am Markt", "Marktplatz 3", "10115", "Berlin", "030 1234567", "030 1234568"},
            {"1002", "Foto Nord", "Hafenstraße 12", "20095", "Hamburg", "040 7654321", ""},
            {"1003", "Bilderwerk Süd", "Leopoldstraße 40", "80802", "München", "089 555123", ""},
            {"1004", "Foto Spree", "Alexanderplatz 1", "10178", "Berlin", "030 9876543", ""}};
}

}  // namespace

// A plain form check, not the full mail grammar. AddUser and ChangeUser call it before an address
// becomes a login.
bool IsXtciEmailAddress(const std::string& text) {
    if (text.empty() || text.size() > 254 || text.find_first_of("()\\") != std::string::npos)
        return false;
    // Refuses blanks, control characters and DEL. Bytes from 0x80 up pass, so UTF-8 letters are
    // accepted.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return false;
    // Exactly one "@", and not in first place.
    const size_t at = text.find('@');
    if (at == std::string::npos || at == 0 || text.find('@', at + 1) != std::string::npos)
        return false;
    const std::string domain = text.substr(at + 1);
    const size_t dot = domain.find('.');
    return dot != std::string::npos && dot > 0 && domain.back() != '.' && domain.find("..") == std::string::npos;
}

// The responders keep this object and the sessions by pointer, so both must live as long as the
// endpoint can call them. An empty folder leaves file_ empty, which turns Load and Save into
// no-ops: the accounts then last as long as the object.
void XtciAccounts::Install(XtciEndpoint& endpoint, XtciSessions& sessions, const std::filesystem::path& folder) {
    sessions_ = &sessions;
    file_ = folder.empty() ? std::filesystem::path() : folder / XtciAccountsFile;
    {
        // Load and the Save it may call expect lock_ to be held and do not take it, since a
        // std::mutex must not be locked twice by one thread. An unreadable accounts file throws
        // from here, before a responder is set.
        std::lock_guard<std::mutex> lock(lock_);
        coupons_ = DefaultCoupons();
        stores_ = DefaultStores();
        Load();
    }
    // Registers a handler that reads the request. The session check runs first and outside lock_;
    // a refusal from it is the answer, and the handler is not called. New requests should go
    // through route or list so that they get the same check.
    auto route = [&](const char* root, XtciAnswer (XtciAccounts::*handler)(const XtciRequestRecord&)) {
        endpoint.SetResponder(root, [this, handler](const XtciRequestRecord& request) {
            if (auto refused = sessions_->CheckSession(request))
                return *refused;
            return (this->*handler)(request);
        });
    };
    route("useradd_request", &XtciAccounts::AddUser);
    route("login_request", &XtciAccounts::LogIn);
    route("userinfo_request", &XtciAccounts::UserInfo);
    route("addressinfo_request", &XtciAccounts::AddressInfo);
    route("userchange_request", &XtciAccounts::ChangeUser);
    route("secquestion_request", &XtciAccounts::SecQuestion);
    route("secanswer_request", &XtciAccounts::SecAnswer);
    route("locationlist_request", &XtciAccounts::Locations);
    route("couponcheck_request", &XtciAccounts::Coupon);
    // The same for handlers that need nothing from the request. They answer from fixed tables and
    // take no lock.
    auto list = [&](const char* root, XtciAnswer (XtciAccounts::*handler)()) {
        endpoint.SetResponder(root, [this, handler](const XtciRequestRecord& request) {
            if (auto refused = sessions_->CheckSession(request))
                return *refused;
            return (this->*handler)();
        });
    };
    list("countrylist_request", &XtciAccounts::Countries);
    list("paymentinfo_request", &XtciAccounts::Payments);
    list("creditcards_request", &XtciAccounts::CreditCards);
}

bool XtciAccounts::HasAccount(const std::string& login) {
    std::lock_guard<std::mutex> lock(lock_);
    return Find(login) != nullptr;
}

size_t XtciAccounts::AccountCount() {
    std::lock_guard<std::mutex> lock(lock_);
    return accounts_.size();
}

bool XtciAccounts::CheckPassword(const std::string& login, const std::string& password) {
    std::lock_guard<std::mutex> lock(lock_);
    const Account* account = Find(login);
    return account && Matches(*account, password);
}

// An unknown login and an unset field both give an empty text; HasAccount tells them apart.
// "sec_answer" is always empty here, because SetAnswer and Load remove it from Fields.
std::string XtciAccounts::Field(const std::string& login, const std::string& name) {
    std::lock_guard<std::mutex> lock(lock_);
    const Account* account = Find(login);
    if (!account)
        return {};
    auto it = account->Fields.find(name);
    return it == account->Fields.end() ? std::string() : it->second;
}

// The last password SecAnswer made for this login, in clear. It is held in memory and not saved,
// so it is gone after a restart, and a later ChangeUser may have set another password since;
// CheckPassword tells whether it still holds.
std::optional<std::string> XtciAccounts::IssuedPassword(const std::string& login) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = issued_.find(Lower(login));
    if (it == issued_.end())
        return std::nullopt;
    return it->second;
}

// Replaces the whole list. Install puts the default coupons back, so call this after it.
void XtciAccounts::SetCoupons(std::vector<XtciCoupon> coupons) {
    std::lock_guard<std::mutex> lock(lock_);
    coupons_ = std::move(coupons);
}

// As with the coupons, call it after Install, which sets the default stores.
void XtciAccounts::SetStores(std::vector<XtciStore> stores) {
    std::lock_guard<std::mutex> lock(lock_);
    stores_ = std::move(stores);
}

// A copy taken under the lock, so the caller can go through it while requests run or the list is
// replaced.
std::vector<XtciCoupon> XtciAccounts::Coupons() {
    std::lock_guard<std::mutex> lock(lock_);
    return coupons_;
}

std::vector<XtciStore> XtciAccounts::Stores() {
    std::lock_guard<std::mutex> lock(lock_);
    return stores_;
}

// SecAnswer calls the function with lock_ held, so it must not call back into a method of this
// class that locks, or the thread blocks on itself.
void XtciAccounts::SetLog(std::function<void(const std::string&)> log) {
    std::lock_guard<std::mutex> lock(lock_);
    log_ = std::move(log);
}

std::vector<std::string> XtciAccounts::CardBrands() {
    std::vector<std::string> brands;
    for (const auto& card : Cards())
        brands.push_back(card.first);
    return brands;
}

// Expects lock_ to be held. The pointer leads into accounts_ and is good until the lock is
// released or the entry is erased. The login may come in any letter case.
XtciAccounts::Account* XtciAccounts::Find(const std::string& login) {
    auto it = accounts_.find(Lower(login));
    return it == accounts_.end() ? nullptr : &it->second;
}

// Null when the session has no login, or when its login has no account. Handlers answer both cases
// as "not logged in". It calls into the sessions with lock_ held, so they must not call back into
// this class.
XtciAccounts::Account* XtciAccounts::LoggedIn(const XtciRequestRecord& request) {
    const std::string login = sessions_->LoginOf(request.Value("ocsid"));
    return login.empty() ? nullptr : Find(login);
}

// Draws a new salt at each call, so equal passwords give different digests. The digest is made
// from the raw salt while its hexadecimal form is stored; DigestMatches decodes it again. The
// caller has to Save.
void XtciAccounts::SetPassword(Account& account, const std::string& password) {
    const std::string salt = RandomBytes(SaltBytes);
    account.Salt = Hex(reinterpret_cast<const unsigned char*>(salt.data()), salt.size());
    // The count is stored with each account, so a later change of DigestIterations leaves existing
    // digests usable.
    account.Iterations = DigestIterations;
    account.Digest = Pbkdf2(password, salt, account.Iterations);
}

// Whether the text's digest under the salt is the stored one.
static bool DigestMatches(const std::string& text, const std::string& saltHex, int iterations, const std::string& stored) {
    // No stored digest means no match, whatever the text: this is how an account without a
    // security answer is refused. A count below 1 comes from a damaged file, where as_int gives 0
    // for text that is no number.
    if (stored.empty() || iterations < 1)
        return false;
    try {
        const std::string digest = Pbkdf2(text, FromHex(saltHex), iterations);
        // The sizes are compared first because CRYPTO_memcmp reads that many bytes of both. It
        // takes the same time wherever the first difference lies, unlike a plain string
        // comparison.
        return digest.size() == stored.size() && CRYPTO_memcmp(digest.data(), stored.data(), digest.size()) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool XtciAccounts::Matches(const Account& account, const std::string& password) const {
    return DigestMatches(password, account.Salt, account.Iterations, account.Digest);
}

// Removes any clear answer from Fields before storing the digest, because Save writes each entry
// of Fields. An empty answer clears the digest, and AnswerMatches then refuses every text.
void XtciAccounts::SetAnswer(Account& account, const std::string& answer) {
    account.Fields.erase("sec_answer");
    account.AnswerIterations = DigestIterations;
    if (answer.empty()) {
        account.AnswerSalt.clear();
        account.AnswerDigest.clear();
        return;
    }
    const std::string salt = RandomBytes(SaltBytes);
    account.AnswerSalt = Hex(reinterpret_cast<const unsigned char*>(salt.data()), salt.size());
    account.AnswerDigest = Pbkdf2(answer, salt, account.AnswerIterations);
}

// The answer must match exactly, letter case and blanks included, as it is digested unchanged.
bool XtciAccounts::AnswerMatches(const Account& account, const std::string& answer) const {
    return !answer.empty() && DigestMatches(answer, account.AnswerSalt, account.AnswerIterations, account.AnswerDigest);
}

bool XtciAccounts::CheckAnswer(const std::string& login, const std::string& answer) {
    std::lock_guard<std::mutex> lock(lock_);
    const Account* account = Find(login);
    return account && AnswerMatches(*account, answer);
}

XtciAnswer XtciAccounts::AddUser(const XtciRequestRecord& request) {
    const std::string login = request.Value("email");
    if (!IsXtciEmailAddress(login))
        return XtciRefusal(XtciInvalidEmailCode, "invalid e-mail address");
    std::lock_guard<std::mutex> lock(lock_);
    // Looked up under the same lock as the insertion below, so two requests for one address cannot
    // both succeed. Without the check the assignment would replace the existing account.
    if (Find(login))
        return XtciRefusal(XtciUserExistsCode, "a user with this e-mail address exists");
    Account account;
    account.Login = login;
    // This copies "sec_answer" in clear too; SetAnswer removes it again below, so it has to run
    // after this loop and before Save.
    for (const char* name : AccountFields)
        account.Fields[name] = request.Value(name);
    // The new account is not in the map yet: the first gets 10001, the third 10003. The numbers do
    // not repeat because accounts are not deleted and a rename keeps the count.
    account.Fields["user_id"] = std::to_string(10001 + accounts_.size());
    SetPassword(account, request.Value("pwd"));
    SetAnswer(account, request.Value("sec_answer"));
    accounts_[Lower(login)] = std::move(account);
    // The map is changed first. If Save throws, the account exists in memory while the file keeps
    // its former state; the same holds for the other handlers that save.
    Save();
    return {};
}

XtciAnswer XtciAccounts::LogIn(const XtciRequestRecord& request) {
    std::lock_guard<std::mutex> lock(lock_);
    const Account* account = Find(request.Value("login"));
    // An unknown login and a wrong password give the same refusal, so the answer does not tell
    // which it was.
    if (!account || !Matches(*account, request.Value("pwd")))
        return XtciRefusal(XtciLoginFailedCode, "login failed");
    // The session gets the lower-cased login, the form ChangeUser passes to RenameLogin. A
    // different spelling here would leave the session behind when the address changes.
    sessions_->SetLogin(request.Value("ocsid"), Lower(account->Login));
    return {};
}

XtciAnswer XtciAccounts::UserInfo(const XtciRequestRecord& request) {
    std::lock_guard<std::mutex> lock(lock_);
    const Account* account = LoggedIn(request);
    if (!account)
        return XtciRefusal(XtciLoginFailedCode, "not logged in");
    pugi::xml_document document;
    auto content = document.append_child("content");
    // A field the account lacks is answered as an empty element, so the client finds the full list
    // each time.
    auto field = [&](const std::string& name) {
        auto it = account->Fields.find(name);
        return it == account->Fields.end() ? std::string() : it->second;
    };
    content.append_child("user_id").text() = field("user_id").c_str();
    // "sec_answer" comes out empty, as the clear text is not kept. "title" and "city_part" are
    // stored by AddUser but are not part of this list.
    for (const char* name : UserInfoFields)
        content.append_child(name).text() = field(name).c_str();
    return WithContent(document);
}

XtciAnswer XtciAccounts::AddressInfo(const XtciRequestRecord& request) {
    std::lock_guard<std::mutex> lock(lock_);
    const Account* account = LoggedIn(request);
    if (!account)
        return XtciRefusal(XtciLoginFailedCode, "not logged in");
    // The lab keeps one address per account; it serves as billing and shipping address.
    pugi::xml_document document;
    auto data = document.append_child("content").append_child("addresses").append_child("address").append_child(
        "address_data");
    // Attributes here, where UserInfo answers elements. A missing field gives an empty attribute
    // instead of none.
    for (const char* name : AddressFields) {
        auto it = account->Fields.find(name);
        data.append_attribute(name) = it == account->Fields.end() ? "" : it->second.c_str();
    }
    return WithContent(document);
}

XtciAnswer XtciAccounts::ChangeUser(const XtciRequestRecord& request) {
    std::lock_guard<std::mutex> lock(lock_);
    Account* account = LoggedIn(request);
    if (!account)
        return XtciRefusal(XtciLoginFailedCode, "not logged in");
    const std::string newLogin = request.Value("email");
    // The checks come before any change, so a refused request leaves the account as it was. An
    // address that differs only in letter case is the same login and must skip them, since Find
    // would report the account's own entry as taken.
    if (!newLogin.empty() && Lower(newLogin) != Lower(account->Login)) {
        if (!IsXtciEmailAddress(newLogin))
            return XtciRefusal(XtciInvalidEmailCode, "invalid e-mail address");
        if (Find(newLogin))
            return XtciRefusal(XtciUserExistsCode, "a user with this e-mail address exists");
    }
    // An empty value means "unchanged": an empty "street" keeps the stored one. Only
    // "accept_news_letter" can be set to empty. The session id is no account data, and the
    // password and the answer are left to the calls below, which store digests instead of the
    // text.
    for (const auto& child : request.Children)
        if (child.Name != "ocsid" && child.Name != "pwd" && child.Name != "sec_answer" &&
            (!child.Text.empty() || child.Name == "accept_news_letter"))
            account->Fields[child.Name] = child.Text;
    if (const std::string answer = request.Value("sec_answer"); !answer.empty())
        SetAnswer(*account, answer);
    if (const std::string password = request.Value("pwd"); !password.empty())
        SetPassword(*account, password);
    // Login still has its former value here, as the loop above changed only the "email" field, so
    // this is the same test as before the checks.
    if (!newLogin.empty() && Lower(newLogin) != Lower(account->Login)) {
        // A new e-mail address is the new login; the sessions logged in follow it.
        const std::string oldKey = Lower(account->Login);
        // Moved out before the erase, which destroys the entry that account points to. From here
        // on only moved may be used. The old key is taken first because it depends on the login.
        Account moved = std::move(*account);
        accounts_.erase(oldKey);
        moved.Login = newLogin;
        sessions_->RenameLogin(oldKey, Lower(newLogin));
        accounts_[Lower(newLogin)] = std::move(moved);
    }
    Save();
    return {};
}

// Works without a login in the session, as it serves a user who has lost the password; the account
// is named by the request. An account without a question gets an empty "question" element.
XtciAnswer XtciAccounts::SecQuestion(const XtciRequestRecord& request) {
    std::lock_guard<std::mutex> lock(lock_);
    const Account* account = Find(request.Value("login"));
    if (!account)
        return XtciRefusal(XtciUnknownUserCode, "unknown user");
    pugi::xml_document document;
    auto question = account->Fields.find("sec_question");
    document.append_child("content").append_child("question").text() =
        question == account->Fields.end() ? "" : question->second.c_str();
    return WithContent(document);
}

XtciAnswer XtciAccounts::SecAnswer(const XtciRequestRecord& request) {
    std::lock_guard<std::mutex> lock(lock_);
    Account* account = Find(request.Value("login"));
    if (!account)
        return XtciRefusal(XtciUnknownUserCode, "unknown user");
    // Refused before anything changes, so a wrong answer leaves the old password in force.
    if (!AnswerMatches(*account, request.Value("sec_answer")))
        return XtciRefusal(XtciWrongAnswerCode, "Ihre Antwort ist nicht korrekt.");
    const std::string password = NewPassword();
    SetPassword(*account, password);
    // Kept for IssuedPassword, since the account itself holds only the digest. Saving comes before
    // the log line, so a password that could not be written is not announced.
    issued_[Lower(account->Login)] = password;
    Save();
    // In place of the mail a real lab sends.
    if (log_)
        log_("new password for " + account->Login + ": " + password);
    return {};
}

XtciAnswer XtciAccounts::Countries() {
    static const std::pair<const char*, const char*> countries[] = {
        {"Deutschland", "DE"}, {"Österreich", "AT"}, {"Schweiz", "CH"}, {"Luxemburg", "LU"}, {"Niederlande", "NL"}};
    pugi::xml_document document;
    auto content = document.append_child("content");
    for (const auto& [name, iso] : countries) {
        auto country = content.append_child("country");
        country.append_child("name").text() = name;
        country.append_child("iso_code").text() = iso;
    }
    return WithContent(document);
}

XtciAnswer XtciAccounts::Locations(const XtciRequestRecord& request) {
    // A zip takes precedence: when one is given, the town is ignored. "10999" finds the stores at
    // 10115 and 10178, "1" is too short and finds none, and "ham" without a zip finds Hamburg.
    // With both empty the answer has no locations.
    const std::string zip = request.Value("zip");
    const std::string city = Lower(request.Value("city"));
    std::lock_guard<std::mutex> lock(lock_);
    pugi::xml_document document;
    auto content = document.append_child("content");
    for (const auto& store : stores_) {
        // By the zip's first two digits (the region), or by a part of the town's name.
        const bool match = !zip.empty() ? (zip.size() >= 2 && store.Zip.compare(0, 2, zip, 0, 2) == 0)
                                        : (!city.empty() && Lower(store.City).find(city) != std::string::npos);
        if (!match)
            continue;
        auto location = content.append_child("location");
        location.append_child("loc_id").text() = store.Id.c_str();
        location.append_child("name").text() = store.Name.c_str();
        location.append_child("street").text() = store.Street.c_str();
        location.append_child("zip").text() = store.Zip.c_str();
        location.append_child("city").text() = store.City.c_str();
        location.append_child("phone").text() = store.Phone.c_str();
        location.append_child("fax").text() = store.Fax.c_str();
    }
    return WithContent(document);
}

XtciAnswer XtciAccounts::Payments() {
    static const std::pair<const char*, const char*> payments[] = {
        {"0", "Bezahlung bei Abholung"}, {"1", "Kreditkarte"}, {"2", "Lastschrift"}, {"3", "Rechnung"}};
    pugi::xml_document document;
    auto list = document.append_child("content").append_child("paymentlist");
    for (const auto& [id, name] : payments) {
        auto payment = list.append_child("payment");
        payment.append_child("id").text() = id;
        payment.append_child("name").text() = name;
    }
    return WithContent(document);
}

XtciAnswer XtciAccounts::CreditCards() {
    pugi::xml_document document;
    auto content = document.append_child("content");
    for (const auto& [brand, text] : Cards()) {
        auto card = content.append_child("creditcard");
        card.append_child("brand").text() = brand.c_str();
        card.append_child("display_string").text() = text.c_str();
    }
    return WithContent(document);
}

// Only looks the coupon up; it does not mark it as used. Ids compare without regard to case, and
// the first entry with the id decides. "gutschein5" gives campaign_no 4711 and price 500, which is
// 5.00 in hundredths.
XtciAnswer XtciAccounts::Coupon(const XtciRequestRecord& request) {
    const std::string id = request.Value("couponid");
    std::lock_guard<std::mutex> lock(lock_);
    for (const auto& coupon : coupons_) {
        if (Lower(coupon.Id) != Lower(id))
            continue;
        if (coupon.Used)
            return XtciRefusal(XtciCouponUsedCode, "coupon already used");
        pugi::xml_document document;
        auto entry = document.append_child("content").append_child("coupons").append_child("coupon");
        entry.append_attribute("campaign_no") = coupon.CampaignNo;
        entry.append_attribute("price") = coupon.PriceHundredths;
        return WithContent(document);
    }
    return XtciRefusal(XtciUnknownCouponCode, "unknown coupon");
}

void XtciAccounts::Load() {
    // A missing file is a normal first start with no accounts.
    if (file_.empty() || !std::filesystem::exists(file_))
        return;
    pugi::xml_document document;
    // Throws rather than starting empty, since the next Save would then replace the unreadable
    // file.
    if (!document.load_file(file_.c_str()))
        throw std::runtime_error("the lab server cannot read " + file_.string());
    bool migrated = false;
    for (auto node : document.child("accounts").children("account")) {
        Account account;
        account.Login = node.attribute("login").value();
        account.Salt = node.attribute("salt").value();
        account.Digest = node.attribute("digest").value();
        // The default applies when the attribute is absent.
        account.Iterations = node.attribute("iterations").as_int(DigestIterations);
        account.AnswerSalt = node.attribute("answer_salt").value();
        account.AnswerDigest = node.attribute("answer_digest").value();
        account.AnswerIterations = node.attribute("answer_iterations").as_int(DigestIterations);
        for (auto field : node.children("field"))
            account.Fields[field.attribute("name").value()] = field.text().get();
        // An answer in clear, as earlier labs kept it: from now on only its digest.
        if (const auto clear = account.Fields.find("sec_answer"); clear != account.Fields.end()) {
            // A copy, because SetAnswer erases the field this text lives in and then still reads
            // the answer.
            const std::string answer = clear->second;
            // An empty clear answer beside an existing digest must not call SetAnswer, which would
            // delete the digest.
            if (!answer.empty() || account.AnswerDigest.empty())
                SetAnswer(account, answer);
            // Needed for that skipped case, where the empty field is still present.
            account.Fields.erase("sec_answer");
            migrated = true;
        }
        // Entries without a login are dropped. Of two logins that differ only in case, the later
        // one in the file wins.
        if (!account.Login.empty())
            accounts_[Lower(account.Login)] = std::move(account);
    }
    // Written back at once, so that the clear answers leave the file without waiting for the next
    // change.
    if (migrated)
        Save();
}

// Expects lock_ to be held, as it goes through accounts_. The whole file is written each time.
void XtciAccounts::Save() {
    if (file_.empty())
        return;
    pugi::xml_document document;
    auto root = document.append_child("accounts");
    for (const auto& [key, account] : accounts_) {
        auto node = root.append_child("account");
        node.append_attribute("login") = account.Login.c_str();
        node.append_attribute("salt") = account.Salt.c_str();
        node.append_attribute("digest") = account.Digest.c_str();
        node.append_attribute("iterations") = account.Iterations;
        // Without an answer the three attributes are left out; Load then reads an empty digest,
        // which matches nothing.
        if (!account.AnswerDigest.empty()) {
            node.append_attribute("answer_salt") = account.AnswerSalt.c_str();
            node.append_attribute("answer_digest") = account.AnswerDigest.c_str();
            node.append_attribute("answer_iterations") = account.AnswerIterations;
        }
        for (const auto& [name, value] : account.Fields) {
            auto field = node.append_child("field");
            field.append_attribute("name") = name.c_str();
            field.text() = value.c_str();
        }
    }
    std::string text;
    StringWriter writer(text);
    document.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    // Written whole beside the file, readable by its owner alone, then moved over it.
    const std::filesystem::path temp = file_.string() + ".tmp";
    // The temporary file lies in the same folder, so the rename stays within one file system.
    // O_NOFOLLOW makes the open fail if a symbolic link has that name, and mode 0600 applies when
    // the file is created.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("the lab server cannot write " + temp.string());
    size_t written = 0;
    while (written < text.size()) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. A
        // result of 0 counts as a failure too, or the loop could run forever.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            ::close(fd);
            // The accounts file has not been touched at this point and keeps its last complete
            // state.
            throw std::runtime_error("the lab server cannot write " + temp.string());
        }
        written += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    // Comes after fsync, so the data is flushed before the name leads to it. The rename replaces
    // the old file in one step: a reader finds either the old or the new content, not a part.
    std::filesystem::rename(temp, file_);
}

}  // namespace labserver
