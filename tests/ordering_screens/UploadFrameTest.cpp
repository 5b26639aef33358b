// The upload screen: the rate and remaining-time rules, the figures of a status,
// its cancel, and the main window showing, refreshing and removing it on the
// application status. With ALBARO_SCREENSHOT_DIR set, the main window in the
// middle of an upload is kept there as "upload-screen.png".
#include "ordering/screens/UploadFrame.h"
#include "app/windows/ProgressWindow.h"

#include "app/FormUtils.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "ordering/HttpClient.h"
#include "platform/graphics/JpegCodec.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering_screens/ScreenFixture.h"
#include "ui/XVButton.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(UploadCalculator, RateAndRemainingTime) {
    struct Remaining {
        uint64_t elapsed;
        float fraction;
        uint64_t total;
        const char* text;
    };
    // Under 10000 ms a dash stands for the time, however much is sent: 9999 ms at 0.9 still gives
    // one. Minutes are cut, not rounded: 0.1 of 10,000,000 bytes in 10000 ms is 100 a millisecond,
    // so 9,000,000 need 90 s, shown as 1 min. The smallest rate is 0.001 bytes a millisecond:
    // 10,000,000 bytes then take 10,000,000,000 ms, or 166666 whole minutes.
    for (const Remaining& c : {Remaining{0, 0.0f, 10000000, "-"}, Remaining{9999, 0.9f, 10000000, "-"},
                               // 200 bytes a millisecond, 6,000,000 left.
                               Remaining{20000, 0.4f, 10000000, "30 sek"},
                               // Exactly 60000 ms left.
                               Remaining{60000, 0.5f, 10000000, "1 min"}, Remaining{10000, 0.1f, 10000000, "1 min"},
                               Remaining{10000, 1.0f, 10000000, "0 sek"},
                               // Nothing sent yet: the smallest average rate.
                               Remaining{15000, 0.0f, 10000000, "166666 min"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(uploadcalc::RemainingText(c.elapsed, c.fraction, c.total), c.text);
    }
    struct Rate {
        float fraction, oldest;
        uint64_t total, elapsed, oldestElapsed;
        const char* text;
    };
    // Bytes per millisecond equal KB/s at 1000 bytes a KB: 0.1 of 10,000,000 in 10000 ms gives
    // 100. A fraction that fell below the oldest sample gives 0, not a negative rate. With no time
    // between the samples 1 ms is assumed, so 10000 bytes give 10000 KB/s and there is no division
    // by zero.
    for (const Rate& c : {Rate{0.5f, 0.4f, 10000000, 20000, 10000, "100 KB/s"},
                          Rate{0.45f, 0.4f, 2500000, 20000, 10000, "12.5 KB/s"},
                          Rate{0.3f, 0.4f, 10000000, 20000, 10000, "0 KB/s"},
                          Rate{0.001f, 0.0f, 10000000, 1000, 1000, "10000 KB/s"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(uploadcalc::RateText(uploadcalc::Rate(c.fraction, c.oldest, c.total, c.elapsed, c.oldestElapsed)),
                  c.text);
    }
}

std::string Caption(const TXVLabel* label) { return label->Caption(); }

// Writes a 400 x 300 JPEG to the temporary folder and returns its path. The 4:3 shape matters to
// the caller that checks the scaled size: fitted into 200 x 200 it becomes 200 x 150.
std::string Picture(const char* name, QColor colour) {
    const auto file = testsupport::TempFolder() / name;
    QImage image(400, 300, QImage::Format_RGB888);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(60, 60, 280, 180, QColor(250, 240, 200));
    painter.fillRect(120, 110, 160, 80, QColor(40, 120, 60));
    // The painter has to finish before the image it draws on is saved.
    painter.end();
    EXPECT_TRUE(platform::graphics::SaveJpeg(image, file.string(), 90));
    return file.string();
}

class UploadFrameTest : public ::testing::Test, public screentest::ScreenFixture {};

TEST_F(UploadFrameTest, ShowsTheFiguresOfAStatusAndSamplesTheRateOverTenTicks) {
    TUploadFrame frame;
    // The frame is not shown in this test, so isVisible() would be false for every child;
    // isVisibleTo() asks whether the box would appear along with the frame.
    EXPECT_FALSE(frame.AutoDisconnectCheck->isVisibleTo(&frame)) << "no dial-up connection here";
    EXPECT_FALSE(frame.AutoDisconnectCheck->isChecked());
    EXPECT_EQ(frame.Timer1->interval(), 1000);
    EXPECT_TRUE(frame.Timer1->isActive());
    EXPECT_EQ(frame.ImageProgress->ForeColor, QColor(216, 0, 21));

    TAppStatusRecord status;
    status.CurrentFileFraction = 0.404f;
    status.TotalFraction = 0.256f;
    status.FileName = Picture("first.jpg", QColor(30, 60, 200));
    status.TotalBytes = 6000000000ull;  // beyond 32 bits
    status.FileCount = 10;
    status.FileIndex = 3;
    frame.UpdateProgress(2, status);
    // The percentages are rounded to the nearest whole number: 40.4 gives 40 and 25.6 gives 26.
    EXPECT_EQ(frame.ImageProgress->Progress(), 40);
    EXPECT_EQ(frame.TotalProgress->Progress(), 26);
    EXPECT_EQ(Caption(frame.ImageProgressLabel), "3 / 10");
    EXPECT_EQ(frame.ShownFile(), status.FileName);
    // Fitted into 200 x 200, never enlarged.
    EXPECT_EQ(frame.UploadImage->Picture().size(), QSize(200, 150));

    // The oldest of 11 samples is the one taken ten ticks before.
    for (int tick = 1; tick <= 9; ++tick)
        frame.Tick(static_cast<uint64_t>(tick) * 1000);
    EXPECT_EQ(Caption(frame.TimeLabel), "-") << "within the first 10 s";
    // At 10000 ms the first ten seconds are over and an estimate has to appear.
    frame.Tick(10000);
    EXPECT_NE(Caption(frame.TimeLabel), "-");
    status.TotalFraction = 0.356f;  // 600,000,000 bytes more
    frame.UpdateProgress(0, status);
    // The rate in the program's language (German: a decimal comma).
    frame.Tick(11000);  // against the sample of tick 0 (0 ms, fraction 0)
    // The fraction of 0.356 is 2,136,000,000 bytes, and the whole of it counts against the empty
    // first sample: divided by 11000 ms that is 194181.8.
    EXPECT_EQ(Caption(frame.SpeedLabel), "194181,8 KB/s");
    frame.Tick(12000);  // against tick 1: 0.1 of 6e9 in 11 s
    EXPECT_EQ(Caption(frame.SpeedLabel), "54545,5 KB/s");
    // The remaining time rests on the average since the start, not on the sampled rate:
    // 2,136,000,000 bytes in 12000 ms are 178,000 a millisecond, so the 3,864,000,000 left need
    // about 21.7 s.
    EXPECT_EQ(Caption(frame.TimeLabel), uploadcalc::RemainingText(12000, 0.356f, 6000000000ull));
}

// A receiver on 127.0.0.1 that reads about 50,000 bytes a second, as a slow line
// carries them: its own buffer is small, so the sender learns the pace from it.
class SlowReceiver {
public:
    SlowReceiver() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The small buffer is set before listen(), so that the accepted connection inherits it.
        // With a large one the kernel would take in much of the file regardless of how slowly it
        // is read.
        const int small = 16384;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listenFd_, 1);
        // No port was set in the address, so the system picks a free one at bind(), and
        // getsockname() tells which.
        socklen_t length = sizeof address;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0)
                return;
            char buffer[5000];
            while (!stopping_) {
                // The poll gives up after 100 ms so that a silent connection does not keep the
                // thread from seeing stopping_.
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                received_ += n;
                // At most 5000 bytes are read per 100 ms pause, which makes 50,000 bytes a second
                // the upper limit. No HTTP answer is sent, so an upload to this receiver does not
                // complete normally.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ::close(fd);
        });
    }
    ~SlowReceiver() {
        // The flag ends the read loop, and the shutdown wakes a thread still waiting in accept().
        // The socket is closed after the join, so its descriptor stays valid while the thread may
        // use it.
        stopping_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
        ::close(listenFd_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }
    int64_t Received() const { return received_; }

private:
    int listenFd_ = -1;
    int port_ = 0;
    // The receiver thread and the test thread share this flag and the byte count, hence the
    // atomics.
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> received_{0};
    std::thread thread_;
};

