// The cart reader on arbitrary cart files. Besides the sanitizers' findings, a
// run fails when a cart that was read does not read back whole after saving it
// (the reader must take everything the writer writes), or when saving what was
// read back writes another file.
#include "ordering/cart/CartFile.h"
#include "photobook/PhotoBookFiles.h"
#include "platform/files/Files.h"
#include "platform/xml/Xml.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

namespace fs = std::filesystem;
using namespace fuzzsupport;

namespace {

// Kinds, products and quantities of a cart, as text; texts as the XML holds them.
std::string Contents(const TCart& cart) {
    std::string text = platform::xml::RepairedText(cart.IndexPrint) + "\n";
    for (const auto& item : cart) {
        text += dynamic_cast<const TPrintCartItemData*>(item.get())     ? "print"
                : dynamic_cast<const TProductCartItemData*>(item.get()) ? "product"
                                                                         : "book";
        for (const TCartItemLine& line : item->Lines)
            text += " " + (line.Product ? line.Product->GetFullId() : std::string("-")) + "x" +
                    std::to_string(line.Quantity);
        if (auto* book = dynamic_cast<const TPhotoBookRefCartItemData*>(item.get()))
            text += " " + book->BookFile + " " + std::to_string(book->PageCount);
        text += "\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    Catalogue();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path file = Scratch() / "Fuzz.psc";
    // Pictures the input may name by their bare names.
    for (const char* name : {"a.jpg", "b.jpg"}) EnsurePicture(fs::path(GetDocFilesFolder(file.string())) / name);
    WriteBytes(file, data, size);

    TCart cart([] { return &Catalogue(); }, 1);
    std::string message;
    try {
        cart.Load(file.string(), &Catalogue(), message, true);
    } catch (const std::exception&) {
        // a broken file is refused; the items read before it stay
    }
    // What was read is written and must come back as it was.
    cart.FileName = file.string();
    if (cart.Save(true, cfWriteFile) == -1) Fail("a cart that was read could not be saved", Contents(cart));
    const std::string written = platform::files::ReadWholeFile(file);
    // After one more round the file must stay as it is, but for its numbers
    // (see WithoutNumbers).
    std::string previous = written;
    for (int round = 0; round < 2; ++round) {
        TCart next([] { return &Catalogue(); }, 1);
        try {
            next.Load(file.string(), &Catalogue(), message, true);
        } catch (const std::exception& e) {
            Fail(std::string("a saved cart does not read back: ") + e.what(), previous);
        }
        if (Contents(next) != Contents(cart)) Fail("a saved cart reads back otherwise", Contents(cart) + "---\n" + Contents(next));
        if (next.Save(true, cfWriteFile) == -1) Fail("a saved cart could not be saved again", previous);
        const std::string now = platform::files::ReadWholeFile(file);
        if (round == 1 && WithoutNumbers(now) != WithoutNumbers(previous))
            Fail("saved again and again, the cart file changes", Difference(previous, now));
        previous = now;
    }
    return 0;
}
