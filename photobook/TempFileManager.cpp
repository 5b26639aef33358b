/*
 * Keeps one entry with a use count for each listed file name and deletes the file from disk when
 * the entry goes. The public methods take the same non-recursive mutex, so they must not call one
 * another; the private helpers IndexOf and DeleteFile rely on the caller holding it. Files still
 * listed at the end go through the destructor.
 */
#include "photobook/TempFileManager.h"

#include <filesystem>
#include <system_error>

TTempFileManager::~TTempFileManager() { ReleaseAll(); }

// File names are compared exactly: two names that differ in case are two files here.
int TTempFileManager::IndexOf(const std::string& fileName) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].FileName == fileName) return static_cast<int>(i);
    return -1;
}

bool TTempFileManager::DeleteFile(const std::string& fileName) {
    std::error_code ec;
    // A file that is already gone makes remove return false, so it counts as a failed deletion;
    // the error code keeps remove from throwing.
    return std::filesystem::remove(fileName, ec) && !ec;
}

void TTempFileManager::AddRef(const std::string& fileName) {
    std::lock_guard lock(mutex_);
    int i = IndexOf(fileName);
    if (i >= 0)
        ++entries_[static_cast<size_t>(i)].Count;
    else
        entries_.push_back({fileName, 1});
}

bool TTempFileManager::Release(const std::string& fileName) {
    std::lock_guard lock(mutex_);
    int i = IndexOf(fileName);
    if (i < 0) return false;
    TEntry& entry = entries_[static_cast<size_t>(i)];
    if (--entry.Count > 0) return true;
    entries_.erase(entries_.begin() + i);
    return DeleteFile(fileName);
}

bool TTempFileManager::DeleteEntry(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(entries_.size())) return false;
    // The name is copied because erase destroys the entry that holds it.
    std::string name = entries_[static_cast<size_t>(index)].FileName;
    entries_.erase(entries_.begin() + index);
    return DeleteFile(name);
}

void TTempFileManager::ReleaseAll() {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_) DeleteFile(e.FileName);
    entries_.clear();
}

int TTempFileManager::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(entries_.size());
}

int TTempFileManager::RefCount(const std::string& fileName) const {
    std::lock_guard lock(mutex_);
    int i = IndexOf(fileName);
    return i < 0 ? 0 : entries_[static_cast<size_t>(i)].Count;
}

TTempFileManager& GetTempFileManager() {
    static TTempFileManager manager;
    return manager;
}
