// The online order of the XTCI protocol: the declaration, the upload of the
// order's pictures under the server's control with "resume.dat" after every
// file, the finish that gives the order number, and the resume of an upload
// that was interrupted.
#include "ordering/xtci/XTCI.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "ordering/AppHooks.h"
#include "ordering/HttpClient.h"
#include "ordering/cart/Cart.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr const char* UploadPlace = "XTCI.TXTCI.Upload";
// The key account under which a resumed upload keeps the old session.
constexpr const char* ResumeKeyAccount = "DummyForResume";
// Rounds of the upload loop beyond the number of files before it gives up.
constexpr int ExtraRounds = 3;
// How often the server may name a file that was sent already.
constexpr int MaxNamings = 2;
constexpr int32_t CancelledCode = 112;

std::string WithSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + "/";
}

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// Regular files directly in the folder whose names end with the extension (any
// case, as the file system's mask matches); with an empty extension every
// "File_" file.
int32_t CountOrderFiles(const std::string& folder, const std::string& extension) {
    int32_t count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsRegularFile(it->path()))
            continue;
        const std::string name = it->path().filename().string();
        if (extension.empty() ? StartsText("File_", name)
                              : name.size() >= extension.size() &&
                                    SameText(name.substr(name.size() - extension.size()), extension))
            ++count;
    }
    return count;
}

