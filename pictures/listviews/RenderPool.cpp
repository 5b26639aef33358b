/*
 * Renders thumbnails on a few low-priority threads and hands the results back to the worker that
 * owns the pool. A job goes through Submit into queue_, is picked up by a Run thread, rendered
 * without the lock and put into done_, where Take finds it in the order of completion, not of
 * submission. lock_ guards the queues, the counters and generation_; wake_ tells of new work or
 * the end, finished_ of results. Threads start on demand and live until Stop.
 */
#include "pictures/listviews/RenderPool.h"

#include "core/Threads.h"
#include "platform/process/Process.h"

#include <QColor>
#include <QPainter>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

// At most this many threads, this far below the ordinary priority, under this name in the process's
// thread list.
constexpr int kMaxRenderThreads = 4;
constexpr int kRenderNice = 5;
constexpr const char* kRenderThreadName = "thumbnails";
std::atomic<int> gRenderThreads{0};  // started and not yet joined, of every pool

// One thread for each core this process may use, at most four.
int PoolSize() {
    // Counts the affinity mask, so a process held to 2 of 16 cores gets 2 threads; if the call
    // fails, 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(cores, 1, kMaxRenderThreads);
}

}  // namespace

TRenderPool::TRenderPool(bool readDates) : size_(PoolSize()), readDates_(readDates) {}

TRenderPool::~TRenderPool() { Stop(); }

int TRenderPool::Threads() { return gRenderThreads.load(); }

int TRenderPool::InFlight() const {
    std::lock_guard<std::mutex> guard(lock_);
    return inFlight_;
}

void TRenderPool::Submit(uint64_t id, const std::string& path, const TThumbnailParams& params) {
    std::lock_guard<std::mutex> guard(lock_);
    if (quit_)
        return;
    queue_.push_back({id, path, params, generation_});
    ++inFlight_;
    // A thread more while every one is busy, up to the pool's size.
    if (idle_ < static_cast<int>(queue_.size()) && static_cast<int>(threads_.size()) < size_) {
        // A notified thread counts as idle until it wakes: with one idle thread, a second quick
        // Submit finds 1 < 2 and starts another.
        threads_.emplace_back([this] { Run(); });
        ++gRenderThreads;
    }
    wake_.notify_one();
}

bool TRenderPool::Take(TDone& done, const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> held(lock_);
    // stop runs with lock_ held, so it must not call back into the pool.
    finished_.wait(held, [&] { return !done_.empty() || inFlight_ == 0 || stop(); });
    if (done_.empty() || stop())
        return false;
    done = std::move(done_.front());
    done_.pop_front();
    --inFlight_;
    return true;
}

void TRenderPool::Abandon() {
    std::lock_guard<std::mutex> guard(lock_);
    // Each job carries the generation it was submitted under. Run compares it after rendering, so
    // a picture begun before this line is dropped there.
    ++generation_;
    queue_.clear();
    done_.clear();
    inFlight_ = 0;
}

void TRenderPool::Wake() {
    // Held so that the signal cannot fall between a Take's test of its condition and its going to
    // sleep.
    std::lock_guard<std::mutex> guard(lock_);
    finished_.notify_all();
}

void TRenderPool::Stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
        queue_.clear();
        // Moved out so that the joins run without lock_, which the ending threads need; a later
        // Stop, as from the destructor, finds none left.
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
        --gRenderThreads;
    }
}

void TRenderPool::Run() {
    pthread_setname_np(pthread_self(), kRenderThreadName);
    platform::process::LowerCurrentThreadPriority(kRenderNice);
    std::unique_lock<std::mutex> held(lock_);
    while (true) {
        ++idle_;
        wake_.wait(held, [&] { return quit_ || !queue_.empty(); });
        --idle_;
        if (quit_)
            break;
        TJob job = std::move(queue_.front());
        queue_.pop_front();
        held.unlock();
        TDone done;
        done.Id = job.Id;
        // An exception leaving a thread function would end the program, so it travels to the owner
        // in Error.
        try {
            done.Bitmap = GetImageUtils()->LoadThumbnailFromParams(job.Path, job.Params, &done.Width, &done.Height);
        } catch (...) {
            done.Error = std::current_exception();
        }
        if (readDates_ && !done.Bitmap.isNull()) {
            try {
                done.Date = GetImageUtils()->GetPictureDate(job.Path);
            } catch (const std::exception&) {
                done.Date = 0;
            }
        }
        held.lock();
        if (job.Generation == generation_ && !quit_) {
            done_.push_back(std::move(done));
            finished_.notify_all();
        }
    }
    held.unlock();
    GetImageUtils()->EndThreadUse();
}

void PrepareRenderingForExit() {
    static const bool prepared = [] {
        QImage picture(8, 8, QImage::Format_RGB888);
        picture.fill(QColor(Qt::white));
        const QImage smaller = picture.scaled(4, 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&picture);
        painter.drawImage(QRect(0, 0, 4, 4), smaller);
        painter.end();
        return std::atexit(StopAllThreads) == 0;
    }();
    (void)prepared;
}
