#pragma once
// A picture's IPTC keywords as read from its file, with the user's changes kept
// apart until they are saved (copy-on-write: the list read from the file stays
// untouched until the first change copies it).
//
// One object is shared by an image server item and all its clones, so a change
// made through any of them is seen by all. Every operation takes the object's
// lock, so scan threads may read it while the main thread changes it.
// Keywords compare ignoring letter case (umlauts included).
#include "core/StringList.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class TKeywords {
public:
    TKeywords() = default;
    TKeywords(const TKeywords&) = delete;
    TKeywords& operator=(const TKeywords&) = delete;

    // Of the changed list when there is one, else of the file's.
    int32_t Count() const;
    std::string GetKeyword(int32_t index) const;  // "" out of range
    TStringList GetKeywords() const;
    bool Contains(const std::string& keyword) const;

    bool IsModified() const;
    // Forgets the changes; the file's keywords count again.
    void DiscardChanges();

    // Reads the file's keywords and forgets any changes. A file that cannot be
    // read, or has no IPTC block, gives none; nothing is reported. JPEG files
    // whose markers hold no IPTC block are not opened further.
    void Load(const std::string& fileName);
    // The same when it is known already whether the file may hold an IPTC block (MayHoldIptc).
    void Load(const std::string& fileName, bool mayHoldIptc);
    // Writes the changed list into the file (nothing happens without changes);
    // it is then the file's list. A failure of the writer is raised to the
    // caller and the changes stay.
    void Save(const std::string& fileName);

    // False for an empty keyword or one already there.
    bool AddKeyword(const std::string& keyword);
    // False when the keyword is not there.
    bool RemoveKeyword(const std::string& keyword);

private:
    const TStringList* CurrentLocked() const;
    TStringList& EditableLocked();
    int32_t IndexOfLocked(const std::string& keyword) const;

    mutable std::mutex lock_;
    std::optional<TStringList> fileKeywords_;  // none: not read, unreadable or no keywords block
    std::optional<TStringList> edited_;        // none until the first change
    uint64_t changes_ = 0;                     // counts changes, so a save knows what it wrote
};

// True when the file may carry IPTC data: for a JPEG, an IPTC resource block
// (APP13 "Photoshop 3.0") comes before the picture data; other formats are left
// to the metadata reader; BMP files carry none.
bool MayHoldIptc(const std::string& fileName);
