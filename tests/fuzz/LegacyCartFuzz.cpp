// The legacy cart import on arbitrary INI files. Besides the sanitizers'
// findings, a run fails when the cart file an import saved does not read back
// with the items the import made.
#include "ordering/cart/LegacyCart.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

namespace fs = std::filesystem;
using namespace fuzzsupport;

namespace {

// Format "201" is the mug, any other number a print; anything else is unknown.
TProductItem* Lookup(const std::string& formatId, bool) {
    if (formatId.empty() || formatId.size() > 6 || formatId.find_first_not_of("0123456789") != std::string::npos)
        return nullptr;
    return Product(formatId == "201" ? "products.mug" : "prints.10x15");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    Catalogue();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path folder = Scratch() / "legacy";
    // The pictures the input may name; an import deletes the copies it took over.
    for (const char* name : {"copy.jpg", "orig.jpg"}) EnsurePicture(folder / name);
    const fs::path file = folder / "Alt.qmv";
    WriteBytes(file, data, size);
    // The last run's cart goes: beside it the import would take a name of its own.
    std::error_code ec;
    fs::remove(folder / "Alt.psc", ec);
    fs::remove_all(folder / "Alt-Dateien", ec);

    TCart cart([] { return &Catalogue(); }, 1);
    TCartFileUI ui;
    bool imported = false;
    try {
        imported = LoadOldCart(file.string(), cart, Lookup, ui);
    } catch (const std::exception&) {
        // refused: the cart stays as it was
    }
    if (!imported) {
        if (!cart.IsEmpty()) Fail("a refused import left items in the cart");
        return 0;
    }
    TCart saved([] { return &Catalogue(); }, 1);
    std::string message;
    try {
        saved.Load((folder / "Alt.psc").string(), &Catalogue(), message, true);
    } catch (const std::exception& e) {
        Fail(std::string("the imported cart does not read back: ") + e.what());
    }
    // Print items whose picture was no picture are dropped when read: no more may go.
    if (saved.GetCount() > cart.GetCount()) Fail("the imported cart reads back with more items");
    for (int i = 0; i < saved.GetCount(); ++i) {
        const bool print = dynamic_cast<const TPrintCartItemData*>(saved.GetItem(i)) != nullptr;
        for (const TCartItemLine& line : saved.GetItem(i)->Lines)
            if (line.Quantity < kMinLineQuantity || line.Quantity > (print ? kMaxPrintLineQuantity : kMaxLineQuantity))
                Fail("a quantity out of its bounds");
    }
    return 0;
}
