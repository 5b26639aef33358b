#include "ordering/OrderRecords.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "core/DataFiles.h"
#include "platform/files/Files.h"

#include <charconv>
#include <cstdio>
#include <system_error>

std::string PaymentTypeToText(TPaymentType type) {
    static const char* const texts[] = {"1", "2", "3", "0"};
    if (type > 3)
        throw Exception("unknown PaymentType");
    return texts[type];
}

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

std::string OrderFolderFor(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // The order folder holds the server session id: it lives in the private temporary root.
    return GetTempFolder() + "tmp_order_" + stamp + "/";
}

std::string CreateOrderFolder(std::time_t when) {
    const std::string folder = OrderFolderFor(when);
    platform::files::MakeFolderNoFollow(std::filesystem::path(folder).parent_path());
    return folder;
}

namespace {

constexpr const char* ResumePlace = "UVO_OI_Base.TUVOOrderResume";

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// The shortest text that reads back as the same float, always with ".".
std::string FloatText(float value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Reads a float written with "." or ",".
float TextFloat(std::string text) {
    for (auto& c : text)
        if (c == ',')
            c = '.';
    return static_cast<float>(StrToFloat(text));
}

platform::xml::Node RequiredChild(const platform::xml::Node& parent, const char* name) {
    auto child = parent.ChildElement(name);
    if (!child)
        throw EUVOException(208, std::string(ResumePlace) + ".CreateFromFolder", std::string("element \"") + name + "\" missing");
    return child;
}

std::string RequiredAttribute(const platform::xml::Node& node, const char* name) {
    auto value = node.Attribute(name);
    if (!value)
        throw EUVOException(208, std::string(ResumePlace) + ".CreateFromFolder",
                            "attribute \"" + std::string(name) + "\" of \"" + node.Name() + "\" missing");
    return *value;
}

}  // namespace

std::unique_ptr<TUVOOrderResume> TUVOOrderResume::CreateFromFolder(const std::string& folder) {
    auto resume = std::make_unique<TUVOOrderResume>();
    resume->OrderFolder = WithSlash(folder);
    const auto doc = ReadXMLDocument(resume->OrderFolder + ResumeFileName);

    bool compatible = false;
    try {
        const auto last = doc.Root().LastChild();
        compatible = last && SameText(last.Attribute("version").value_or(""), "1.0");
    } catch (...) {
    }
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
    return resume;
}

void TUVOOrderResume::Save() const {
    // Only these values are written: no card or debit data ever reaches the file.
    platform::xml::Document doc;
    auto root = doc.CreateDocumentElement("order_resume");
    root.SetAttribute("version", "1.0");
    root.AppendElement("session").SetAttribute("id", SessionId);
    auto files = root.AppendElement("files");
    files.SetAttribute("total_qnty", std::to_string(NumberOfFiles));
    files.SetAttribute("done_qnty", std::to_string(FilesDone));
    files.SetAttribute("last_name", "");
    auto order = root.AppendElement("order");
    order.SetAttribute("date", OrderDate);
    order.SetAttribute("total_price", FloatText(OrderTotal));
    order.SetAttribute("item_qnty", std::to_string(ItemQuantity));
    order.SetAttribute("payment_type", PaymentTypeToText(PaymentType));
    // Through the atomic replacement: an interrupted write leaves the previous file whole.
    SaveXMLDocument(doc, WithSlash(OrderFolder) + ResumeFileName, !IsEncryptingDisabled(), true);
}