// "File_<n>.jpg" or "File_<n>.jp2" with n a positive decimal: the only names an
// order folder's pictures have.
bool IsOrderPictureName(const std::string& name) {
    if (name.size() < 10 || name.compare(0, 5, "File_") != 0)
        return false;
    const std::string extension = name.substr(name.size() - 4);
    if (extension != ".jpg" && extension != ".jp2")
        return false;
    const std::string number = name.substr(5, name.size() - 9);
    if (number.empty() || number[0] == '0')
        return false;
    return std::all_of(number.begin(), number.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::shared_ptr<TUVOOrderResume> TXTCI::UploadState() {
    std::lock_guard lock(resumeLock_);
    return resume_;
}

void TXTCI::SetUploadState(std::shared_ptr<TUVOOrderResume> state) {
    std::lock_guard lock(resumeLock_);
    resume_ = std::move(state);
}

std::shared_ptr<TUVOOrderResume> TXTCI::PendingUpload() { return UploadState(); }

namespace {

// A lab that refuses the declaration for one of the order's files (too large, say) names
// it by the order's name for it ("File_1.jpg"): the customer hears of their own picture,
// and that sending the same picture again cannot help.
void RefusedPicture(const TUVOError& error, const std::map<std::string, std::string>& pictures) {
    if (error.Extra.empty() || error.Code == 0)
        return;
    std::string reason = error.Extra;
    std::string named;
    for (const auto& [file, picture] : pictures) {
        for (size_t at = reason.find(file); at != std::string::npos; at = reason.find(file, at)) {
            // "File_1.jpg" is not the end of "File_11.jpg".
            if (at > 0 && std::isalnum(static_cast<unsigned char>(reason[at - 1]))) {
                at += file.size();
                continue;
            }
            const std::string quoted = "\"" + picture + "\"";
            reason.replace(at, file.size(), quoted);
            at += quoted.size();
            if (named.empty())
                named = picture;
        }
    }
    if (!named.empty())
        throw EUVOException(403, "XTCI.TXTCI.CreateOnlineOrder.OrderDeclaration", named, reason);
}

}  // namespace

void TXTCI::CreateOnlineOrder(TUVOOrder& order) {
    // 1. Its failure is raised as it comes.
    CalculateCart(order);
    try {
        // 2.
        std::error_code ec;
        if (order.OrderFolder.empty() ||
            (!fs::is_directory(order.OrderFolder, ec) && !fs::create_directories(order.OrderFolder, ec)))
            throw EUVOException(1, "XTCI.TXTCI.CreateOnlineOrder", "Can't create Dir");
        // A new order starts a new upload; an old one left behind is the application's to resume.
        SetUploadState(nullptr);
        // 3. The declaration renders the pictures into the order folder.
        if (GetSession().empty())
            CreateSession();
        const bool withShippingAddress = HasShippingAddress(order);
        std::map<std::string, std::string> pictures;
        try {
            Request<TXTCIOrderdeclarationRequest>(
                "CreateOnlineOrder.OrderDeclaration",
                [&](TXTCIOrderdeclarationRequest& request) {
                    request.SetOrderData(order, true, withShippingAddress);
                    pictures = request.PictureNames();
                },
                [](const TXTCIResponse&) {});
        } catch (const EUVOException& e) {
            RefusedPicture(e.Error, pictures);
            throw;
        }
        // 4. The upload state stays until the finish has answered: it records the order number.
        Upload(order);
        // 6.
        if (IsDebugMode())
            order.OrderNumber = "Debug mode is on!";
        else
            OrderFinish(order);
        // 5.
        SetUploadState(nullptr);
        // 7.
        order.Coupon = TUVOCoupon{};
        // 8.
        CloseSession(true);
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "XTCI.TXTCI.CreateOnlineOrder");
    }
}

void TXTCI::Upload(TUVOOrder& order) {
    try {
        // 1.
        std::shared_ptr<TUVOOrderResume> resume = UploadState();
        if (!resume || !resume->Resuming) {
            resume = std::make_shared<TUVOOrderResume>();
            resume->OrderFolder = WithSlash(order.OrderFolder);
            resume->NumberOfFiles = CountOrderFiles(resume->OrderFolder, order.JPEG2000 ? ".jp2" : ".jpg");
            resume->FilesDone = 0;
            resume->SessionId = GetSession();
            // As the customer reads it in the question at the next start.
            resume->OrderDate = OrderDateText(order.OrderTimeStamp);
            resume->OrderTimeStamp = order.OrderTimeStamp;
            resume->OrderTotal = order.OrderTotal;
            resume->ItemQuantity = order.Cart ? order.Cart->GetTotalQuantity() : order.ItemQuantity;
            resume->PaymentType = order.Payment.PaymentType;
            resume->TakeConfirmationData(order);
            resume->Save();
            SetUploadState(resume);
        }
        const std::string folder = resume->OrderFolder;
        // 2. and 3.
        OrderNotifyApp(OrderNotify::Done, {}, 0);
        TUploadStatus shown;
        shown.FileCount = static_cast<uint32_t>(std::max(resume->NumberOfFiles, 0));
        shown.FileIndex = static_cast<uint32_t>(std::max(resume->FilesDone, 0));
        OrderPostAppStatus(2, shown, CancelQueryMethod);

        // The server decides which file comes and when the loop ends; a server that
        // never ends it, or names one file again and again, ends the upload.
        const int rounds = std::max(resume->NumberOfFiles, CountOrderFiles(folder, {})) + ExtraRounds;
        const std::string currentHost = XtciServerHost(CurrentServer().Url);
        const bool useSSL = UseSSL();
        std::map<std::string, int> sent;
        TINA& ina = HTTPClient ? *HTTPClient : GetINA();
        // A cancel disconnects the running request; one that comes between two requests
        // is seen here. The flag stays set after a cancel, so only a change counts.
        const bool cancelledBefore = Cancelled;
        for (int round = 0;; ++round) {
            if (Cancelled && !cancelledBefore)
                throw EUVOException(CancelledCode, UploadPlace, "the upload was cancelled");
            if (round >= rounds)
                throw EUVOException(2, UploadPlace, "the order server did not end the upload",
                                    "rounds: " + std::to_string(rounds));
            // 4.1
            TXTCIUploadctrlResponseInfo info;
            bool done = false;
            Request<TXTCIUploadctrlRequest>(
                "Upload", [](TXTCIUploadctrlRequest& request) { request.SetAction("start"); },
                [&](const TXTCIResponse& response) {
                    const TUVOError error = response.GetError();
                    if (error.Code == 102) {
                        done = true;
                        return;
                    }
                    if (error.Code != 0)
                        throw EUVOException::CreateFromError(error);
                    info = response.GetUploadctrlInfo();
                },
                TXTCIFrame{false, false});
            // A file whose answer was lost but which the lab no longer asks for is at the lab:
            // the count the upload screen shows follows what the lab has.
            if (!resume->FailedFile.empty() && (done || info.FileName != resume->FailedFile)) {
                resume->FailedFile.clear();
                ++resume->FilesDone;
                resume->Save(false);
            }
            if (done)
                break;

            // What the answer names is checked before anything is sent.
            if (!IsOrderPictureName(info.FileName) || !IsRegularFile(folder + info.FileName))
                throw EUVOException(2, UploadPlace, "the order server named a file that is not one of the order's",
                                    info.FileName);
            const std::string lowerUrl = Lower(info.UplUrl);
            const bool https = lowerUrl.rfind("https://", 0) == 0;
            const bool http = lowerUrl.rfind("http://", 0) == 0;
            const std::string host = XtciServerHost(info.UplUrl.substr(info.UplUrl.find("://") + 3));
            if ((useSSL ? !https : !(https || http)) || host.empty() || host != currentHost)
                throw EUVOException(2, UploadPlace, "the order server named an upload address that is not its own",
                                    info.UplUrl);
            if (++sent[info.FileName] > MaxNamings)
                throw EUVOException(2, UploadPlace, "the order server named a file sent already once too often",
                                    info.FileName);
            if (info.SubmittedBytes < 0 || info.TotalBytes < 0)
                throw EUVOException(2, UploadPlace, "the order server gave negative byte counts");

            // 4.2 The answer of the upload itself is not read; a failure raises.
            TUVOUploadInfo upload;
            upload.URL = info.UplUrl;
            upload.FileName = folder + info.FileName;
            upload.ContentType = "image/jpeg";
            upload.TotalBytes = static_cast<uint64_t>(info.TotalBytes);
            upload.BytesDoneBefore = static_cast<uint64_t>(info.SubmittedBytes);
            upload.Params = {{"uplid", info.UplId}};
            upload.FileCount = static_cast<uint32_t>(std::max(resume->NumberOfFiles, 0));
            upload.FileNumber = static_cast<uint32_t>(std::max(resume->FilesDone, 0)) + 1;
            // A cancel between the two requests finds no transfer to break: the upload asks.
            upload.Cancelled = [this, cancelledBefore] { return Cancelled && !cancelledBefore; };
            if (Cancelled && !cancelledBefore)
                throw EUVOException(CancelledCode, UploadPlace, "the upload was cancelled");
            resume->FailedFile = info.FileName;
            ina.UploadFile(upload);
            resume->FailedFile.clear();

            // 4.3 The expo copy never stops the upload.
            const std::string expo = GetExpoModeFolder();
            if (!expo.empty()) {
                try {
                    const std::string extension = fs::path(info.FileName).extension().string();
                    const std::string target =
                        (fs::path(expo) / ReplaceMaskWithGUID("*" + extension)).string();
                    CopyFileVerified(upload.FileName, target);
                } catch (const std::exception& e) {
                    TUVOError error;
                    ExceptionToError(e, "XTCI.TXTCI.Updoad", error);
                }
            }

            // 4.4 Only a file that went through counts.
            ++resume->FilesDone;
            // A program killed at any moment leaves a whole resume.dat (this one or
            // the one before). Only the first (the declared order) is flushed to the
            // disk: after a power cut an older count of files done is still sound,
            // since the server names the files that are missing. A failure to write
            // it ends the upload.
            resume->Save(false);
        }
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, UploadPlace);
    }
}

