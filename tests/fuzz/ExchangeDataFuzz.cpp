// The exchange data ("XChg.dat") and the order protocol's configuration in it,
// on arbitrary files: the order interface reads the file from the resources as
// the start-up does, makes its protocol with the configuration (servers, key
// accounts), updates the catalogue from the stored price lists of its key
// accounts, which ties the products to their exchange entries, and the key
// accounts and price lists are asked for every product. Besides the
// sanitizers' findings, a run fails when a reader raises anything but the
// system's own errors, when a product is tied to an entry of another id, or
// when a group's key account does not list the group.
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ordering/ExchangeData.h"
#include "ordering/OrderInterface.h"
#include "ordering/xtci/XTCI.h"
#include "platform/xml/Xml.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>

using namespace fuzzsupport;

namespace {

void Walk(const TProductItemList& list, const std::function<void(TProductItem*)>& visit) {
    for (const auto& item : list) {
        visit(item.get());
        if (item->Children) Walk(*item->Children, visit);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    RegisterXTCIProtocol();
    // The bundled price lists, in a data folder of the run.
    const char* source = std::getenv("ALBARO_SOURCE_DIR");
    const fs::path data = Scratch() / "Data";
    fs::create_directories(data);
    for (const char* name : {"al1.dat", "al2.dat", "tl1.dat", "tl2.dat"})
        fs::copy_file((source ? fs::path(source) : fs::current_path()) / "data" / name, data / name,
                      fs::copy_options::overwrite_existing);
    static std::string dataFolder;
    RegisterPathPlaceholder(dataFolder, "{Data}", data.string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path folder = Scratch() / "Resources";
    fs::create_directories(folder);
    WriteBytes(folder / XChgFileName, data, size);
    std::unique_ptr<TUVOOrderInterface> orders;
    try {
        orders = std::make_unique<TUVOOrderInterface>(0, "de", "de_DE", 7, ResourceFolderReader({folder}));
    } catch (const Exception&) {
        return 0;  // the start-up offers the online update then
    } catch (const std::exception& e) {
        Fail(std::string("reading the exchange data raised ") + typeid(e).name() + ": " + e.what());
    }

    // A catalogue of the run: the products keep pointers to the entries of this order interface.
    const char* source = std::getenv("ALBARO_SOURCE_DIR");
    std::unique_ptr<TProductItemList> products =
        ReadProductsXML((source ? fs::path(source) : fs::current_path()).string() + "/data/Products.dat");
    // As the start-up does: the price lists stored in the data folder, then the products tied to their entries.
    try {
        orders->UpdateProductsSync(*products);
    } catch (const Exception&) {
    } catch (const platform::Error&) {
    }

    auto* protocol = dynamic_cast<TXTCI*>(&orders->Protocol());
    if (!protocol) Fail("the order protocol is no XTCI protocol");
    const TXTCIKeyAccountList accounts = protocol->KeyAccounts();
    Walk(*products, [&](TProductItem* item) {
        if (item->Article) {
            const auto* entry = dynamic_cast<const TXchg*>(item->Article);
            if (!entry || !SameText(entry->Id, item->GetFullId()))
                Fail("a product tied to the exchange entry of another id", item->GetFullId());
        }
        TPriceList prices;
        try {
            orders->GetPriceList(item, prices);
        } catch (const Exception&) {
        }
        const std::string group = GroupOfId(item->GetFullId());
        const std::string account = protocol->KeyAccountIdForGroup(group);
        if (account.empty()) return;
        bool lists = false;
        for (const TXTCIKeyAccount& ka : accounts)
            if (ka.Id == account)
                for (const std::string& id : ka.GroupIds) lists = lists || SameText(id, group);
        if (!lists) Fail("a group's key account does not list the group", group + " " + account);
    });
    for (const TXTCIServer& server : protocol->Config().Servers)
        if (server.DtdUrl.empty() || server.DtdUrl.back() != '/') Fail("a DTD base without its closing slash");
    for (const TXTCIKeyAccount& ka : accounts) protocol->SetCurrentKeyAccount(ka.Id);
    orders.reset();
    return 0;
}
