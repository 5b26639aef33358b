// The photo-book reader on arbitrary book files. Besides the sanitizers'
// findings, a run fails when a book that was read cannot be saved, when what
// was saved does not read back with the same pages (the reader must take
// everything the writer writes; the writer itself drops elements left empty),
// or when saving what was read back keeps changing the file.
#include "photobook/PhotoBookFiles.h"
#include "platform/files/Files.h"
#include "platform/xml/Xml.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

namespace fs = std::filesystem;
using namespace fuzzsupport;

namespace {

std::string Shape(const TPhotoBookDef& book) {
    std::string text = platform::xml::RepairedText(book.ProductId);
    for (const auto& page : book.Pages) {
        text += " [" + std::to_string(page->Prints.Count());
        for (const auto& print : page->Prints)
            text += " " + std::to_string(print->Pictures.Count()) + "/" + std::to_string(print->Labels.Count());
        text += "]";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path file = Scratch() / "Fuzz.pbf";
    for (const char* name : {"a.jpg", "b.jpg"}) EnsurePicture(fs::path(GetDocFilesFolder(file.string())) / name);
    WriteBytes(file, data, size);

    std::unique_ptr<TPhotoBookDef> book;
    try {
        book = LoadPhotoBookDef(file.string());
    } catch (const EUVOException&) {
        return 0;  // a file the data-file reader refuses
    }
    if (!book) return 0;
    try {
        SavePhotoBookDef(book.get(), file.string(), {}, -1, -1, false, false);
    } catch (const EUVOException& e) {
        Fail("a book that was read could not be saved", e.Error.Detail);
    }
    // After one more round the file must stay as it is, but for its numbers
    // (see WithoutNumbers).
    std::string previous = platform::files::ReadWholeFile(file);
    std::string shape;
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<TPhotoBookDef> next;
        try {
            next = LoadPhotoBookDef(file.string());
        } catch (const EUVOException& e) {
            Fail("a saved book does not read back", e.Error.Detail);
        }
        if (!next) Fail("a saved book does not read back", previous);
        if (round == 0) shape = Shape(*next);
        if (Shape(*next) != shape) Fail("a saved book reads back otherwise", shape + "\n" + Shape(*next));
        try {
            SavePhotoBookDef(next.get(), file.string(), {}, -1, -1, false, false);
        } catch (const EUVOException& e) {
            Fail("a saved book could not be saved again", e.Error.Detail);
        }
        const std::string now = platform::files::ReadWholeFile(file);
        if (round == 2 && WithoutNumbers(now) != WithoutNumbers(previous))
            Fail("saved again and again, the book file changes", Difference(previous, now));
        previous = now;
    }
    return 0;
}
