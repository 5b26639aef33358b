// The burner on libburn (drives, media, writing, erasing), libisofs (the ISO 9660
// layout with Joliet and Rock Ridge) and libisoburn (sessions: the last one
// imported, a new one grown onto the medium, emulated on overwritable media
// and on the files that stand in for drives). An ISO image file is made by
// libisofs alone and written by a thread of its own.
#include "platform/disc/Disc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <libburn/libburn.h>
#include <libisofs/libisofs.h>
#include <libisoburn/libisoburn.h>

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::disc {

namespace {

namespace fs = std::filesystem;

// libisoburn declares the libburn structs at global scope, libburn in C++ in
// its namespace: the same C structs under two names.
::burn_drive* Iso(burn::burn_drive* drive) { return reinterpret_cast<::burn_drive*>(drive); }
::burn_drive_info** Iso(burn::burn_drive_info** info) { return reinterpret_cast<::burn_drive_info**>(info); }
::burn_write_opts* Iso(burn::burn_write_opts* opts) { return reinterpret_cast<::burn_write_opts*>(opts); }
burn::burn_disc* Burn(::burn_disc* disc) { return reinterpret_cast<burn::burn_disc*>(disc); }
::burn_source* Iso(burn::burn_source* source) { return reinterpret_cast<::burn_source*>(source); }

bool InitLibraries() {
    static const bool ready = [] {
        char message[1024] = {};
        if (isoburn_initialize(message, 0) <= 0)
            return false;
        // The program's own signal handling stays as it is.
        burn::burn_set_signal_handling(nullptr, nullptr, 1);
        // Messages are queued for the job's error text, never printed.
        burn::burn_msgs_set_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"),
                                       const_cast<char*>("albaro : "));
        iso_set_msgs_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"),
                                const_cast<char*>("albaro : "));
        return true;
    }();
    return ready;
}

// The most severe of the messages that next() hands out one by one (their text and
// level), with the blanks at its end cut; "" when none.
template <typename Next>
std::string WorstMessage(Next next) {
    std::string worst, text;
    int worstLevel = -1, level = 0;
    while (next(text, level)) {
        if (level >= worstLevel) {
            worstLevel = level;
            worst = text;
        }
    }
    while (!worst.empty() && std::isspace(static_cast<unsigned char>(worst.back())))
        worst.pop_back();
    return worst;
}

// The most severe queued message of at least SORRY ("" when none), and empties the queue.
std::string DrainMessages() {
    return WorstMessage([](std::string& text, int& level) {
        int code = 0, osErrno = 0;
        char buffer[BURN_MSGS_MESSAGE_LEN] = {};
        char severity[80] = {};
        if (burn::burn_msgs_obtain(const_cast<char*>("SORRY"), &code, buffer, &osErrno, severity) <= 0)
            return false;
        level = 0;
        burn::burn_text_to_sev(severity, &level, 0);
        text = buffer;
        return true;
    });
}

// The same of libisofs' own queue, which the making of an image file reports to.
std::string DrainImageMessages() {
    std::vector<char> buffer(ISO_MSGS_MESSAGE_LEN, '\0');
    return WorstMessage([&buffer](std::string& text, int& level) {
        int code = 0, image = 0;
        char severity[80] = {};
        if (iso_obtain_msgs(const_cast<char*>("SORRY"), &code, &image, buffer.data(), severity) <= 0)
            return false;
        level = 0;
        iso_text_to_sev(severity, &level);
        text = buffer.data();
        return true;
    });
}

bool Contains(const std::string& text, const char* part) {
    auto it = std::search(text.begin(), text.end(), part, part + std::strlen(part),
                          [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) ==
                                                      std::toupper(static_cast<unsigned char>(b)); });
    return it != text.end();
}

// libburn's words for the conditions the recorder tells apart, as the writer texts.
std::string MapWriterError(const std::string& text) {
    if (Contains(text, "medium not present") || Contains(text, "no medium") || Contains(text, "3A 0"))
        return ErrorMediumNotPresent;
    if (Contains(text, "command sequence") || Contains(text, "2C 00"))
        return ErrorCommandSequence;
    if (Contains(text, "incompatible medium") || Contains(text, "unsuitable") || Contains(text, "not writeable") ||
        Contains(text, "closed"))
        return ErrorIncompatibleMedium;
    return text.empty() ? std::string("WRITER ERROR [UNKNOWN]") : "WRITER ERROR [" + text + "]";
}

