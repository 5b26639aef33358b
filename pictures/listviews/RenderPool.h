#pragma once
// The threads on which the thumbnail lists render: TRenderPool, shared by the
// folder thumbnail list's worker and the thumbnail view's worker.
#include "pictures/ImageUtils.h"

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One thread for each core the program may use (at most four), each below the ordinary priority, so
// that thumbnails give way to the user's own work and still come on a busy machine (a busy process
// beside them leaves them about a quarter of a core; the idle class would leave them nothing), while
// the worker that owns the pool lists its folder at the ordinary priority. The worker hands over no
// more pictures than there are threads, so that a picture that comes into view waits for no backlog.
// An abandoned picture is dropped if not begun, and its result dropped if begun, so that a new folder
// is listed at once. Every thread is joined by Stop, which the owner calls before it ends.
class TRenderPool {
public:
    struct TDone {
        uint64_t Id = 0;
        QImage Bitmap;
        int Width = 0, Height = 0;
        TDateTime Date = 0;  // the picture's date, when the pool reads dates
        std::exception_ptr Error;
    };

    // readDates: each rendered picture's date is read beside it (GetPictureDate; 0 when it fails).
    explicit TRenderPool(bool readDates = false);
    ~TRenderPool();
    TRenderPool(const TRenderPool&) = delete;
    TRenderPool& operator=(const TRenderPool&) = delete;

    int Size() const { return size_; }
    // Pictures handed over and not yet taken back (abandoned ones not counted).
    int InFlight() const;
    void Submit(uint64_t id, const std::string& path, const TThumbnailParams& params);
    // The owner only: waits for a finished picture. False when none is in flight or stop turned true.
    bool Take(TDone& done, const std::function<bool()>& stop);
    // Drops every picture handed over: nothing of it comes back.
    void Abandon();
    // Any thread: a waiting Take looks at its stop condition again.
    void Wake();
    // Ends the threads once the pictures they have begun are finished, and joins them.
    void Stop();

    // The render threads of every pool that are started and not joined yet (tests and benchmarks).
    static int Threads();

private:
    struct TJob {
        uint64_t Id = 0;
        std::string Path;
        TThumbnailParams Params;
        uint64_t Generation = 0;
    };
    void Run();

    const int size_;
    const bool readDates_;
    mutable std::mutex lock_;
    std::condition_variable wake_, finished_;
    bool quit_ = false;
    int idle_ = 0;
    int inFlight_ = 0;
    uint64_t generation_ = 0;
    std::deque<TJob> queue_;
    std::deque<TDone> done_;
    std::vector<std::thread> threads_;
};

// The render threads paint through Qt's raster engine, whose globals are made on first use and go at
// exit in the reverse order. Called on the main thread by every view that renders on a pool: those
// globals are made once there, and the workers' stop at exit is registered after them, so they
// outlive every render thread of a program that ends while a list renders.
void PrepareRenderingForExit();
