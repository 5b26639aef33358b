#pragma once
// A JPEG written to a file row by row (baseline, 4:2:0, like EncodeJpeg): a picture
// too large to be held whole is written as its rows are made, in the memory of a
// few rows. A colour profile given goes into APP2 markers (split as they require).
#include <cstdint>
#include <memory>
#include <string>

namespace platform::graphics {

class TJpegFileWriter {
public:
    TJpegFileWriter();
    // A file begun and not finished is removed.
    ~TJpegFileWriter();
    TJpegFileWriter(const TJpegFileWriter&) = delete;
    TJpegFileWriter& operator=(const TJpegFileWriter&) = delete;

    // Creates file (replacing what is there) for a width x height picture of quality 1..100.
    bool Start(const std::string& file, int width, int height, int quality, const std::string& iccProfile = {});
    // The next row, width x 3 bytes of red, green, blue, top to bottom.
    bool WriteRow(const uint8_t* rgb);
    // True once every row was written and the file is complete.
    bool Finish();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

}  // namespace platform::graphics
