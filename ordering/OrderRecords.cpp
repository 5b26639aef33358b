/*
 * Names and creates the folders of orders and carries an order's state across an interrupted
 * upload in an XML resume file. TakeConfirmationData fills the record from an order and Save
 * writes it; later CreateFromFolder reads it back and GiveConfirmationData puts the values into an
 * order again. Save and CreateFromFolder must agree on element names, attribute names and value
 * texts, because one parses what the other wrote. Folder names come from a local time stamp built
 * in one function, which the search for a free name and the creation both use.
 */
#include "ordering/OrderRecords.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "core/DataFiles.h"
#include "platform/files/Files.h"
#include "platform/files/SpecialFolders.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

// The text is one ahead of the type number, except that 3 becomes "0": type 0 gives "1" and type 2
// gives "3". The type is unsigned, so checking the upper bound is enough to keep the index inside
// the table.
std::string PaymentTypeToText(TPaymentType type) {
    static const char* const texts[] = {"1", "2", "3", "0"};
    if (type > 3)
        throw Exception("unknown PaymentType");
    return texts[type];
}

// Inverse of PaymentTypeToText, so the two mappings must change together. The comparison is exact:
// "01" or an empty text throws instead of falling back to some type.
TPaymentType TextToPaymentType(const std::string& text) {
    if (text == "0")
        return 3;
    if (text == "1")
        return 0;
    if (text == "2")
        return 1;
    if (text == "3")
        return 2;
    throw Exception("unknown ResumePayment: " + text);
}

// Callers append names directly, so the result has to end in "/"; CreateOrderFolder counts on that
// slash too when it takes parent_path().
std::string OrdersFolder() {
    const auto data = platform::files::SpecialFolderPath(platform::files::SpecialFolder::Data);
    if (data.empty())
        throw EInOutError("The user's data folder is unknown: no order folder can be made");
    return (data / "albaro" / "orders").string() + "/";
}

std::string OrderFolderFor(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. 09:05:03 on 16
    // December 2026 gives "tmp_order_20261216090503/".
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // Not in the temporary folder: an upload cut by a power loss resumes after the
    // reboot, and the temporary folder may be emptied at boot.
    return OrdersFolder() + "tmp_order_" + stamp + "/";
}

std::string FreeOrderFolderFor(std::time_t when, const std::string& taken) {
    // Steps forward second by second, so the stamp in the name may lie later than `when`: if the
    // folder of 12:00:00 exists, the name of 12:00:01 is tried next. The folder is only named
    // here, not created.
    for (std::time_t second = when;; ++second) {
        std::string folder = OrderFolderFor(second);
        std::error_code ec;
        // `taken` is compared as text, so it must have the form OrderFolderFor returns, trailing
        // slash included. A failed existence check sets ec and counts as "not free".
        if (folder != taken && !std::filesystem::exists(std::filesystem::path(folder), ec) && !ec)
            return folder;
        // Gives up after about a day's worth of names; without this limit an existence check that
        // keeps failing would loop forever.
        if (second - when > 24 * 3600)
            throw EInOutError("No free order folder in " + OrdersFolder());
    }
}

// Takes the name for exactly `when` and does not look for a free one, unlike FreeOrderFolderFor.
std::string CreateOrderFolder(std::time_t when) {
    const std::string folder = OrderFolderFor(when);
    // With a path that ends in "/", parent_path() just drops the slash: ".../albaro/orders/"
    // becomes ".../albaro/orders". Two further steps up lead to the data folder.
    const std::filesystem::path orders = std::filesystem::path(OrdersFolder()).parent_path();
    try {
        // The data folder itself may be a link the user set up; our own folders are not.
        std::error_code ec;
        // The ec overload keeps this call from throwing a filesystem_error, which the handler
        // below does not catch. The folders after it are made from the outside in, since a folder
        // needs its parent first.
        std::filesystem::create_directories(orders.parent_path().parent_path(), ec);
        platform::files::MakeFolderNoFollow(orders.parent_path());
        platform::files::MakeFolderNoFollow(orders);
        // The order folder holds the server session id: private to the user.
        platform::files::MakeFolderNoFollow(std::filesystem::path(folder).parent_path());
    } catch (const platform::FileError& e) {
        // Translated so that callers meet the same exception type as for an unknown data folder in
        // OrdersFolder.
        throw EInOutError(e.what());
    }
    return folder;
}