struct TDevice {
    std::string Name;
    std::string Address;
    uint32_t Caps = 0;
};

// A drive held for one operation; released (and the info freed) when it goes.
class TGrab {
public:
    bool Acquire(const std::string& address, int flags) {
        std::string adr = address;
        if (isoburn_drive_aquire(Iso(&info_), adr.data(), flags) <= 0 || !info_) {
            info_ = nullptr;
            return false;
        }
        drive_ = info_[0].drive;
        return true;
    }
    void Release(bool eject) {
        if (drive_)
            isoburn_drive_release(Iso(drive_), eject ? 1 : 0);
        if (info_)
            burn::burn_drive_info_free(info_);
        drive_ = nullptr;
        info_ = nullptr;
    }
    ~TGrab() { Release(false); }
    burn::burn_drive* Drive() const { return drive_; }

private:
    burn::burn_drive_info* info_ = nullptr;
    burn::burn_drive* drive_ = nullptr;
};

int MediumStatus(burn::burn_disc_status status) {
    switch (status) {
        case burn::BURN_DISC_BLANK: return 0;
        case burn::BURN_DISC_APPENDABLE: return 1;
        case burn::BURN_DISC_FULL: return 2;
        case burn::BURN_DISC_EMPTY: return -1;
        default: return 3;
    }
}

// The folder of the image at a disc path, made as needed; nullptr on failure.
IsoDir* MakeFolder(IsoImage* image, const fs::path& folder) {
    IsoDir* dir = iso_image_get_root(image);
    for (const fs::path& part : folder) {
        const std::string name = part.string();
        if (name.empty() || name == "/")
            continue;
        IsoNode* node = nullptr;
        if (iso_dir_get_node(dir, name.c_str(), &node) == 1 && node) {
            if (iso_node_get_type(node) != LIBISO_DIR)
                return nullptr;
            dir = reinterpret_cast<IsoDir*>(node);
            continue;
        }
        IsoDir* made = nullptr;
        if (iso_tree_add_new_dir(dir, name.c_str(), &made) < 0)
            return nullptr;
        dir = made;
    }
    return dir;
}

// Hands an image file to the disk while it grows: every few milliseconds the
// part written since is queued for writing (without waiting for it), so that the
// one fsync at its end finds little left and the page cache does not fill up.
class TWriteBehind {
public:
    ~TWriteBehind() { Stop(); }

    void Start(const std::string& file) {
        Stop();
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            return;
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    void Run() {
        off_t queued = 0;
        std::unique_lock<std::mutex> held(lock_);
        while (!wake_.wait_for(held, std::chrono::milliseconds(20), [this] { return stop_; })) {
            held.unlock();
            struct stat st {};
            if (::fstat(fd_, &st) == 0 && st.st_size > queued) {
                ::sync_file_range(fd_, queued, st.st_size - queued, SYNC_FILE_RANGE_WRITE);
                queued = st.st_size;
            }
            held.lock();
        }
    }

    int fd_ = -1;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = true;
    std::thread thread_;
};

// Writes the image that libisofs makes into a file, in a thread of its own.
// libisofs' ring buffer wakes its reader for each 2 KiB block that comes in and its
// producer for each block taken out, so a reader that takes blocks as they come
// (as libburn does, a sector at a time) keeps both threads waking each other all
// along: that was most of the processor time of an image. This reader takes a
// whole chunk and only once it is all in the buffer, so each side wakes about once
// a chunk.
// The chunks go to the disk directly where the file system takes that (O_DIRECT):
// not copied into the page cache and written back from there, which took a third of
// the processor time left, and the user's cache stays as it was. The file is forced
// to the disk at its end all the same (its size and the device's cache).
class TImageFileWriter {
public:
    ~TImageFileWriter() { Stop(); }

