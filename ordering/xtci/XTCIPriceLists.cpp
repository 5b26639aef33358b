// The price lists of the key accounts, the price models built from them, the
// product update and the expo folder.
#include "ordering/xtci/XTCI.h"

#include "core/DataFiles.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "ordering/xtci/XTCIArticle.h"

#include <sys/stat.h>

#include <cctype>
#include <chrono>

namespace {

constexpr const char* DownloadPlace = "XTCI.TXTCI.DownloadKeyAccPriceLists";
constexpr const char* ModelsPlace = "XTCI.TXTCI.LoadPriceModels";
constexpr const char* UpdatePlace = "XTCI.TXTCI.UpdateProducts";
constexpr int32_t OutdatedPricesCode = 214;

// A key account id goes into two file names: one plain part, nothing a path could take apart.
bool IsPlainFileNamePart(const std::string& id) {
    // Refusing a leading dot also rules out "." and "..", which the character test below would let
    // through.
    if (id.empty() || id.size() > 64 || id.front() == '.')
        return false;
    // The characters are taken as unsigned because std::isalnum is undefined for negative values,
    // which a plain char can have for non-ASCII bytes.
    for (unsigned char c : id)
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '.')
            return false;
    return true;
}

// A result of 0 means that there is no regular file to date; the callers skip it instead of
// treating it as very old.
std::time_t ModificationTime(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return info.st_mtime;
}

// Puts the current key account back when it goes out of scope.
class TKeyAccountRestorer {
public:
    // Keeps a copy of the id, since the current key account is replaced while this object lives.
    explicit TKeyAccountRestorer(TXTCIProtocolConfig& config) : config_(config), id_(config.CurrentKeyAccount.Id) {}
    ~TKeyAccountRestorer() { config_.SetCurrentKeyAccount(id_); }

private:
    TXTCIProtocolConfig& config_;
    std::string id_;
};

// The key accounts name top-level groups; a cart item may carry the full id of its
// print product ("prints.10x15.glossy"), whose group is the part before the first ".".
std::string TopLevelGroupId(const std::string& id) { return id.substr(0, id.find('.')); }

}  // namespace

// Kind "al" with the id "shop1" gives "{Data}/alshop1.dat" before the placeholder is expanded. An
// id that is not a plain name part throws, so no path is ever built from it.
std::string PriceListFileName(const char* kind, const std::string& keyAccountId) {
    if (!IsPlainFileNamePart(keyAccountId))
        throw EUVOException(2, "XTCI.PriceListFileName", "the key account id \"" + keyAccountId +
                                                             "\" cannot name a price-list file");
    return ExpandPathPlaceholder(std::string("{Data}/") + kind + keyAccountId + ".dat");
}

// Returns a copy made under the lock, so callers can loop over the accounts without holding it.
TXTCIKeyAccountList TXTCI::KeyAccounts() {
    std::lock_guard lock(sessionLock_);
    return config_->KeyAccounts;
}

std::string TXTCI::KeyAccountIdForGroup(const std::string& productGroupId) {
    std::lock_guard lock(sessionLock_);
    return config_->KeyAccountIdForGroup(TopLevelGroupId(productGroupId));
}

// Takes no lock itself; DownloadKeyAccPriceLists calls it with sessionLock_ held. Both file names
// are formed first, so an unusable id fails before any request goes out.
void TXTCI::DownloadPriceListsOfCurrent() {
    const std::string id = config_->CurrentKeyAccount.Id;
    const std::string transferFile = PriceListFileName("tl", id);
    const std::string articleFile = PriceListFileName("al", id);
    CreateSession();
    XMLDocument transfers;
    XMLDocument articles;
    Request<TXTCITransferListRequest>(
        "DownloadKeyAccPriceLists.DownloadTransferList", [](TXTCITransferListRequest& r) { r.SetOrdertxt(true); },
        [&](TXTCIResponse& answer) {
            // Only an answer that reads as a transfer list replaces the stored one.
            answer.GetThreshold();
            answer.GetDiscountLevels();
            answer.GetTransferList();
            transfers = answer.Doc;
        });
    Request<TXTCIArticleListRequest>(
        "DownloadKeyAccPriceLists.DownloadArticleList", [](TXTCIArticleListRequest& r) { r.SetOrdertxt(true); },
        [&](TXTCIResponse& answer) {
            // Parsed for the same reason as the transfer list: an answer that can't be read throws
            // here, before anything is stored.
            answer.GetArticleList();
            articles = answer.Doc;
        });
    // Saving starts only when both answers have arrived and been read, so a failed request leaves
    // both stored files as they were.
    try {
        SaveXMLDocument(transfers, transferFile, !IsEncryptingDisabled(), false);
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "XTCI.TXTCI.DownloadKeyAccPriceLists.DownloadTransferList");
    }
    try {
        SaveXMLDocument(articles, articleFile, !IsEncryptingDisabled(), false);
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "XTCI.TXTCI.DownloadKeyAccPriceLists.DownloadArticleList");
    }
}

