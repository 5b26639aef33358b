#include "platform/zip/Zip.h"

#include "platform/files/Files.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace platform::zip {

struct Archive::Impl {
    std::string bytes;  // libzip reads from this buffer for the archive's lifetime
    zip_t* za = nullptr;
    ~Impl() {
        if (za)
            zip_discard(za);
    }
};

namespace {

std::string Normalise(std::string_view name, bool ignoreCase) {
    std::string out(name);
    for (auto& c : out) {
        if (c == '\\')
            c = '/';
        else if (ignoreCase)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string ErrorText(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    return text;
}

}  // namespace

Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Archive Archive::FromBytes(std::string_view bytes) {
    // libzip takes an empty buffer for a new, empty archive.
    if (bytes.empty())
        throw FormatError("no zip archive: no data");
    auto impl = std::make_unique<Impl>();
    impl->bytes.assign(bytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(impl->bytes.data(), impl->bytes.size(), 0, &error);
    if (!src) {
        std::string text = ErrorText(&error);
        zip_error_fini(&error);
        throw FormatError("zip archive cannot be opened: " + text);
    }
    // No ZIP_CHECKCONS: it refuses sound archives written as a stream, whose local
    // headers leave the sizes to a descriptor after the data. A damaged entry still
    // fails when it is read (sizes and checksum are checked then).
    impl->za = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!impl->za) {
        zip_source_free(src);
        std::string text = ErrorText(&error);
        zip_error_fini(&error);
        throw FormatError("no zip archive: " + text);
    }
    zip_error_fini(&error);
    return Archive(std::move(impl));
}

Archive Archive::FromFile(const std::filesystem::path& file) {
    return FromBytes(files::ReadWholeFile(file));
}

size_t Archive::EntryCount() const {
    auto n = zip_get_num_entries(impl_->za, 0);
    return n < 0 ? 0 : static_cast<size_t>(n);
}

std::string Archive::EntryName(size_t index) const {
    const char* name = zip_get_name(impl_->za, index, ZIP_FL_ENC_GUESS);
    if (!name)
        throw FormatError("zip entry " + std::to_string(index) + " has no name");
    return name;
}

uint64_t Archive::EntrySize(size_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(impl_->za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw FormatError("zip entry " + std::to_string(index) + " cannot be read");
    return st.size;
}

std::optional<size_t> Archive::Find(std::string_view name, bool ignoreCase) const {
    auto wanted = Normalise(name, ignoreCase);
    for (size_t i = 0, n = EntryCount(); i < n; ++i) {
        const char* entry = zip_get_name(impl_->za, i, ZIP_FL_ENC_GUESS);
        if (entry && Normalise(entry, ignoreCase) == wanted)
            return i;
    }
    return std::nullopt;
}

std::string Archive::Read(size_t index, uint64_t maxSize) const {
    uint64_t size = EntrySize(index);
    if (size > maxSize)
        throw TooLargeError("zip entry " + std::to_string(index) + " inflates to " + std::to_string(size) +
                            " bytes, more than the " + std::to_string(maxSize) + " bytes taken");
    zip_file_t* f = zip_fopen_index(impl_->za, index, 0);
    if (!f)
        throw FormatError(std::string("zip entry cannot be opened: ") + zip_strerror(impl_->za));
    std::string out;
    out.resize(static_cast<size_t>(size));
    zip_int64_t got = size ? zip_fread(f, out.data(), size) : 0;
    // One more read meets the end of the entry, where the checksum is checked;
    // an entry that goes on past its stated size is damaged too.
    char beyond = 0;
    if (got >= 0 && static_cast<uint64_t>(got) == size && zip_fread(f, &beyond, 1) != 0)
        got = -1;
    std::string failure = got < 0 ? zip_file_strerror(f) : "";
    zip_fclose(f);
    if (got < 0 || static_cast<uint64_t>(got) != size)
        throw FormatError("zip entry cannot be read" + (failure.empty() ? std::string() : ": " + failure));
    return out;
}

std::string BuildArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        throw Error("zip buffer cannot be made: " + ErrorText(&error));
    zip_source_keep(buffer);
    zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!za) {
        zip_source_free(buffer);
        zip_source_free(buffer);
        throw Error("zip archive cannot be made: " + ErrorText(&error));
    }
    zip_error_fini(&error);
    auto fail = [&](const std::string& what) {
        std::string text = what + ": " + zip_strerror(za);
        zip_discard(za);
        zip_source_free(buffer);
        throw Error(text);
    };
    for (const auto& [name, content] : entries) {
        // libzip frees the copy with the source.
        void* copy = std::malloc(content.size() ? content.size() : 1);
        std::memcpy(copy, content.data(), content.size());
        zip_source_t* src = zip_source_buffer(za, copy, content.size(), 1);
        if (!src) {
            std::free(copy);
            fail("zip entry cannot be added");
        }
        auto index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(src);
            fail("zip entry cannot be added");
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(za) != 0)
        fail("zip archive cannot be written");
    std::string out;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        auto size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            out.resize(static_cast<size_t>(size));
            zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

}  // namespace platform::zip
