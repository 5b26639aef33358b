/*
 * Compresses RGB rows into a JPEG on disk one at a time, so the caller never needs the whole
 * picture. Start opens the file and sets up libjpeg, WriteRow must then be called once per row,
 * and Finish succeeds only when all rows have arrived. The methods share one TState, and a libjpeg
 * error in any of them ends in Abandon, which frees the compressor and removes the partial file.
 * After that the object refuses further work.
 */
#include "platform/graphics/JpegWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace platform::graphics {

namespace {

// libjpeg's fatal errors jump back to the method that called it; nothing with a
// destructor lives between its setjmp and the library's calls.
struct WriterErrors {
    // Must stay the first member: libjpeg knows only this part, and OnWriterError casts its
    // address back to the whole struct.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void OnWriterError(j_common_ptr cinfo) { longjmp(reinterpret_cast<WriterErrors*>(cinfo->err)->jump, 1); }
void OnWriterMessage(j_common_ptr, int) {}

}  // namespace

struct TJpegFileWriter::TState {
    jpeg_compress_struct cinfo{};
    WriterErrors err{};
    FILE* file = nullptr;
    std::string name;
    bool created = false;  // cinfo needs destroying
    bool failed = false;
    bool finished = false;

    // Safe to repeat, since each resource is cleared once released. The name is set only after
    // fopen succeeded, so a file that could not be opened is not deleted.
    void Abandon() {
        if (created)
            jpeg_destroy_compress(&cinfo);
        created = false;
        if (file)
            std::fclose(file);
        file = nullptr;
        if (!name.empty() && !finished)
            std::remove(name.c_str());
        failed = true;
    }
};

TJpegFileWriter::TJpegFileWriter() : state_(std::make_unique<TState>()) {}

TJpegFileWriter::~TJpegFileWriter() {
    if (!state_->finished)
        state_->Abandon();
}

bool TJpegFileWriter::Start(const std::string& file, int width, int height, int quality,
                            const std::string& iccProfile) {
    TState& s = *state_;
    if (s.created || s.failed || width < 1 || height < 1 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION)
        return false;
    s.file = std::fopen(file.c_str(), "wb");
    if (!s.file) {
        s.failed = true;
        return false;
    }
    s.name = file;
    // Set before jpeg_create_compress, which can already report an error through it.
    s.cinfo.err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = OnWriterError;
    s.err.pub.emit_message = OnWriterMessage;
    if (setjmp(s.err.jump)) {
        s.Abandon();
        return false;
    }
    jpeg_create_compress(&s.cinfo);
    s.created = true;
    jpeg_stdio_dest(&s.cinfo, s.file);
    s.cinfo.image_width = static_cast<JDIMENSION>(width);
    s.cinfo.image_height = static_cast<JDIMENSION>(height);
    s.cinfo.input_components = 3;
    s.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&s.cinfo);
    jpeg_set_quality(&s.cinfo, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&s.cinfo, TRUE);
    // The profile's markers must come after jpeg_start_compress and before the first row.
    if (!iccProfile.empty())
        jpeg_write_icc_profile(&s.cinfo, reinterpret_cast<const JOCTET*>(iccProfile.data()),
                               static_cast<unsigned int>(iccProfile.size()));
    return true;
}

bool TJpegFileWriter::WriteRow(const uint8_t* rgb) {
    TState& s = *state_;
    if (!s.created || s.failed || s.cinfo.next_scanline >= s.cinfo.image_height)
        return false;
    // Armed anew in each method, because a jump buffer is dead once the function that called
    // setjmp has returned.
    if (setjmp(s.err.jump)) {
        s.Abandon();
        return false;
    }
    JSAMPROW row = const_cast<JSAMPLE*>(rgb);
    jpeg_write_scanlines(&s.cinfo, &row, 1);
    return true;
}

bool TJpegFileWriter::Finish() {
    TState& s = *state_;
    if (!s.created || s.failed || s.cinfo.next_scanline != s.cinfo.image_height) {
        s.Abandon();
        return false;
    }
    if (setjmp(s.err.jump)) {
        s.Abandon();
        return false;
    }
    jpeg_finish_compress(&s.cinfo);
    jpeg_destroy_compress(&s.cinfo);
    s.created = false;
    // A full disk may show up only when buffered bytes are flushed or the file is closed, so both
    // results count. The close is a separate statement so that it runs even after a failed flush.
    const bool written = std::fflush(s.file) == 0 && !std::ferror(s.file);
    const bool closed = std::fclose(s.file) == 0;
    s.file = nullptr;
    if (!written || !closed) {
        s.Abandon();
        return false;
    }
    s.finished = true;
    return true;
}

}  // namespace platform::graphics