    // Writes the source's whole image into the open file, which it closes when done.
    // True when the writes go to the disk directly.
    bool Start(burn::burn_source* source, int fd) {
        Stop();
        source_ = source;
        fd_ = fd;
        stop_ = false;
        done_ = false;
        readFailed_ = false;
        written_ = 0;
        error_.clear();
        const int flags = ::fcntl(fd_, F_GETFL);
        const bool direct = flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0;
        direct_ = direct;
        thread_ = std::thread([this] { Run(); });
        return direct;
    }

    // Ends a write under way (the image is left unfinished) and waits for the thread.
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        CloseFile();
    }

    bool Done() const { return done_; }
    int64_t BytesWritten() const { return written_; }
    // Once done: whether libisofs failed to make the image (its messages tell why).
    bool ReadFailed() const { return readFailed_; }
    // Once done: the reason the file could not take the image; "" when it did.
    const std::string& FileError() const { return error_; }

private:
    static constexpr size_t kChunk = 1 << 20;  // a quarter of the ring buffer
    static constexpr size_t kWritePiece = 64 << 10;
    static constexpr size_t kAlignment = 4096;  // of direct writes: the largest logical block of a disk

    // Waits until the buffer holds the next bytes, or libisofs has ended (well or not);
    // false once stopped.
    bool WaitForChunk(size_t bytes) {
        for (;;) {
            if (stop_)
                return false;
            size_t size = 0;
            size_t free = 0;
            const int state = iso_ring_buffer_get_status(Iso(source_), &size, &free);
            if (state != 1 || size - free >= bytes)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void Run() {
        const off_t total = source_->get_size(source_);
        std::unique_ptr<unsigned char, decltype(&std::free)> buffer(
            static_cast<unsigned char*>(std::aligned_alloc(kAlignment, kChunk)), &std::free);
        unsigned char* chunk = buffer.get();
        if (!chunk) {
            error_ = std::strerror(ENOMEM);
            ::close(fd_);
            fd_ = -1;
            done_ = true;
            return;
        }
        off_t done = 0;
        while (done < total) {
            const size_t bytes = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(kChunk), total - done));
            if (!WaitForChunk(bytes))
                return;
            if (source_->read_xt(source_, chunk, static_cast<int>(bytes)) != static_cast<int>(bytes)) {
                readFailed_ = true;
                break;
            }
            if (!WriteAll(chunk, bytes))
                break;
            done += static_cast<off_t>(bytes);
            written_ = done;
        }
        if (!readFailed_ && error_.empty() && ::fsync(fd_) != 0)
            error_ = std::strerror(errno);
        if (::close(fd_) != 0 && !readFailed_ && error_.empty())
            error_ = std::strerror(errno);
        fd_ = -1;
        done_ = true;
    }

    // Directly in one write; else (and for what a direct write does not take, such as
    // an image's end off the disk's block size) through the page cache in pieces of
    // 64 KiB: it puts a larger write into larger folios, and on a virtual machine those
    // came from memory the host had taken back, so that filling them cost up to four
    // times the processor time now and then.
    bool WriteAll(const unsigned char* data, size_t bytes) {
        while (bytes > 0) {
            const ssize_t n = ::write(fd_, data, direct_ ? bytes : std::min(bytes, kWritePiece));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EINVAL && direct_) {
                direct_ = false;
                const int flags = ::fcntl(fd_, F_GETFL);
                if (flags >= 0 && ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) == 0)
                    continue;
            }
            if (n <= 0) {
                error_ = std::strerror(n < 0 ? errno : ENOSPC);
                return false;
            }
            data += n;
            bytes -= static_cast<size_t>(n);
        }
        return true;
    }

    void CloseFile() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    burn::burn_source* source_ = nullptr;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<bool> readFailed_{false};
    std::atomic<int64_t> written_{0};
    bool direct_ = false;  // the thread's once started
    std::string error_;    // the thread's until done
};

