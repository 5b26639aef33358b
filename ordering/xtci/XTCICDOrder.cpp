// CD orders: the order text from the lab's server or from the order text
// generator, the order's pictures rendered into the order folder, and the disc
// (or ISO image) written through the disc recorder.
#include "ordering/xtci/XTCI.h"

#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ordering/AppHooks.h"
#include "ordering/disc/DiscRecorder.h"
#include "ordering/xtci/OrderTXT.h"
#include "platform/crypto/Crypto.h"
#include "platform/files/Files.h"
#include "platform/messages/Messages.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr const char* kOnline = "XTCI.TXTCI.CreateCDOrderOnline";
constexpr const char* kOffline = "XTCI.TXTCI.CreateCDOrderOffline";
constexpr const char* kWrite = "XTCI.TXTCI.WriteOrderOnCD";

void EnsureOrderFolder(const TUVOOrder& order, const char* detail, const char* place) {
    std::error_code ec;
    // Existing folders are settled first because create_directories returns false when it had
    // nothing to create, which the test below would take for a failure.
    if (!order.OrderFolder.empty() && fs::is_directory(order.OrderFolder, ec))
        return;
    if (order.OrderFolder.empty() || !fs::create_directories(order.OrderFolder, ec) || ec)
        throw EUVOException(1, place, detail);
}

// The order text list goes in every case, as soon as its operation ends.
struct TOrderTextRelease {
    TUVOOrder& Order;
    // Runs when the operation throws as well. clear alone would keep the list's capacity, hence
    // the request to shrink.
    ~TOrderTextRelease() {
        Order.OrderText.clear();
        Order.OrderText.shrink_to_fit();
    }
};

// Works through the error code, so an unreadable entry counts as no picture instead of ending the
// listing. "A.JPG" passes, "a.jpeg" does not.
bool IsJpgFile(const fs::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_regular_file(ec))
        return false;
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".jpg";
}

}  // namespace

// Turns ids into one folder name: customer "12/3" and order "A 7" give "12_3_A_7". Leading dots
// are cut, so ".." and "5" give "_5", and the length ends at 64. When either id is missing the
// result is empty, which WriteOrderOnCD takes as the root of the disc.
std::string CDOrderFolderName(const std::string& customerId, const std::string& orderId) {
    if (customerId.empty() || orderId.empty())
        return {};
    std::string name;
    for (unsigned char c : customerId + "_" + orderId)
        name += (std::isalnum(c) || c == '-' || c == '_' || c == '.') ? static_cast<char>(c) : '_';
    const size_t first = name.find_first_not_of('.');
    name = first == std::string::npos ? std::string("_") : name.substr(first);
    if (name.size() > 64)
        name.resize(64);
    return name;
}

bool DecodeCDOrderText(const std::string& base64, std::vector<std::string>& lines) {
    lines.clear();
    // The size is checked before decoding, so an oversized answer costs no further memory.
    if (base64.empty() || base64.size() > kMaxCDOrderTextSize)
        return false;
    std::string bytes;
    if (!platform::crypto::Base64Decode(base64, bytes) || bytes.empty())
        return false;
    size_t start = 0;
    // Splits at line feeds and drops one carriage return before each: "A\r\n\r\nB\r\n" gives "A",
    // "" and "B". Blank lines are kept, but a final line break adds no extra line.
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

// The declaration supplies the order text and number, the second request the mail order customer
// id. WriteOrderOnCD needs all three, so it comes last.
void TXTCI::CreateCDOrderOnline(TUVOOrder& order) {
    TOrderTextRelease release{order};
    try {
        CalculateCart(order);
        EnsureOrderFolder(order, "Can't create Dir", kOnline);
        try {
            Request<TXTCICDOrderdeclarationRequest>(
                "CreateCDOrderOnline.CDOrderDeclaration",
                [&](TXTCICDOrderdeclarationRequest& request) {
                    request.SetOrdertxt(true);
                    request.SetOrderData(order, true, HasShippingAddress(order));
                },
                [&](const TXTCIResponse& response) {
                    // Decoded into a local list, so the order's text is replaced only when the
                    // whole answer could be read.
                    std::vector<std::string> lines;
                    if (!DecodeCDOrderText(response.GetOrderText(), lines))
                        throw EUVOException(49, kOnline, "no OrderTXT");
                    order.OrderText = std::move(lines);
                    order.PaymentNumber = response.GetPaymentNumber();
                    order.OrderNumber = response.GetOrderId();
                });
            Request<TXTCIMailorderlocationRequest>(
                "CreateCDOrderOnline.CDOrderDeclaration", [](TXTCIMailorderlocationRequest&) {},
                [&](const TXTCIResponse& response) {
                    TUVOPickupStore location;
                    response.GetMailOrderLocation(location);
                    order.MailOrderCustomerId = location.CustomerId;
                });
        } catch (const std::exception& e) {
            throw EUVOException::CreateFromException(e, std::string(kOnline) + ".CDOrderDeclaration");
        }
        // Reached only when both requests went through; after an earlier failure this reset is
        // skipped.
        order.Coupon = TUVOCoupon{};
        WriteOrderOnCD(order);
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, kOnline);
    }
}