TEST_F(UploadFrameTest, TheRateIsWhatTheLineCarriesNotWhatTheSystemBuffered) {
    // Two megabytes: the system takes them all into its buffers at once.
    const auto file = testsupport::TempFolder() / "File_1.jpg";
    std::string content(2 << 20, '\0');
    // The fixed seed makes every run send the same bytes.
    std::mt19937 noise(7);
    for (char& c : content)
        c = static_cast<char>(noise());
    testsupport::WriteFile(file, content);
    SlowReceiver line;
    TINA ina;
    std::mutex lock;
    std::optional<TUploadStatus> latest;
    // The poster may run on the upload's thread, so latest is written and read under the lock. It
    // is captured by reference and has to outlive the upload, which the join at the end ensures.
    ina.SetStatusPoster([&](uint8_t, const TUploadStatus& status) {
        std::lock_guard<std::mutex> guard(lock);
        latest = status;
    });
    TUVOUploadInfo info;
    info.URL = line.Url();
    info.FileName = file.string();
    info.ContentType = "image/jpeg";
    info.TotalBytes = content.size();
    info.FileCount = 1;
    info.FileNumber = 1;
    std::thread upload([&] {
        // An exception leaving a thread's function would end the whole test program, and cutting
        // the connection below is expected to raise one.
        try {
            ina.UploadFile(info);
        } catch (const std::exception&) {
            // cut below, once the rate is read
        }
    });

    TUploadFrame frame;
    // Ticks from the frame's own timer would add samples between those made here and shift the
    // window the rate is taken over.
    frame.Timer1->stop();  // ticked here, once a second of the test's clock
    const auto start = std::chrono::steady_clock::now();
    std::vector<double> rates;
    for (int tick = 1; tick <= 6; ++tick) {
        // Each due time is counted from the start and not from the previous tick, so delays do not
        // add up.
        const auto due = start + std::chrono::seconds(tick);
        RunUntil([&] { return std::chrono::steady_clock::now() >= due; }, 5000);
        TAppStatusRecord status;
        {
            std::lock_guard<std::mutex> guard(lock);
            // Until the first status arrives the record keeps its default values.
            if (latest) {
                status.CurrentFileFraction = latest->CurrentFileFraction;
                status.TotalFraction = latest->TotalFraction;
                status.FileName = latest->FileName;
                status.TotalBytes = latest->TotalBytes;
                status.FileCount = latest->FileCount;
                status.FileIndex = latest->FileIndex;
            }
        }
        frame.RefreshStatus(status);
        frame.Tick(static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
        const std::string shown = Caption(frame.SpeedLabel);
        // std::stod reads the leading number and ignores the unit. Where a comma is not the
        // decimal sign it stops there, which loses less than 1 KB/s and does not matter for the
        // wide limits below.
        rates.push_back(std::stod(shown));
        SCOPED_TRACE("tick " + std::to_string(tick) + ": " + shown + ", the line carried " +
                     std::to_string(line.Received()) + " bytes");
        // The receiver takes about 50 KB/s, so 10 to 150 leaves room for a busy machine. Counting
        // the 2,097,152 buffered bytes as sent would show about 1000 KB/s after two seconds. The
        // first tick is left out, as one second is too short for a steady figure.
        if (tick >= 2) {
            EXPECT_GE(rates.back(), 10.0);
            EXPECT_LE(rates.back(), 150.0);
        }
    }
    // Six seconds at 50,000 bytes are about 300,000 of 2,097,152, or some 14 percent; a bar that
    // counted buffered bytes would be near its end.
    EXPECT_LT(frame.TotalProgress->Progress(), 50) << "the bar shows what arrived, not what was buffered";
    // The connection is cut before the join; the other way round the test would wait on an upload
    // that gets no answer.
    ina.DisconnectAll();
    upload.join();
}

TEST_F(UploadFrameTest, CancelCallsTheMethodOnlyWhenThereIsOne) {
    TUploadFrame frame;
    frame.CancelUploadButton->Click();  // nothing happens
    int calls = 0;
    QObject* sender = nullptr;
    TAppStatusRecord status;
    status.Cancel = [&](QObject* from) {
        ++calls;
        sender = from;
    };
    frame.UpdateProgress(0, status);
    frame.CancelUploadButton->Click();
    EXPECT_EQ(calls, 0) << "only the status that shows the screen brings the method";
    frame.UpdateProgress(2, status);
    frame.CancelUploadButton->Click();
    EXPECT_EQ(calls, 1);
    // The method is handed the frame, not the button that was pressed.
    EXPECT_EQ(sender, &frame);
}

// A silent line is told on the screen after the progress window's notice time, with
// "Wiederholen" beside "Abbrechen"; when bytes move again the notice goes and both
// buttons keep their places, so that a press meant for one never lands on the other.
TEST_F(UploadFrameTest, ASilentLineIsToldAndOnceOfferedRetryAndCancelKeepTheirPlaces) {
    TUploadFrame frame;
    // The frame must be shown, because isVisible() on the label below is false as long as its
    // parent is hidden.
    frame.show();
    const QRect cancelAlone = frame.CancelUploadButton->geometry();
    frame.CheckSilence(-1);  // no request runs
    // One millisecond below the limit must change nothing; the limit itself already brings the
    // notice.
    frame.CheckSilence(TProgressForm::NoAnswerNoticeMs - 1);
    EXPECT_FALSE(frame.NoAnswerShown());
    EXPECT_FALSE(frame.RetryOffered());
    EXPECT_TRUE(frame.NoAnswerLabel->isHidden());
    frame.CheckSilence(TProgressForm::NoAnswerNoticeMs);
    ASSERT_TRUE(frame.NoAnswerShown());
    ASSERT_TRUE(frame.RetryOffered());
    EXPECT_TRUE(frame.NoAnswerLabel->isVisible());
    EXPECT_NE(frame.NoAnswerLabel->Caption().find("Das Labor antwortet nicht"), std::string::npos);
    const QRect cancelAt = frame.CancelUploadButton->geometry();
    const QRect retryAt = frame.RetryUploadButton->geometry();
    EXPECT_LE(cancelAt.right(), retryAt.left()) << "side by side";
    // The retry button takes over the right edge that the cancel button had alone, and the cancel
    // button moves to its left.
    EXPECT_EQ(retryAt.right(), cancelAlone.right()) << "at the place of the cancel alone";
    EXPECT_TRUE(frame.ContentPanel->rect().contains(frame.NoAnswerLabel->geometry()));
    EXPECT_FALSE(frame.NoAnswerLabel->geometry().intersects(frame.UploadImage->geometry()));
    EXPECT_FALSE(frame.NoAnswerLabel->geometry().intersects(cancelAt));
    frame.CheckSilence(0);
    EXPECT_FALSE(frame.NoAnswerShown());
    EXPECT_TRUE(frame.NoAnswerLabel->isHidden());
    // A silence of 0 ms takes the notice away but not the offer, which is why NoAnswerShown and
    // RetryOffered are separate states.
    EXPECT_TRUE(frame.RetryOffered());
    EXPECT_EQ(frame.CancelUploadButton->geometry(), cancelAt);
    EXPECT_EQ(frame.RetryUploadButton->geometry(), retryAt);
}

TEST_F(UploadFrameTest, TheMainWindowShowsRefreshesAndRemovesTheScreen) {
    // What earlier tests left on their way is delivered first.
    RunUntil([] { return true; });
    QApplication::processEvents();
    TAppNavigation nav;
    // The registration sets the factory the main window gets its upload screen from, so it comes
    // before the first status. It is global and is cleared again at the end of the test.
    RegisterUploadScreen();
    TMainForm form(&nav);
    RunUntil([] { return true; });
    QApplication::processEvents();
    form.resize(1024, 700);
    form.show();
    TAppStatusRecord status;
    status.FileName = Picture("third.jpg", QColor(200, 90, 30));
    status.TotalBytes = 10000000;
    status.FileCount = 10;
    status.FileIndex = 3;
    status.CurrentFileFraction = 0.5f;
    status.TotalFraction = 0.25f;
    // The status is posted, so the window does not act on it until the events are processed. Here
    // 2 shows the screen, 0 refreshes it and 1 removes it.
    PostAppStatus(2, status);
    QApplication::processEvents();
    auto* screen = dynamic_cast<TUploadFrame*>(form.UploadScreen());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_FALSE(form.ButtonPanel->isEnabled());
    EXPECT_EQ(Caption(screen->ImageProgressLabel), "3 / 10");

    status.CurrentFileFraction = 0.75f;
    status.TotalFraction = 0.275f;
    PostAppStatus(0, status);
    QApplication::processEvents();
    EXPECT_EQ(screen->ImageProgress->Progress(), 75);
    // 27.5 percent is rounded up to 28.
    EXPECT_EQ(screen->TotalProgress->Progress(), 28);
    // Twenty seconds into the upload at 125 bytes a millisecond, as a person would see it.
    for (int tick = 1; tick <= 20; ++tick) {
        status.TotalFraction = 0.0125f * static_cast<float>(tick);
        screen->RefreshStatus(status);
        screen->Tick(static_cast<uint64_t>(tick) * 1000);
    }
    EXPECT_EQ(Caption(screen->SpeedLabel), "125 KB/s");
    EXPECT_EQ(Caption(screen->TimeLabel), "1 min");
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR")) {
        QApplication::processEvents();
        form.grab().toImage().save(QString::fromStdString(std::string(folder) + "/upload-screen.png"));
    }

    // A QPointer becomes null when its object is destroyed, so the check below proves that the
    // screen was deleted and not just hidden. The plain pointer screen must not be used after the
    // removal.
    QPointer<TUploadScreen> kept = form.UploadScreen();
    PostAppStatus(1, {});
    QApplication::processEvents();
    EXPECT_FALSE(kept);
    EXPECT_TRUE(form.ButtonPanel->isEnabled());
    SetUploadScreenFactory({});
}

}  // namespace