// The options of an image file, as libisoburn sets them for a new image on a blank
// medium (its defaults, Rock Ridge and Joliet), starting at block 0 as a plain image
// does: ISO level 2, Joliet paths over 240 characters, folders deeper than 8 levels
// moved to "/.rr_moved" (see PrepareWrite), each file's and folder's own time in the ISO
// 9660 and Joliet records as in Rock Ridge (not the time of writing), the files in the
// tree's order, a ring buffer of 4 MiB.
IsoWriteOpts* ImageFileOptions() {
    IsoWriteOpts* options = nullptr;
    if (iso_write_opts_new(&options, 0) < 0)
        return nullptr;
    iso_write_opts_set_iso_level(options, 2);
    iso_write_opts_set_rockridge(options, 1);
    iso_write_opts_set_joliet(options, 1);
    iso_write_opts_set_joliet_longer_paths(options, 1);
    char relocation[] = ".rr_moved";
    iso_write_opts_set_rr_reloc(options, relocation, 1);
    iso_write_opts_set_allow_deep_paths(options, 1);
    iso_write_opts_set_relaxed_vol_atts(options, 1);
    iso_write_opts_set_dir_rec_mtime(options, 1 | 2 | 4);  // ISO 9660, Joliet, ISO 9660:1999
    iso_write_opts_set_sort_files(options, 0);
    iso_write_opts_set_default_dir_mode(options, 0555);
    iso_write_opts_set_default_file_mode(options, 0444);
    iso_write_opts_set_fifo_size(options, 2048);
    iso_write_opts_set_ms_block(options, 0);
    iso_write_opts_set_appendable(options, 0);
    return options;
}

class TLibBurnBurner : public TBurner {
public:
    TLibBurnBurner(const std::vector<std::string>& extraDrives, bool systemDrives) {
        poll_.setInterval(50);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        if (!InitLibraries())
            return;
        if (systemDrives)
            Scan();
        for (const std::string& address : extraDrives)
            devices_.push_back({address, address, CapWriteCDR | CapWriteCDRW});
        DrainMessages();
    }

