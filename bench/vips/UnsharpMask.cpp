// The editor's unsharp mask built from libvips operations, as a peer of its
// own for the sharpen benchmark: out = in + amount x (in - blur(in)), the blur a
// Gaussian of sigma 1 over the same taps as the editor's (weights down to
// exp(-4.5)), its levels rounded, the sum clipped to 0..255; written as a JPEG
// of quality 90 with its chroma subsampled, as ours. One process, one pipeline,
// as vips runs its own commands.
//
//   vips_unsharp_mask in.jpg out.jpg amount-percent
#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]) || argc != 4) {
        std::fprintf(stderr, "usage: vips_unsharp_mask in out amount\n");
        return 2;
    }
    const double amount = std::atof(argv[3]) / 100.0;
    VipsImage* in = vips_image_new_from_file(argv[1], "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    VipsImage *blur = nullptr, *difference = nullptr, *scaled = nullptr, *sum = nullptr, *out = nullptr;
    const bool ok = in && !vips_gaussblur(in, &blur, 1.0, "min_ampl", 0.011, nullptr) &&
                    !vips_subtract(in, blur, &difference, nullptr) &&
                    !vips_linear1(difference, &scaled, amount, 0.5, nullptr) &&
                    !vips_add(in, scaled, &sum, nullptr) && !vips_cast_uchar(sum, &out, nullptr) &&
                    !vips_image_write_to_file(out, argv[2], "Q", 90, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON, nullptr);
    for (VipsImage* image : {out, sum, scaled, difference, blur, in})
        if (image)
            g_object_unref(image);
    if (!ok)
        std::fprintf(stderr, "%s\n", vips_error_buffer());
    vips_shutdown();
    return ok ? 0 : 1;
}