void TXTCI::DownloadKeyAccPriceLists(bool currentOnly) {
    try {
        // Other requests wait while the key accounts take turns as the current one,
        // so that none of them goes out under a key account not its own.
        std::lock_guard lock(sessionLock_);
        if (currentOnly) {
            DownloadPriceListsOfCurrent();
            return;
        }
        // Declared after the lock and therefore destroyed before it: the former key account is
        // back in place before another thread can get in, also when a download throws.
        TKeyAccountRestorer restore(*config_);
        // The loop runs over a copy, so switching the current account in config_ can't disturb it.
        // The first account that fails ends the loop; the files of those before it are already
        // replaced.
        const TXTCIKeyAccountList accounts = config_->KeyAccounts;
        for (const auto& account : accounts) {
            config_->SetCurrentKeyAccount(account.Id);
            DownloadPriceListsOfCurrent();
        }
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, DownloadPlace);
    }
}

// Builds a model from the two stored files alone and leaves the models in use untouched, so it
// needs no pricing lock. fileTime is passed from call to call and ends up as the oldest time met.
std::unique_ptr<TXTCIArticleModel> TXTCI::BuildArticleModel(const TXTCIKeyAccount& account, std::time_t& fileTime) {
    auto model = std::make_unique<TXTCIArticleModel>();
    model->MaxOrderItems = account.MaxOrderItems;
    model->KeyAccountId = account.Id;
    model->Teaser = IsTeaserKeyAccount(account);

    const std::string articleFile = PriceListFileName("al", account.Id);
    const TXTCIArticleListResponse articles(ReadXMLDocument(articleFile));
    for (auto& article : articles.GetArticleList())
        model->AddArticle(std::move(article));

    const std::string transferFile = PriceListFileName("tl", account.Id);
    const TXTCITransferListResponse transfers(ReadXMLDocument(transferFile));
    model->FreeShippingThreshold = transfers.GetThreshold();
    model->DiscountLevels = transfers.GetDiscountLevels();
    model->SetShippingArticle(transfers.GetTransferList());

    for (const auto& file : {articleFile, transferFile}) {
        const std::time_t time = ModificationTime(file);
        // A fileTime of 0 means that no time has been recorded yet, so the first real one is taken
        // as it is; after that only an older one replaces it.
        if (time != 0 && (fileTime == 0 || time < fileTime))
            fileTime = time;
    }
    return model;
}

// A group id limits the work to the one key account behind that group; an empty id covers all
// accounts. The download runs outside the try block and so keeps its own error place.
void TXTCI::LoadPriceModels(bool download, const std::string& productGroupId) {
    if (download)
        DownloadKeyAccPriceLists(!productGroupId.empty());
    try {
        std::time_t fileTime = 0;
        if (!productGroupId.empty()) {
            TXTCIKeyAccount account;
            {
                // The account is fetched in a scope of its own, so sessionLock_ is free again
                // before pricingLock_ is taken. UpdateProducts asks for sessionLock_ while holding
                // pricingLock_; holding both the other way round here could deadlock.
                std::lock_guard lock(sessionLock_);
                config_->KeyAccountForGroup(TopLevelGroupId(productGroupId), account);
            }
            // The files are read and parsed before the pricing lock is taken, so pricing waits
            // only for the exchange itself.
            auto model = BuildArticleModel(account, fileTime);
            std::lock_guard pricing(pricingLock_);
            ReplaceArticleModel(std::move(model));
            return;
        }
        // Every model is built before any is replaced: a broken file keeps the models in place.
        std::vector<std::unique_ptr<TXTCIArticleModel>> models;
        for (const auto& account : KeyAccounts())
            models.push_back(BuildArticleModel(account, fileTime));
        std::lock_guard pricing(pricingLock_);
        ReplaceAllArticleModels(std::move(models));
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, ModelsPlace);
    }
}

