// vav_iz2: converts between JPEG 2000 and the formats the main program works in.
//   decode: vav_iz2 -i <in.jp2> -o <out.jpg> -q <JPEG quality 1..100> [-d <levels>]
//   encode: vav_iz2 -i <in.bmp> -o <out.jp2> -r <rate>
// The rate is a compression ratio from 1 (lossless) to 20; a value above 20 is a
// quality in percent (90 gives about 5:1). -d leaves out that many of the
// codestream's resolution levels (each halves both sides; no more than it has): a
// thumbnail's copy costs a fraction of the whole decode. The program reports
// through its output file: the caller checks that it exists and is not empty.
// Exit code 0 on success.
#include "tools/j2kconv/Jp2Codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    std::string in, out;
    int quality = -1, rate = -1, reduce = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "-i") in = argv[i + 1];
        else if (key == "-o") out = argv[i + 1];
        else if (key == "-q") quality = std::atoi(argv[i + 1]);
        else if (key == "-r") rate = std::atoi(argv[i + 1]);
        else if (key == "-d") reduce = std::clamp(std::atoi(argv[i + 1]), 0, 32);
    }
    if (in.empty() || out.empty() || (quality < 0) == (rate < 0)) {
        std::fprintf(stderr, "usage: vav_iz2 -i <in> -o <out> (-q <quality> [-d <levels>] | -r <rate>)\n");
        return 1;
    }
    const bool ok = rate >= 0 ? EncodeJpeg2000(in, out, rate)
                              : ConvertJpeg2000ToJpeg(in, out, std::clamp(quality, 1, 100), reduce);
    return ok ? 0 : 2;
}