    ~TLibBurnBurner() override {
        poll_.stop();
        if (state_ == State::Writing && imageSource_) {
            imageWriter_.Stop();
        } else if (state_ == State::Writing || state_ == State::Erasing) {
            // The library's threads must end before the drive goes.
            if (grab_.Drive())
                burn::burn_drive_cancel(grab_.Drive());
            for (int i = 0; i < 600 && burn::burn_drive_get_status(grab_.Drive(), nullptr) != burn::BURN_DRIVE_IDLE;
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        writeBehind_.Stop();
        if (state_ == State::Prepared)
            CancelWrite();
        FreeJob();
        RemoveTempImage();
    }

    std::vector<std::string> Devices() override {
        std::vector<std::string> names;
        for (const TDevice& device : devices_)
            names.push_back(device.Name);
        return names;
    }

    uint32_t Capabilities(const std::string& device) override {
        const TDevice* found = Find(device);
        return found ? found->Caps : 0;
    }

    void SelectDevice(const std::string& device) override {
        const TDevice* found = Find(device);
        selected_ = found ? found->Address : std::string();
    }

    TMedium Medium() override {
        TMedium medium;
        if (selected_.empty())
            return medium;
        if (state_ != State::Idle)
            return lastMedium_;
        TGrab grab;
        if (!grab.Acquire(selected_, 0)) {
            DrainMessages();
            return lastMedium_ = medium;
        }
        burn::burn_drive* drive = grab.Drive();
        medium.Status = MediumStatus(isoburn_disc_get_status(Iso(drive)));
        medium.Erasable = medium.Status >= 0 && isoburn_disc_erasable(Iso(drive)) != 0;
        if (medium.Status == 0 || medium.Status == 1)
            medium.FreeBlocks = std::max<int64_t>(0, isoburn_disc_available_space(Iso(drive), nullptr) / BlockSize);
        if (medium.Status == 1 || medium.Status == 2) {
            if (isoburn_toc_disc* toc = isoburn_toc_drive_get_disc(Iso(drive))) {
                int sessions = 0;
                isoburn_toc_disc_get_sessions(toc, &sessions);
                medium.Sessions = sessions;
                isoburn_toc_disc_free(toc);
            }
        }
        int profile = 0;
        char name[80] = {};
        if (burn::burn_disc_get_profile(drive, &profile, name) > 0)
            medium.Type = name;
        grab.Release(false);
        DrainMessages();
        return lastMedium_ = medium;
    }

    int64_t PrepareWrite(const TWriteJob& job, std::string& error) override {
        error.clear();
        if (state_ != State::Idle) {
            error = "WRITER ERROR [DRIVE BUSY]";
            return -1;
        }
        DrainMessages();
        if (!job.ImageFile.empty())
            return PrepareImageFile(job, error);
        if (selected_.empty() || !grab_.Acquire(selected_, 1 | 4)) {
            DrainMessages();
            error = ErrorMediumNotPresent;
            return -1;
        }
        burn::burn_drive* drive = grab_.Drive();
        const burn::burn_disc_status status = isoburn_disc_get_status(Iso(drive));
        if (status == burn::BURN_DISC_EMPTY) {
            return Fail(ErrorMediumNotPresent, error);
        }
        if (status != burn::BURN_DISC_BLANK && status != burn::BURN_DISC_APPENDABLE)
            return Fail(ErrorIncompatibleMedium, error);

        isoburn_read_opts* readOpts = nullptr;
        isoburn_ropt_new(&readOpts, 0);
        isoburn_ropt_set_extensions(readOpts, job.ImportLastSession ? 0 : isoburn_ropt_pretend_blank);
        const int read = isoburn_read_image(Iso(drive), readOpts, &image_);
        isoburn_ropt_destroy(&readOpts, 0);
        if (read <= 0 || !image_)
            return Fail(MapWriterError(DrainMessages()), error);
        iso_image_set_volume_id(image_, job.VolumeId.c_str());
        if (!AddFiles(job, error))
            return -1;

        isoburn_igopt_new(&genOpts_, 0);
        isoburn_igopt_set_level(genOpts_, 2);
        isoburn_igopt_set_extensions(genOpts_, isoburn_igopt_rockridge | isoburn_igopt_joliet);
        isoburn_igopt_set_relaxed(genOpts_, isoburn_igopt_joliet_longer_paths);
        // Folders deeper than 8 levels move to "/.rr_moved" in the ISO 9660 tree, which Rock
        // Ridge readers hide (RE) and put back in place: readers that take relocated folders
        // only from a relocation folder of that name (libarchive's) refuse the image otherwise.
        char relocation[] = ".rr_moved";
        isoburn_igopt_set_rr_reloc(genOpts_, relocation, 1);
        if (isoburn_prepare_disc(Iso(drive), &disc_, genOpts_) <= 0 || !disc_)
            return Fail(MapWriterError(DrainMessages()), error);
        int64_t blocks = 0;
        int sessionCount = 0;
        burn::burn_session** sessions = burn::burn_disc_get_sessions(Burn(disc_), &sessionCount);
        for (int s = 0; s < sessionCount; ++s) {
            int trackCount = 0;
            burn::burn_track** tracks = burn::burn_session_get_tracks(sessions[s], &trackCount);
            for (int t = 0; t < trackCount; ++t)
                blocks += burn::burn_track_get_sectors(tracks[t]);
        }
        writeOpts_ = burn::burn_write_opts_new(drive);
        burn::burn_write_opts_set_multi(writeOpts_, job.Finalize ? 0 : 1);
        burn::burn_write_opts_set_simulate(writeOpts_, 0);
        burn::burn_write_opts_set_underrun_proof(writeOpts_, 1);
        burn::burn_write_opts_set_perform_opc(writeOpts_, 0);
        job_ = job;
        state_ = State::Prepared;
        return blocks;
    }

    void StartWrite() override {
        if (state_ != State::Prepared)
            return;
        bytesWritten_ = 0;
        leadSignalled_ = false;
        state_ = State::Writing;
        if (imageSource_) {
            if (!imageWriter_.Start(imageSource_, imageFd_))
                writeBehind_.Start(tempImage_);  // the page cache hands it to the disk as it grows
            imageFd_ = -1;                       // the writer's now
            poll_.start();
            return;
        }
        burn::burn_drive_set_speed(grab_.Drive(), 0, 0);  // 0: the highest
        isoburn_disc_write(Iso(writeOpts_), disc_);
        poll_.start();
    }

    void CancelWrite() override {
        if (state_ != State::Prepared)
            return;
        if (disc_)
            isoburn_cancel_prepared_write(Iso(grab_.Drive()), nullptr, 0);
        FreeJob();
        grab_.Release(false);
        RemoveTempImage();
        DrainMessages();
        state_ = State::Idle;
    }

    bool Busy() override { return state_ == State::Writing || state_ == State::Erasing; }
    int64_t BytesWritten() override { return bytesWritten_; }

    void StartErase() override {
        if (state_ != State::Idle || selected_.empty()) {
            if (OnEraseFinished)
                OnEraseFinished(true);
            return;
        }
        DrainMessages();
        if (!grab_.Acquire(selected_, 1) || !isoburn_disc_erasable(Iso(grab_.Drive()))) {
            grab_.Release(false);
            DrainMessages();
            QTimer::singleShot(0, &poll_, [this] {
                if (OnEraseFinished)
                    OnEraseFinished(true);
            });
            return;
        }
        erasePercent_ = 0;
        state_ = State::Erasing;
        isoburn_disc_erase(Iso(grab_.Drive()), 1);
        poll_.start();
    }

    int ErasePercent() override { return erasePercent_; }

    void Eject() override {
        if (selected_.empty() || state_ != State::Idle)
            return;
        TGrab grab;
        if (grab.Acquire(selected_, 0))
            grab.Release(selected_.rfind("stdio:", 0) != 0);
        DrainMessages();
    }

private:
    enum class State { Idle, Prepared, Writing, Erasing };

    // The job's files under their disc paths in image_; false with the reason in error
    // (the job given up).
    bool AddFiles(const TWriteJob& job, std::string& error) {
        for (const TLayoutFile& file : job.Files) {
            const fs::path discPath(file.DiscPath);
            IsoDir* folder = MakeFolder(image_, discPath.parent_path());
            const std::string name = discPath.filename().string();
            if (!folder || name.empty()) {
                Fail("WRITER ERROR [BAD DISC PATH " + file.DiscPath + "]", error);
                return false;
            }
            IsoNode* old = nullptr;
            if (iso_dir_get_node(folder, name.c_str(), &old) == 1 && old)
                iso_node_remove(old);  // a file of the imported session gives way
            std::error_code ec;
            const std::string local = fs::absolute(file.LocalFile, ec).string();
            IsoNode* node = nullptr;
            if (iso_tree_add_new_node(image_, folder, name.c_str(), local.c_str(), &node) < 0) {
                Fail("WRITER ERROR [CANNOT ADD " + file.LocalFile + "]", error);
                return false;
            }
        }
        return true;
    }

    // An ISO image file: a new image (as libisoburn makes one for a blank medium) made
    // by libisofs, which starts producing it at once; StartWrite writes it. It grows in
    // a file of its own beside the target and replaces the target only once it is
    // complete and on the disk.
    int64_t PrepareImageFile(const TWriteJob& job, std::string& error) {
        DrainImageMessages();
        const fs::path target(job.ImageFile);
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            error = "WRITER ERROR [CANNOT CREATE " + job.ImageFile + ": " + std::strerror(errno) + "]";
            return -1;
        }
        fchmod(fd, 0644);
        imageFd_ = fd;
        tempImage_ = pattern;
        if (iso_image_new("ISOIMAGE", &image_) < 0 || !image_)
            return Fail(ImageError(DrainImageMessages()), error);
        iso_node_set_permissions(reinterpret_cast<IsoNode*>(iso_image_get_root(image_)), 0755);
        iso_image_set_truncate_mode(image_, 1, 255);
        iso_image_set_volume_id(image_, job.VolumeId.c_str());
        if (!AddFiles(job, error))
            return -1;
        IsoWriteOpts* options = ImageFileOptions();
        ::burn_source* source = nullptr;
        const int made = options ? iso_image_create_burn_source(image_, options, &source) : -1;
        if (options)
            iso_write_opts_free(options);
        imageSource_ = made < 0 ? nullptr : reinterpret_cast<burn::burn_source*>(source);
        if (!imageSource_) {
            return Fail(ImageError(DrainImageMessages()), error);
        }
        job_ = job;
        state_ = State::Prepared;
        return static_cast<int64_t>(imageSource_->get_size(imageSource_)) / BlockSize;
    }

    static std::string ImageError(const std::string& text) {
        return text.empty() ? std::string("WRITER ERROR [UNKNOWN]") : "WRITER ERROR [" + text + "]";
    }

    void Scan() {
        burn::burn_drive_info* list = nullptr;
        unsigned int count = 0;
        int result = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((result = burn::burn_drive_scan(&list, &count)) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (result <= 0 || !list)
            return;
        for (unsigned int i = 0; i < count; ++i) {
            const burn::burn_drive_info& info = list[i];
            char adr[BURN_DRIVE_ADR_LEN] = {};
            if (burn::burn_drive_get_adr(&list[i], adr) <= 0)
                continue;
            TDevice device;
            device.Address = adr;
            std::string vendor = info.vendor;
            std::string product = info.product;
            auto trim = [](std::string& s) {
                while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
                    s.pop_back();
            };
            trim(vendor);
            trim(product);
            device.Name = vendor + " " + product + " (" + device.Address + ")";
            if (info.write_cdr)
                device.Caps |= CapWriteCDR;
            if (info.write_cdrw)
                device.Caps |= CapWriteCDRW;
            if (info.write_dvdr || info.write_dvdram)
                device.Caps |= CapWriteDVD;
            devices_.push_back(device);
        }
        burn::burn_drive_info_free(list);
    }

    const TDevice* Find(const std::string& name) const {
        for (const TDevice& device : devices_)
            if (device.Name == name)
                return &device;
        return nullptr;
    }

    int64_t Fail(const std::string& text, std::string& error) {
        error = text;
        if (disc_)
            isoburn_cancel_prepared_write(Iso(grab_.Drive()), nullptr, 0);
        FreeJob();
        grab_.Release(false);
        RemoveTempImage();
        DrainMessages();
        state_ = State::Idle;
        return -1;
    }

    void FreeJob() {
        if (imageSource_)
            burn::burn_source_free(imageSource_);  // stops libisofs' producer if it still runs
        imageSource_ = nullptr;
        if (imageFd_ >= 0)
            ::close(imageFd_);
        imageFd_ = -1;
        if (writeOpts_)
            burn::burn_write_opts_free(writeOpts_);
        if (disc_)
            burn::burn_disc_free(Burn(disc_));
        if (genOpts_)
            isoburn_igopt_destroy(&genOpts_, 0);
        if (image_)
            iso_image_unref(image_);
        writeOpts_ = nullptr;
        disc_ = nullptr;
        genOpts_ = nullptr;
        image_ = nullptr;
    }

    void RemoveTempImage() {
        if (tempImage_.empty())
            return;
        std::error_code ec;
        fs::remove(tempImage_, ec);
        tempImage_.clear();
    }

    void Poll() {
        if (state_ == State::Writing && imageSource_) {
            bytesWritten_ = imageWriter_.BytesWritten();
            if (imageWriter_.Done())
                FinishImageWrite();
            return;
        }
        burn::burn_drive* drive = grab_.Drive();
        if (!drive) {
            poll_.stop();
            return;
        }
        burn::burn_progress progress{};
        const burn::burn_drive_status status = burn::burn_drive_get_status(drive, &progress);
        if (state_ == State::Writing) {
            if (status == burn::BURN_DRIVE_WRITING && progress.sector > 0)
                bytesWritten_ = static_cast<int64_t>(progress.sector) * BlockSize;
            const bool closing = status == burn::BURN_DRIVE_WRITING_LEADOUT ||
                                 status == burn::BURN_DRIVE_CLOSING_TRACK ||
                                 status == burn::BURN_DRIVE_CLOSING_SESSION;
            if (closing && !leadSignalled_) {
                leadSignalled_ = true;
                if (OnLeadInOut)
                    OnLeadInOut();
            }
            if (status == burn::BURN_DRIVE_IDLE)
                FinishWrite();
        } else if (state_ == State::Erasing) {
            if (progress.sectors > 0)
                erasePercent_ = std::clamp(static_cast<int>(100LL * progress.sector / progress.sectors), 0, 100);
            if (status == burn::BURN_DRIVE_IDLE)
                FinishErase();
        } else {
            poll_.stop();
        }
    }

    void FinishWrite() {
        poll_.stop();
        burn::burn_drive* drive = grab_.Drive();
        bool well = isoburn_drive_wrote_well(Iso(drive)) != 0;
        if (well)
            well = isoburn_activate_session(Iso(drive)) > 0;
        isoburn_sync_after_write(Iso(drive), nullptr, 0);
        const std::string error = well ? std::string() : MapWriterError(DrainMessages());
        DrainMessages();
        FreeJob();
        grab_.Release(false);
        state_ = State::Idle;
        if (OnWriteFinished)
            OnWriteFinished(error);
    }

    void FinishImageWrite() {
        poll_.stop();
        imageWriter_.Stop();
        writeBehind_.Stop();
        std::string error;
        if (imageWriter_.ReadFailed())
            error = ImageError(DrainImageMessages());
        else if (!imageWriter_.FileError().empty())
            error = "WRITER ERROR [CANNOT WRITE " + job_.ImageFile + ": " + imageWriter_.FileError() + "]";
        DrainImageMessages();
        FreeJob();
        if (error.empty()) {
            std::error_code ec;
            fs::rename(tempImage_, job_.ImageFile, ec);
            if (ec)
                error = "WRITER ERROR [CANNOT WRITE " + job_.ImageFile + ": " + ec.message() + "]";
            else
                tempImage_.clear();
        }
        RemoveTempImage();
        state_ = State::Idle;
        if (OnWriteFinished)
            OnWriteFinished(error);
    }

    void FinishErase() {
        poll_.stop();
        burn::burn_drive* drive = grab_.Drive();
        const bool blank = isoburn_disc_get_status(Iso(drive)) == burn::BURN_DISC_BLANK;
        const std::string messages = DrainMessages();
        grab_.Release(false);
        state_ = State::Idle;
        erasePercent_ = 100;
        if (OnEraseFinished)
            OnEraseFinished(!blank || Contains(messages, "fail"));
    }

    std::vector<TDevice> devices_;
    std::string selected_;
    TMedium lastMedium_;
    QTimer poll_;
    State state_ = State::Idle;
    TGrab grab_;
    TWriteJob job_;
    IsoImage* image_ = nullptr;
    isoburn_imgen_opts* genOpts_ = nullptr;
    ::burn_disc* disc_ = nullptr;
    burn::burn_write_opts* writeOpts_ = nullptr;
    std::string tempImage_;
    burn::burn_source* imageSource_ = nullptr;  // libisofs' image of an image file
    int imageFd_ = -1;                          // the image file until its writer takes it
    TImageFileWriter imageWriter_;
    TWriteBehind writeBehind_;
    int64_t bytesWritten_ = 0;
    int erasePercent_ = 0;
    bool leadSignalled_ = false;
};

}  // namespace

std::unique_ptr<TBurner> CreateLibBurnBurner(const std::vector<std::string>& extraDrives, bool systemDrives) {
    return std::make_unique<TLibBurnBurner>(extraDrives, systemDrives);
}

int64_t EstimateLayoutBlocks(const std::vector<TLayoutFile>& files) {
    // System area, descriptors, path tables and the root folders of both trees,
    // then per file its data and room for its records in both trees.
    int64_t blocks = 64;
    for (const TLayoutFile& file : files) {
        std::error_code ec;
        const auto size = fs::file_size(file.LocalFile, ec);
        if (!ec)
            blocks += (static_cast<int64_t>(size) + BlockSize - 1) / BlockSize;
        blocks += 1;
    }
    return blocks;
}

}  // namespace platform::disc