// The oldest file decides, since one stale list is enough to make prices outdated. Files that
// don't exist are ignored, and 0 comes back when there are none at all.
std::time_t TXTCI::PriceListDate() {
    std::time_t oldest = 0;
    for (const auto& account : KeyAccounts()) {
        // PriceListFileName would throw for such an id; here one unusable account must not prevent
        // dating the others.
        if (!IsPlainFileNamePart(account.Id))
            continue;
        for (const char* kind : {"al", "tl"}) {
            const std::time_t time = ModificationTime(PriceListFileName(kind, account.Id));
            if (time != 0 && (oldest == 0 || time < oldest))
                oldest = time;
        }
    }
    return oldest;
}

void TXTCI::CheckPriceListAge() {
    if (PriceCheckDays <= 0)
        return;
    const std::time_t date = PriceListDate();
    if (date == 0)
        return;
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // A day has 86400 seconds, so with PriceCheckDays = 7 the limit is 604800; lists exactly that
    // old still pass.
    if (std::difftime(now, date) <= PriceCheckDays * 86400.0)
        return;
    char stamp[32];
    std::tm local {};
    localtime_r(&date, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local);
    TUVOError error;
    SetError(OutdatedPricesCode, UpdatePlace,
             std::string("the price lists date from ") + stamp + ", more than " + std::to_string(PriceCheckDays) +
                 " days ago",
             {}, error);
}

// Builds a new list from the models and swaps it in at the very end, so an exception leaves
// exchangeList as it was. Entries that find no matching article are missing from the new list.
void TXTCI::UpdateProducts(TXchgList& exchangeList, bool download, const std::string& productGroupId) {
    try {
        // LoadPriceModels takes pricingLock_ itself, so this has to happen before the lock below.
        if (download || !ArticleModelsCreated())
            LoadPriceModels(download, productGroupId);
        if (!download)
            CheckPriceListAge();
        std::lock_guard pricing(pricingLock_);
        TXchgList result;
        for (const auto& account : KeyAccounts()) {
            TXTCIArticleModel* model = FindArticleModel(account.Id);
            if (!model)
                continue;
            for (const auto& entry : exchangeList) {
                // Entries that are not XTCI articles are passed over and so don't reach the
                // result.
                const auto* wanted = dynamic_cast<const TXTCIArticle*>(entry.get());
                if (!wanted || !SameText(entry->Type, XchgKindXTCI))
                    continue;
                const TXTCIArticle* article = FindArticleByFormatId(model, wanted->FormatId);
                // Several key accounts may offer the same FormatId. Only the article of the
                // account responsible for the entry's group counts, otherwise an entry could pick
                // up another account's prices.
                if (!article || article->KeyAccountId != KeyAccountIdForGroup(entry->Group))
                    continue;
                // A copy of its own: the catalogue keeps it while the models may be reloaded.
                auto copy = std::make_unique<TXTCIArticle>(*article);
                // The place in the catalogue and the page limits come from the old entry;
                // everything else comes from the model's article.
                copy->Id = entry->Id;
                copy->Group = entry->Group;
                copy->Type = entry->Type;
                copy->MinPageCount = entry->MinPageCount;
                copy->MaxPageCount = entry->MaxPageCount;
                result.push_back(std::move(copy));
            }
        }
        exchangeList = std::move(result);
    } catch (const EUVOException&) {
        throw;  // with the place of the step that failed
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, UpdatePlace);
    }
}

void TXTCI::SetExpoModeFolder(const std::string& folder) {
    // The folder shares sessionLock_ with the session data; the getter copies the string under the
    // same lock, so it can't read a half-written value.
    std::lock_guard lock(sessionLock_);
    expoModeFolder_ = folder;
}

std::string TXTCI::GetExpoModeFolder() {
    std::lock_guard lock(sessionLock_);
    return expoModeFolder_;
}