namespace {

constexpr const char* ResumePlace = "UVO_OI_Base.TUVOOrderResume";

// An empty folder stays empty: adding a slash would turn "resume.dat" into "/resume.dat", a file
// in the root directory.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// The shortest text that reads back as the same float, always with ".". Only
// finite numbers are written: a total that is not one (it cannot come from a
// priced cart) is written as 0, which the resume question shows.
std::string FloatText(float value) {
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    // to_chars ignores the locale and writes no terminating zero, so the string is built from the
    // end pointer it returns. 12.9f becomes "12.9", not the longer digits of its double value.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Reads a float written with "." or ","; a number past the range of a float fails
// like any other unreadable value.
float TextFloat(std::string text) {
    for (auto& c : text)
        if (c == ',')
            c = '.';
    // Captures `text` by reference, so the message shows the value after the commas were replaced:
    // "12,9x" is reported as "12.9x".
    const auto unreadable = [&] { return EConvertError("'" + text + "' ist kein gültiger Gleitkommawert"); };
    double checked = 0;
    // The double is a first check and later tells a too small number from a too large one. The
    // result itself is parsed directly as a float, which avoids rounding twice.
    if (!TryStrToFloat(text, checked))
        throw unreadable();
    const std::string trimmed = Trim(text);
    std::string_view digits = trimmed;
    // from_chars accepts a leading "-" but not a leading "+".
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    float value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars reports the same error for both ends of the range. With `checked` at 1e-50 the
    // result becomes 0, while 1e50 goes on to the throw below.
    if (result.ec == std::errc::result_out_of_range && std::fabs(checked) < 1)
        return static_cast<float>(checked);  // below the normal floats: rounds to a tiny one or 0
    // The pointer test rejects trailing characters, as in "1.234,50", which has become "1.234.50"
    // by now. The finite test is needed because from_chars also reads "inf" and "nan".
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() || !std::isfinite(value))
        throw unreadable();
    return value;
}

// The shortest text that reads back as the same double.
std::string DoubleText(double value) {
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Day 0 of the time stamps. DayOfDateText and OrderDateText both count from it, so they undo each
// other: 16.12.2026 is day 46372.
const QDate StampOrigin(1899, 12, 30);

// The day of a date text as this program writes it ("16.12.2026") or as the
// platform's short format wrote it in the C locale ("16 Dec 2026"); 0 when neither.
double DayOfDateText(const std::string& text) {
    const QString value = QString::fromStdString(text).trimmed();
    // The first format that gives a valid date wins. The C locale keeps the month names English
    // whatever the user's system language is.
    for (const QString& format : {QStringLiteral("dd.MM.yyyy"), QStringLiteral("d.M.yyyy"), QStringLiteral("d MMM yyyy"),
                                  QStringLiteral("dd MMM yyyy"), QStringLiteral("M/d/yy"), QStringLiteral("yyyy-MM-dd")}) {
        QDate date = QLocale::c().toDate(value, format);
        // Qt puts two-digit years into the 1900s: "12/16/26" is read as 1926 and moved to 2026,
        // while "12/16/99" stays in 1999.
        if (date.isValid() && format == QStringLiteral("M/d/yy") && date.year() < 1970)
            date = date.addYears(100);
        if (date.isValid())
            return static_cast<double>(StampOrigin.daysTo(date));
    }
    return 0;
}

// The error place names CreateFromFolder, so another caller would be reported under the wrong
// method.
platform::xml::Node RequiredChild(const platform::xml::Node& parent, const char* name) {
    auto child = parent.ChildElement(name);
    if (!child)
        throw EUVOException(208, std::string(ResumePlace) + ".CreateFromFolder", std::string("element \"") + name + "\" missing");
    return child;
}

// Tests for presence, not content. Save writes some attributes with an empty text, "last_name"
// among them.
std::string RequiredAttribute(const platform::xml::Node& node, const char* name) {
    auto value = node.Attribute(name);
    if (!value)
        throw EUVOException(208, std::string(ResumePlace) + ".CreateFromFolder",
                            "attribute \"" + std::string(name) + "\" of \"" + node.Name() + "\" missing");
    return *value;
}

}  // namespace

// Checks the version before reading any value. The older values are required and throw when
// missing; those added later fall back to a default, so files of earlier runs still load. On an
// exception the partly filled record is released by its unique_ptr.
std::unique_ptr<TUVOOrderResume> TUVOOrderResume::CreateFromFolder(const std::string& folder) {
    auto resume = std::make_unique<TUVOOrderResume>();
    resume->OrderFolder = WithSlash(folder);
    const auto doc = ReadXMLDocument(resume->OrderFolder + ResumeFileName);

    bool compatible = false;
    try {
        const auto last = doc.Root().LastChild();
        // A missing version reads as "" and so counts as incompatible.
        compatible = last && SameText(last.Attribute("version").value_or(""), "1.0");
    } catch (...) {
    }
    // An exception during the version check ends here too, so the caller sees one error type for
    // it. Errors of ReadXMLDocument come earlier and pass through unchanged.
    if (!compatible)
        throw EIncompatibleResumeFile("order resume file not compatible.");

    const auto root = doc.DocumentElement();
    resume->SessionId = RequiredAttribute(RequiredChild(root, "session"), "id");
    const auto files = RequiredChild(root, "files");
    resume->NumberOfFiles = StrToInt(RequiredAttribute(files, "total_qnty"));
    resume->FilesDone = StrToInt(RequiredAttribute(files, "done_qnty"));
    resume->LastFileName = RequiredAttribute(files, "last_name");
    const auto order = RequiredChild(root, "order");
    resume->OrderDate = RequiredAttribute(order, "date");
    resume->OrderTotal = TextFloat(RequiredAttribute(order, "total_price"));
    resume->ItemQuantity = StrToInt(RequiredAttribute(order, "item_qnty"));
    resume->PaymentType = TextToPaymentType(RequiredAttribute(order, "payment_type"));
    // Written beside the values above, and missing in files of earlier runs.
    resume->OrderNumber = order.Attribute("ord_id").value_or("");
    resume->FinishSent = order.Attribute("finish_sent").value_or("") == "1";
    // A stamp that is unreadable, not finite or not above 0 is treated like a missing one, leaving
    // the field at 0 for the fallback below.
    if (const auto stamp = order.Attribute("time_stamp")) {
        double value = 0;
        const auto result = std::from_chars(stamp->data(), stamp->data() + stamp->size(), value);
        if (result.ec == std::errc() && std::isfinite(value) && value > 0)
            resume->OrderTimeStamp = value;
    }
    // The fallback gives a whole day without a time of day. It stays 0 when the date text fits
    // none of the formats, and ResumeOrderDateText then shows that text as it stands.
    if (resume->OrderTimeStamp == 0)
        resume->OrderTimeStamp = DayOfDateText(resume->OrderDate);
    const std::string delivery = order.Attribute("delivery_type").value_or("");
    // A missing or unknown text becomes dtUndefined, which later makes GiveConfirmationData leave
    // the order's delivery and customer alone.
    resume->DeliveryType = delivery == "1"   ? TDeliveryType::dtPostalDelivery
                           : delivery == "0" ? TDeliveryType::dtPickupAtStore
                                             : TDeliveryType::dtUndefined;
    if (const auto customer = root.ChildElement("customer")) {
        auto text = [&](const char* name) { return customer.Attribute(name).value_or(""); };
        resume->Email = text("email");
        TUVOUserAddress& address = resume->Address;
        address.Salutation = text("salutation");
        address.Firstname = text("firstname");
        address.Lastname = text("lastname");
        address.CompanyName = text("company_name");
        address.Street = text("street");
        address.Zip = text("zip");
        address.City = text("city");
        address.Country = text("country");
    }
    // Save writes this element just for a pickup; for other orders the store stays empty.
    if (const auto store = root.ChildElement("store")) {
        auto text = [&](const char* name) { return store.Attribute(name).value_or(""); };
        resume->Store.Id = text("loc_id");
        resume->Store.Name = text("name");
        resume->Store.Street = text("street");
        resume->Store.Zip = text("zip");
        resume->Store.City = text("city");
    }
    return resume;
}

// Replaces delivery, email, address and store as a whole, so nothing of an earlier order remains.
// Total, quantity, payment type and time stamp are not taken here, although GiveConfirmationData
// hands them back.
void TUVOOrderResume::TakeConfirmationData(const TUVOOrder& order) {
    DeliveryType = order.DeliveryType;
    Email = order.Customer.Email;
    Address = order.Customer.Addresses.empty() ? TUVOUserAddress() : order.Customer.Addresses.front();
    // Any delivery other than a pickup clears the store, even if the order still holds one chosen
    // before.
    Store = order.DeliveryType == TDeliveryType::dtPickupAtStore ? order.PickupStore : TUVOPickupStore();
}

void TUVOOrderResume::GiveConfirmationData(TUVOOrder& order) const {
    order.OrderTotal = OrderTotal;
    order.ItemQuantity = ItemQuantity;
    order.OrderTimeStamp = OrderTimeStamp;
    order.Payment.PaymentType = PaymentType;
    // A file of an earlier run carries no delivery: the order keeps what it has.
    if (DeliveryType == TDeliveryType::dtUndefined)
        return;
    order.DeliveryType = DeliveryType;
    order.PickupStore = Store;
    // An empty recorded email does not erase the order's own, whereas the address fields below are
    // overwritten even with empty texts.
    if (!Email.empty())
        order.Customer.Email = Email;
    // front() needs at least one element. An existing first address is changed field by field, and
    // further addresses stay untouched.
    if (order.Customer.Addresses.empty())
        order.Customer.Addresses.resize(1);
    TUVOUserAddress& address = order.Customer.Addresses.front();
    address.Salutation = Address.Salutation;
    address.Firstname = Address.Firstname;
    address.Lastname = Address.Lastname;
    address.CompanyName = Address.CompanyName;
    address.Street = Address.Street;
    address.Zip = Address.Zip;
    address.City = Address.City;
    address.Country = Address.Country;
}

// Builds the whole document in memory before writing, so an exception on the way, such as
// PaymentTypeToText's for a type above 3, leaves the previous file as it was.
void TUVOOrderResume::Save(bool toDisk) const {
    // Only these values are written: no card or debit data ever reaches the file.
    platform::xml::Document doc;
    auto root = doc.CreateDocumentElement("order_resume");
    // CreateFromFolder refuses any other version text; changing it makes existing files
    // unreadable.
    root.SetAttribute("version", "1.0");
    root.AppendElement("session").SetAttribute("id", SessionId);
    auto files = root.AppendElement("files");
    files.SetAttribute("total_qnty", std::to_string(NumberOfFiles));
    files.SetAttribute("done_qnty", std::to_string(FilesDone));
    // LastFileName is not stored, but the attribute has to exist because CreateFromFolder requires
    // it.
    files.SetAttribute("last_name", "");
    auto order = root.AppendElement("order");
    order.SetAttribute("date", OrderDate);
    order.SetAttribute("total_price", FloatText(OrderTotal));
    order.SetAttribute("item_qnty", std::to_string(ItemQuantity));
    order.SetAttribute("payment_type", PaymentTypeToText(PaymentType));
    // dtUnknown and dtUndefined write no attribute, so both come back as dtUndefined.
    if (DeliveryType == TDeliveryType::dtPostalDelivery || DeliveryType == TDeliveryType::dtPickupAtStore)
        order.SetAttribute("delivery_type", DeliveryType == TDeliveryType::dtPostalDelivery ? "1" : "0");
    // This and the next two attributes are left out at their default value, which is also what the
    // reader assumes when they are missing.
    if (!OrderNumber.empty())
        order.SetAttribute("ord_id", OrderNumber);
    if (FinishSent)
        order.SetAttribute("finish_sent", "1");
    if (OrderTimeStamp > 0)
        order.SetAttribute("time_stamp", DoubleText(OrderTimeStamp));
    // After the three elements every reader of the file expects.
    auto customer = root.AppendElement("customer");
    customer.SetAttribute("email", Email);
    customer.SetAttribute("salutation", Address.Salutation);
    customer.SetAttribute("firstname", Address.Firstname);
    customer.SetAttribute("lastname", Address.Lastname);
    customer.SetAttribute("company_name", Address.CompanyName);
    customer.SetAttribute("street", Address.Street);
    customer.SetAttribute("zip", Address.Zip);
    customer.SetAttribute("city", Address.City);
    customer.SetAttribute("country", Address.Country);
    if (DeliveryType == TDeliveryType::dtPickupAtStore) {
        auto store = root.AppendElement("store");
        store.SetAttribute("loc_id", Store.Id);
        store.SetAttribute("name", Store.Name);
        store.SetAttribute("street", Store.Street);
        store.SetAttribute("zip", Store.Zip);
        store.SetAttribute("city", Store.City);
    }
    // Through the atomic replacement: an interrupted write leaves the previous file whole.
    SaveXMLDocument(doc, WithSlash(OrderFolder) + ResumeFileName, !IsEncryptingDisabled(), true, 0, toDisk);
}

// The fraction of the stamp is the time of day and is dropped: 46372.75 gives "16.12.2026".
std::string OrderDateText(double timeStamp) {
    return StampOrigin.addDays(static_cast<qint64>(std::floor(timeStamp))).toString("dd.MM.yyyy").toStdString();
}

// The stamp goes first because it always prints in one format, while OrderDate may hold the format
// of an earlier run.
std::string ResumeOrderDateText(const TUVOOrderResume& resume) {
    if (resume.OrderTimeStamp > 0)
        return OrderDateText(resume.OrderTimeStamp);
    return resume.OrderDate;
}

namespace {
// clear() alone only resets the length and leaves the characters in the buffer, so they are
// overwritten first.
void Wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}
}  // namespace

// Covers every text of TUVOCreditCardData and TUVODebitData; a field added to either must be added
// to this list as well. The chosen payment type in order.Payment is kept.
void WipePaymentData(TUVOOrder& order) {
    for (std::string* text : {&order.CardData.Brand, &order.CardData.Holder, &order.CardData.Number,
                              &order.CardData.ValidMonth, &order.CardData.ValidYear, &order.CardData.ValidationCode,
                              &order.DebitData.Holder, &order.DebitData.BankName, &order.DebitData.BankCode,
                              &order.DebitData.AccountNumber})
        Wipe(*text);
}
