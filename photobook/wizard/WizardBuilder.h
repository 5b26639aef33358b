#pragma once
// The small photo-book wizard's book builder: the user's choices (cover
// design, picture and title, one background, one layout, the folders of
// pictures with their sort modes) and the build of the whole book in the
// photo-book editor from them.
#include "photobook/ProductDef.h"
#include "pictures/PictureDates.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPhotoBookBase;

// The base of the objects a TObjectsOwningStringList owns.
class TOwnedObject {
public:
    virtual ~TOwnedObject() = default;
};

// The date of one picture, for sorting.
class TDateTimeObject : public TOwnedObject {
public:
    explicit TDateTimeObject(TDateTime value) : Value(value) {}
    TDateTime Value;
};

// A folder's picture count, kept with its path (the application has an integer object of its own).
class TPictureCountObject : public TOwnedObject {
public:
    explicit TPictureCountObject(int value) : Value(value) {}
    int Value;
};

// Strings with an object each; the list owns the objects: deleting an entry
// frees its object, and so does the list when it goes.
class TObjectsOwningStringList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Strings(int index) const { return items_.at(static_cast<size_t>(index)).Text; }
    TOwnedObject* Objects(int index) const { return items_.at(static_cast<size_t>(index)).Object.get(); }
    int AddObject(std::string text, std::unique_ptr<TOwnedObject> object);
    void Delete(int index);
    void Clear() { items_.clear(); }
    int IndexOf(const std::string& text) const;
    // Moves every entry of other to the end of this list (the objects with them).
    void Append(TObjectsOwningStringList& other);
    // A stable sort by the comparison of two entries (less than).
    void Sort(const std::function<bool(const std::string&, const TOwnedObject*, const std::string&,
                                       const TOwnedObject*)>& less);

private:
    struct TEntry {
        std::string Text;
        std::unique_ptr<TOwnedObject> Object;
    };
    std::vector<TEntry> items_;
};

// The picture files of one added folder, as the picture view delivered them,
// and how they are sorted in the book.
class TImageDirectory {
public:
    static constexpr int smByDate = 1;
    static constexpr int smByName = 2;
    TImageDirectory(std::vector<std::string> files, int sortMode) : Files(std::move(files)), SortMode(sortMode) {}
    std::vector<std::string> Files;
    int SortMode;
};

// "AnsiCompareText": the user's collation, ignoring letter case; below 0,
// 0 or above 0.
int CompareTextIgnoringCase(const std::string& a, const std::string& b);

// The wizard's choices while it is open.
class TUserInput {
public:
    TUserInput();
    ~TUserInput();

    std::string CoverPicture;
    std::string Title;
    TPageDef* CoverDesign = nullptr;  // an entry of the editor's cover backgrounds; not owned
    std::string Background;
    std::vector<TImageDirectory*> ImageDirectories;  // the controller's, in the order added
    std::unique_ptr<TObjectsOwningStringList> OrderedPictures;
    const TPrintDef* GetLayout() const { return layout_.get(); }
    // Holds a copy of the layout (none: null).
    void SetLayout(const TPrintDef* layout);

    // The pictures of the folders in the order added, each folder sorted by its mode.
    void BuildOrderedPictures();
    // Builds the whole book in the editor; false when it was refused (no
    // layout with picture fields).
    bool BuildBook(TPhotoBookBase& editor);

    // What the last build found: pictures without a readable date and
    // pictures that could not be placed.
    int UndatedPictures = 0;
    int FaultyPictures = 0;

private:
    void DressCover(TPhotoBookBase& editor);
    std::unique_ptr<TPrintDef> layout_;
};

// The cover has a picture field: its first print has at least one.
bool HasCoverPicture(const TPhotoBookDef& book);
// The cover has a field for the title: its first print has a text field.
bool HasCoverTitle(const TPhotoBookDef& book);
