#pragma once
// Colour profiles made by the tests with LittleCMS, and colours turned through them,
// for pictures in the colours of a camera's wide-gamut RGB or of a CMYK printer.
// A test program that includes this links lcms2.
#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace colourtest {

using Rgb = std::array<int, 3>;

inline std::string SaveProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

inline void Describe(cmsHPROFILE profile, const char* text) {
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
}

// Adobe RGB (1998) from its published numbers: its primaries, the D65 white and a gamma of 563/256.
inline std::string WideRgbProfile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    Describe(profile, "Wide-gamut RGB made by the tests");
    return SaveProfile(profile);
}

inline std::string SrgbProfile() { return SaveProfile(cmsCreate_sRGBProfile()); }

// A grey of the gamma (2.2 as most grey pictures are tagged, 1.0 for linear light).
inline std::string GreyProfile(double exponent = 2.2) {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, exponent);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    Describe(profile, "Grey made by the tests");
    return SaveProfile(profile);
}

// The printer's inks of the CMYK profile below: each ink and black darken
// steeply and not in proportion, unlike the plain formula that takes a file without
// a profile to be (1 - c)(1 - k), so that its colours tell which of the two was used.
inline std::array<double, 3> InkToSrgb(double c, double m, double y, double k) {
    const double black = std::pow(1 - k, 1.2);
    return {std::pow(1 - c, 1.6) * black, std::pow(1 - m, 1.6) * black, std::pow(1 - y, 1.6) * black};
}

// A CMYK output profile (CMYK to Lab in a table) of those inks.
inline std::string InkCmykProfile() {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_NOCACHE);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        table,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            const std::array<double, 3> rgb = InkToSrgb(in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0,
                                                        in[3] / 65535.0);
            cmsCIELab colour;
            cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb.data(), &colour, 1);
            cmsFloat2LabEncoded(out, &colour);
            return TRUE;
        },
        toLab, 0);
    cmsDeleteTransform(toLab);
    // The form the table is stored in wants curves before and after it; straight ones here.
    cmsPipeline* toPcs = cmsPipelineAlloc(nullptr, 4, 3);
    cmsPipelineInsertStage(toPcs, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(toPcs, cmsAT_END, table);
    cmsPipelineInsertStage(toPcs, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigAToB0Tag, toPcs);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    Describe(profile, "Steep inks made by the tests");
    cmsPipelineFree(toPcs);
    return SaveProfile(profile);
}

// An sRGB colour in the numbers of another RGB profile (relative colorimetric).
inline Rgb FromSrgb(const std::string& profile, const Rgb& colour) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE other = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, other, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    const uint8_t in[3] = {uint8_t(colour[0]), uint8_t(colour[1]), uint8_t(colour[2])};
    uint8_t out[3] = {};
    cmsDoTransform(t, in, out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(other);
    cmsCloseProfile(srgb);
    return {out[0], out[1], out[2]};
}

// The sRGB colour of numbers in another RGB profile (relative colorimetric).
inline Rgb ToSrgb(const std::string& profile, const Rgb& colour) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE other = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHTRANSFORM t = cmsCreateTransform(other, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    const uint8_t in[3] = {uint8_t(colour[0]), uint8_t(colour[1]), uint8_t(colour[2])};
    uint8_t out[3] = {};
    cmsDoTransform(t, in, out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(other);
    cmsCloseProfile(srgb);
    return {out[0], out[1], out[2]};
}

inline void WriteProfileFile(const std::filesystem::path& file, const std::string& profile) {
    std::ofstream(file, std::ios::binary) << profile;
}

}  // namespace colourtest