void TXTCI::OrderFinish(TUVOOrder& order) {
    // 1.
    if (!GetExpoModeFolder().empty()) {
        order.OrderNumber = "ExpoMode";
        return;
    }
    // Once the finish goes out the lab may place the order before its answer gets
    // here: the record says so first, so that a start after a kill asks the lab
    // before it calls the order aborted. Without that record the finish is not sent.
    const std::shared_ptr<TUVOOrderResume> pending = UploadState();
    if (pending && !pending->FinishSent) {
        pending->FinishSent = true;
        try {
            pending->Save();
        } catch (const std::exception& e) {
            pending->FinishSent = false;
            throw EUVOException::CreateFromException(e, "XTCI.TXTCI.OrderFinish");
        }
    }
    // 2. and 3.
    std::string number;
    Request<TXTCIOrderfinishRequest>(
        "OrderFinish", [](TXTCIOrderfinishRequest& request) { request.SetMode("normal"); },
        [&](const TXTCIResponse& response) { number = response.GetOrderId(); });
    if (number.empty())
        throw EUVOException(118, "XTCI.TXTCI.OrderFinish", {}, "the order server gave no order number");
    order.OrderNumber = number;
    // Between the lab's answer and the record of it.
    PauseAtTestPoint("OrderFinished");
    // The lab has placed the order: from now on a start after a kill must show it, never
    // upload or finish it again. Written before anything else happens.
    if (const std::shared_ptr<TUVOOrderResume> resume = UploadState()) {
        resume->OrderNumber = number;
        try {
            resume->Save();
        } catch (const std::exception& e) {
            // The order stands; only a kill before the folder goes would offer it again.
            TUVOError error;
            ExceptionToError(e, "XTCI.TXTCI.OrderFinish", error);
        }
    }
}

TXTCI::TResumeSession TXTCI::EnterResumeSession(const std::string& sessionId) {
    std::lock_guard lock(sessionLock_);
    TResumeSession left{config_->CurrentKeyAccount, sessions_};
    TXTCIKeyAccount account;
    account.Id = ResumeKeyAccount;
    config_->CurrentKeyAccount = account;
    sessions_ = {{sessionId, ResumeKeyAccount}};
    return left;
}

void TXTCI::LeaveResumeSession(const TResumeSession& left) {
    std::lock_guard lock(sessionLock_);
    // The order road goes on in the key account it left (the first one when it had
    // none): a login in the stand-in's name would be refused by the lab.
    TXTCIKeyAccount account = left.KeyAccount;
    if ((account.Id.empty() || account.Id == ResumeKeyAccount) && !config_->KeyAccounts.empty())
        account = config_->KeyAccounts.front();
    config_->CurrentKeyAccount = account;
    sessions_ = left.Sessions;
    std::erase_if(sessions_, [](const TXTCISession& entry) { return entry.KeyAccountId == ResumeKeyAccount; });
}