void TXTCI::CreateCDOrderOffline(TUVOOrder& order) {
    TOrderTextRelease release{order};
    try {
        CalculateCart(order);
        EnsureOrderFolder(order, "Can't Create Dir", kOffline);
        TOrderTXTGenerator generator;
        // The first pass measures: it runs with a token total and adds up the effort in work. The
        // second pass gets that sum as its total, so a measured 240 becomes TotalWork 240. The
        // lower bound of 0.001 keeps the total above zero when nothing was counted.
        generator.TotalWork = 0.001f;
        double work = 0;
        generator.GenerateOrderTXT(order, work, 0.001f, false, true);
        const float total = std::max(static_cast<float>(work), 0.001f);
        generator.TotalWork = total;
        // Counts from zero again, since the second pass repeats the work measured by the first.
        double done = 0;
        generator.GenerateOrderTXT(order, done, total, true, true);
        order.Coupon = TUVOCoupon{};
        WriteOrderOnCD(order);
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, kOffline);
    }
}

void TXTCI::WriteOrderOnCD(TUVOOrder& order) {
    try {
        EnsureOrderFolder(order, "Can't create Dir", kWrite);
        const fs::path folder(order.OrderFolder);
        const fs::path orderText = folder / "order.txt";
        {
            // Every line, the last included, ends in CR LF. The enclosing block ends the life of
            // the AtomicFile before the folder is listed and the recorder is given the path.
            std::string bytes;
            for (const std::string& line : order.OrderText)
                bytes += line + "\r\n";
            platform::files::AtomicFile file(orderText);
            file.Write(bytes);
            file.Commit();
        }
        // The text is on the disk now, and the recorder below takes it from the file by path.
        order.OrderText.clear();

        // The files of the disc, in name order, collected here; the layout and the
        // write belong to the recorder on the main thread.
        std::vector<fs::path> pictures;
        // Subfolders are not entered. A folder that cannot be listed throws here and is reported
        // by the catch at the end.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            if (IsJpgFile(entry))
                pictures.push_back(entry.path());
        // The listing order of a directory is unspecified. The sort compares text, not numbers, so
        // "File_10.jpg" comes before "File_2.jpg".
        std::sort(pictures.begin(), pictures.end());
        const std::string name = CDOrderFolderName(order.MailOrderCustomerId, order.OrderNumber);
        // Customer "12" and order "77" give "/12_77/"; without a usable name the files go to the
        // root "/".
        const std::string discFolder = name.empty() ? std::string("/") : "/" + name + "/";
        const bool copyOrderText = StrToBoolDef(OrderSetting("velmo_copy_ordertxt"), false);

        // The lambda uses this method's local variables by reference, so it depends on
        // RunOnMainThread not returning before it has run.
        platform::messages::RunOnMainThread([&] {
            if (!DiscRecorderExists())
                throw EUVOException(1, kWrite, "No CD Writer");
            TDiscRecorder* recorder = GetDiscRecorder();
            // The recorder is not created here and may still list the files of an earlier order,
            // so the list is emptied before anything is added.
            recorder->ClearFiles();
            recorder->ImportLastSession();
            recorder->AddFile(orderText.string(), discFolder + "order.txt");
            // The same source file goes on the disc a second time under another name; no second
            // copy is made in the order folder.
            if (copyOrderText)
                recorder->AddFile(orderText.string(), discFolder + "00000000.txt");
            for (const fs::path& picture : pictures)
                recorder->AddFile(picture.string(), discFolder + picture.filename().string());
            recorder->WriteDisc(recorder->MultisessionMode == 2, true, ResString(510640, "Photo Order"));
        });
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, kWrite);
    }
}
