#pragma once
// The photo book handed between the application object, the editor and the
// cart: which product, which file, and the cart item being edited. One per
// process, empty at start. Main thread only.
#include <cstdint>
#include <string>

class TProductItem;
class TPhotoBookRefCartItemData;

struct TPhotoBookData {
    std::string ProductId;
    TProductItem* Product = nullptr;  // the catalogue's
    std::string BookFile;
    int32_t PageCount = 0;
    bool NewBook = false;  // never saved by the user (new or auto-saved)
    // The auto-saved copy to read in place of BookFile once (a book reopened after the
    // program did not end properly): the book then differs from its file.
    std::string AutoSavedCopy;
    // The cart item being edited; cleared when that item is freed.
    TPhotoBookRefCartItemData* CartItem = nullptr;
};

TPhotoBookData& PhotoBookData();

// Beside the auto-saved book, the user's file it was auto-saved from: the book keeps its
// name when it is reopened from the copy. Written with the copy; "" for a book of no file.
std::string AutoSaveOwnerRecord(const std::string& autoSaveBook);
void WriteAutoSaveOwner(const std::string& autoSaveBook, const std::string& bookFile);
std::string ReadAutoSaveOwner(const std::string& autoSaveBook);
