/*
 * Replaces the real burner without hardware, threads or timers: the recorder's calls just read or
 * change public fields. A test fills them, lets the recorder prepare and start, then calls
 * FinishWrite, which sends the outcome back through the inherited callback.
 */
#pragma once
// A burner whose devices and medium the test sets and whose writes end when the test says.
#include "platform/disc/Disc.h"

#include <string>
#include <vector>

namespace disctest {

class FakeBurner : public platform::disc::TBurner {
public:
    struct Device {
        std::string Name;
        uint32_t Caps = 0;
    };
    std::vector<Device> Drives;
    platform::disc::TMedium MediumNow;
    int64_t PrepareBlocks = -1;  // -1: the estimate of the job's files
    std::string PrepareError;
    platform::disc::TWriteJob LastJob;
    std::string Selected;
    // Counters rather than flags, so that a test can also prove a step was left out or not
    // repeated.
    int Prepared = 0, Started = 0, Cancelled = 0, Erased = 0, Ejected = 0;
    int64_t Bytes = 0;
    int Percent = 0;
    bool Writing = false;

    std::vector<std::string> Devices() override {
        std::vector<std::string> names;
        for (const auto& d : Drives) names.push_back(d.Name);
        return names;
    }
    uint32_t Capabilities(const std::string& device) override {
        for (const auto& d : Drives)
            if (d.Name == device) return d.Caps;
        // An unknown name counts as a drive that cannot write.
        return 0;
    }
    void SelectDevice(const std::string& device) override { Selected = device; }
    platform::disc::TMedium Medium() override { return MediumNow; }
    int64_t PrepareWrite(const platform::disc::TWriteJob& job, std::string& error) override {
        ++Prepared;
        // Kept before the error check, so the job of a failed preparation can be inspected too.
        LastJob = job;
        if (!PrepareError.empty()) {
            error = PrepareError;
            return -1;
        }
        return PrepareBlocks >= 0 ? PrepareBlocks : platform::disc::EstimateLayoutBlocks(job.Files);
    }
    void StartWrite() override {
        ++Started;
        Writing = true;
    }
    void CancelWrite() override { ++Cancelled; }
    bool Busy() override { return Writing; }
    int64_t BytesWritten() override { return Bytes; }
    void StartErase() override { ++Erased; }
    int ErasePercent() override { return Percent; }
    void Eject() override { ++Ejected; }

    void FinishWrite(const std::string& error) {
        // Cleared first, so that Busy already answers false inside the callback.
        Writing = false;
        OnWriteFinished(error);
    }
};

}  // namespace disctest