void TXTCI::ResumeOnlineOrderCreation(TUVOOrder& order, const std::shared_ptr<TUVOOrderResume>& resume) {
    std::optional<TResumeSession> left;
    struct Leave {
        TXTCI& Protocol;
        std::optional<TResumeSession>& Left;
        ~Leave() {
            if (Left)
                Protocol.LeaveResumeSession(*Left);
        }
    } leave{*this, left};
    try {
        if (!resume)
            throw EUVOException(2, "XTCI.TXTCI.ResumeOnlineOrderCreation", "no upload to resume");
        // An order the lab has finished already: its confirmation, and nothing is sent.
        if (!resume->OrderNumber.empty()) {
            order.OrderFolder = resume->OrderFolder;
            resume->GiveConfirmationData(order);
            order.OrderNumber = resume->OrderNumber;
            SetUploadState(nullptr);
            return;
        }
        // 1.
        InitXtciServers();
        // 2. Every following request of this order goes out in the old session.
        SetUploadState(resume);
        left = EnterResumeSession(resume->SessionId);
        // 3. With what the confirmation shows.
        order.OrderFolder = resume->OrderFolder;
        resume->GiveConfirmationData(order);
        // 4. and 5. (after the finish, which records the order number in it)
        Upload(order);
        // 6.
        if (IsDebugMode()) {
            order.OrderNumber = "Debug mode is on!";
            SetUploadState(nullptr);
        } else {
            OrderFinish(order);
            SetUploadState(nullptr);
            CloseSession(true);
        }
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "XTCI.TXTCI.ResumeOnlineOrderCreation");
    }
}

TLabOrderAnswer TXTCI::QueryOrderState(const TUVOOrderResume& resume) {
    TLabOrderAnswer answer;
    answer.OrderNumber = resume.OrderNumber;
    if (!answer.OrderNumber.empty()) {
        answer.State = TLabOrderState::Placed;
        return answer;
    }
    // Only a finish that went out can have placed the order.
    answer.State = TLabOrderState::NotPlaced;
    if (!resume.FinishSent)
        return answer;
    std::optional<TResumeSession> left;
    // A refusal in the head of an answer is the lab's word: asked again, it says the same.
    std::optional<TUVOError> refusal;
    auto refused = [&](const TUVOError& error) {
        refusal = error;
        throw EUVOException::CreateFromError(error);
    };
    try {
        InitXtciServers();
        left = EnterResumeSession(resume.SessionId);
        // A file the lab still waits for: the order cannot be placed.
        bool allFiles = false;
        Request<TXTCIUploadctrlRequest>(
            "QueryOrderState", [](TXTCIUploadctrlRequest& request) { request.SetAction("start"); },
            [&](const TXTCIResponse& response) {
                const TUVOError error = response.GetError();
                if (error.Code == 102) {
                    allFiles = true;
                    return;
                }
                if (error.Code != 0)
                    refused(error);
            },
            TXTCIFrame{true, false});
        if (allFiles) {
            // The finish the program sent, once more in the same session: the lab names
            // the order it placed then, or places it now as the customer asked.
            Request<TXTCIOrderfinishRequest>(
                "QueryOrderState", [](TXTCIOrderfinishRequest& request) { request.SetMode("normal"); },
                [&](const TXTCIResponse& response) {
                    const TUVOError error = response.GetError();
                    if (error.Code != 0)
                        refused(error);
                    answer.OrderNumber = response.GetOrderId();
                },
                TXTCIFrame{true, false});
            if (answer.OrderNumber.empty())
                throw EUVOException(118, "XTCI.TXTCI.QueryOrderState", {}, "the order server gave no order number");
            answer.State = TLabOrderState::Placed;
        }
        LeaveResumeSession(*left);
        WriteReport("QueryOrderState: the lab " +
                    (answer.State == TLabOrderState::Placed ? "placed the order " + answer.OrderNumber
                                                            : std::string("still waits for files of the order")));
        return answer;
    } catch (const std::exception& e) {
        if (left)
            LeaveResumeSession(*left);
        TUVOError error;
        ExceptionToError(e, "XTCI.TXTCI.QueryOrderState", error);
        answer = {};
        if (refusal) {
            answer.State = TLabOrderState::Refused;
            answer.LabCode = refusal->Detail;
            answer.LabText = refusal->Extra;
            WriteReport("QueryOrderState: the lab refused to tell of the order (code " + answer.LabCode + ": " +
                        answer.LabText + ")");
        }
        return answer;
    }
}
