#pragma once
// The reference-counted list of temporary picture files (edited pictures that
// exist only as temporary files). A file is deleted when its last user lets go
// of it, or when the program ends.
#include <mutex>
#include <string>
#include <vector>

class TTempFileManager {
public:
    ~TTempFileManager();
    void AddRef(const std::string& fileName);
    // False for a name that is not listed; true while references remain; at
    // zero the file is deleted and unlisted, and the answer is whether the
    // deletion succeeded.
    bool Release(const std::string& fileName);
    bool DeleteEntry(int index);
    void ReleaseAll();
    int Count() const;
    int RefCount(const std::string& fileName) const;  // 0 when not listed

private:
    struct TEntry {
        std::string FileName;
        int Count = 0;
    };
    int IndexOf(const std::string& fileName) const;
    static bool DeleteFile(const std::string& fileName);
    mutable std::mutex mutex_;
    std::vector<TEntry> entries_;
};

TTempFileManager& GetTempFileManager();
