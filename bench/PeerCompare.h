#pragma once
// Whole processes against whole processes: a benchmark runs its own side as a
// child of itself ("--run ..." on its own program file) and the peer program
// beside it on the same input, in turn (the order swapped every round), and
// prints the minimum and the median of both, their ratio, the peaks of resident
// memory and how far the two outputs agree (PSNR of ours against the peer's).
//
// A benchmark's main starts with
//     if (argc > 2 && std::string(argv[1]) == "--run") return RunOurs(argc, argv);
// so that its own side pays for its start as the peer does.
#include "bench/PeerRun.h"
#include "platform/graphics/JpegCodec.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The peak signal-to-noise ratio of two pictures of one size over their three channels, in dB;
// 99 for equal pictures, -1 when they cannot be compared.
inline double Psnr(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const uchar* p = x.constScanLine(r);
        const uchar* q = y.constScanLine(r);
        for (int i = 0; i < x.width() * 3; ++i) {
            const double d = double(p[i]) - double(q[i]);
            sum += d * d;
        }
    }
    const double mse = sum / (double(x.width()) * x.height() * 3);
    return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

inline double PsnrOfFiles(const std::string& ours, const std::string& theirs) {
    return Psnr(platform::graphics::DecodeJpeg(ours), platform::graphics::DecodeJpeg(theirs));
}

// A JPEG vips writes as ours are written: at the quality given, chroma subsampled (vips leaves that
// out from quality 90 on by itself, which costs it a third more coding and makes the outputs differ in
// what the filters never touched).
inline std::string VipsJpeg(const std::string& file, int quality) {
    return file + "[Q=" + std::to_string(quality) + ",subsample-mode=on]";
}

// The runs of one side.
struct TSide {
    std::vector<double> Ms, CpuMs;
    long PeakKiB = 0;
    int Failures = 0;
    void Add(const TPeerRun& run) {
        if (run.Ms < 0) {
            ++Failures;
            return;
        }
        Ms.push_back(run.Ms);
        CpuMs.push_back(run.CpuMs);
        PeakKiB = std::max(PeakKiB, run.PeakKiB);
    }
};

struct TComparison {
    TSide Ours, Peer;
    double PsnrDb = -1;
    double CpuRatio() const { return Median(Ours.CpuMs) / Median(Peer.CpuMs); }
    double WallRatio() const { return Median(Ours.Ms) / Median(Peer.Ms); }
    double MemoryRatio() const { return Peer.PeakKiB > 0 ? double(Ours.PeakKiB) / double(Peer.PeakKiB) : -1; }
};

// Runs both sides in turn, runs rounds, the order swapped every round; ourOutput and peerOutput are
// the files they write, compared once at the end.
inline TComparison CompareProcesses(const std::vector<std::string>& ours, const std::vector<std::string>& peer,
                                    const std::string& ourOutput, const std::string& peerOutput, int rounds,
                                    const std::vector<std::string>& peerEnv = {}) {
    TComparison result;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            result.Ours.Add(RunPeer(ours));
            result.Peer.Add(RunPeer(peer, peerEnv));
        } else {
            result.Peer.Add(RunPeer(peer, peerEnv));
            result.Ours.Add(RunPeer(ours));
        }
    }
    result.PsnrDb = PsnrOfFiles(ourOutput, peerOutput);
    return result;
}

inline void PrintComparisonHeader(const char* peerName) {
    std::printf("%-22s %17s %17s %17s %17s %6s %6s %8s %7s\n", "", "albaro cpu ms", (std::string(peerName) + " cpu ms").c_str(),
                "albaro wall ms", (std::string(peerName) + " wall ms").c_str(), "cpu", "wall", "peak MB", "PSNR");
    std::printf("%-22s %17s %17s %17s %17s %6s %6s %8s %7s\n", "", "min / median", "min / median", "min / median",
                "min / median", "ratio", "ratio", "ours/peer", "dB");
}

// One row; returns whether the goals hold (cpu ratio at most cpuGoal, peak ratio at most memoryGoal
// when that is above 0, and a PSNR of at least psnrGoal).
inline bool PrintComparison(const std::string& name, const TComparison& c, double cpuGoal, double memoryGoal = 0,
                            double psnrGoal = 30) {
    if (c.Ours.Ms.empty() || c.Peer.Ms.empty()) {
        std::printf("%-22s did not run (albaro failed %d, peer failed %d)\n", name.c_str(), c.Ours.Failures,
                    c.Peer.Failures);
        return false;
    }
    const bool cpuMet = c.CpuRatio() <= cpuGoal;
    const bool memoryMet = memoryGoal <= 0 || c.MemoryRatio() <= memoryGoal;
    const bool agree = c.PsnrDb >= psnrGoal;
    char peak[32];
    std::snprintf(peak, sizeof peak, "%.0f/%.0f", c.Ours.PeakKiB / 1024.0, c.Peer.PeakKiB / 1024.0);
    std::printf("%-22s %8.0f /%7.0f %8.0f /%7.0f %8.0f /%7.0f %8.0f /%7.0f %6.2f %6.2f %8s %7.1f  cpu %s (<= %.2f)",
                name.c_str(), Min(c.Ours.CpuMs), Median(c.Ours.CpuMs), Min(c.Peer.CpuMs), Median(c.Peer.CpuMs),
                Min(c.Ours.Ms), Median(c.Ours.Ms), Min(c.Peer.Ms), Median(c.Peer.Ms), c.CpuRatio(), c.WallRatio(), peak,
                c.PsnrDb, cpuMet ? "met" : "MISSED", cpuGoal);
    if (memoryGoal > 0)
        std::printf(", memory %.2f %s (<= %.1f)", c.MemoryRatio(), memoryMet ? "met" : "MISSED", memoryGoal);
    if (!agree)
        std::printf(", outputs DIFFER (PSNR below %.0f dB)", psnrGoal);
    std::printf("\n");
    std::fflush(stdout);
    return cpuMet && memoryMet && agree;
}

}  // namespace bench
