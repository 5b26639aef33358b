#pragma once
// The progress dialog of long file work (copies, moves, camera transfers):
// a title, an animation, three text lines whose paths are shortened in the
// middle to fit, a gauge from the completed and total counts, the remaining
// time estimated from those counts, and a cancel button.
//
// TProgressDialog is a proxy that any thread may create, drive and destroy;
// the window itself (TProgressDialogWindow) lives on the main thread and is
// made, updated and closed there through posted calls. So:
// - setting a text or a count only stores it and, while the dialog runs,
//   asks the main thread for one repaint (updates in between are merged);
// - Cancelled() is an atomic flag, true from the moment the cancel button (or
//   the close box, or Escape) is pressed;
// - OnCancel runs once, on the main thread, after a cancel;
// - destroying the proxy never waits for the main thread: the window is closed
//   by a posted call, so a main thread that waits for the proxy's thread (for
//   instance joining it) cannot deadlock with it.
// Typical use on a worker:
//     TProgressDialog dialog(ownerWidget);
//     dialog.SetTitle("Kopieren von ..."); dialog.SetAnimation(4);
//     dialog.SetLine1("Kopiervorgang wird vorbereitet"); dialog.SetAutoTime(true);
//     dialog.Execute();
//     for (...) { if (dialog.Cancelled()) break; dialog.SetCompleted(n); ... }
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QProgressBar;
class QPushButton;
class TProgressDialogWindow;

// "Noch etwa 5 Sekunden" and the like; the estimate for line 3.
std::string FormatRemainingTime(int64_t seconds);

// What the proxy and its window share; guarded by Lock.
struct TProgressDialogState {
    std::mutex Lock;
    std::string Title;
    int Animation = 0;  // 0 none; 1 to 8 the file-copy strip
    std::string Lines[3];
    std::string CancelMessage;
    int64_t Total = 0;
    int64_t Completed = 0;
    bool Modal = false;
    bool AutoTime = false;
    bool NoMinimize = false;
    bool Running = false;        // Execute was called
    bool Closed = false;         // the proxy is gone (or going)
    bool UpdatePosted = false;   // a repaint is on its way to the main thread
    std::function<void()> OnCancel;
    std::chrono::steady_clock::time_point Started;
    QPointer<QWidget> Parent;
    QPointer<TProgressDialogWindow> Window;  // main thread only
    std::atomic<bool> Cancelled{false};
    std::atomic<bool> OnCancelRan{false};
};

class TProgressDialog {
public:
    // owner: the window the dialog belongs to; it must be a widget. Raises
    // EUVOException "Error: Component must be owned by TForm or descendent of
    // TForm %s" (with the owner's class name) otherwise.
    explicit TProgressDialog(QObject* owner);
    ~TProgressDialog();
    TProgressDialog(const TProgressDialog&) = delete;
    TProgressDialog& operator=(const TProgressDialog&) = delete;

    // Shows the dialog with what is set so far. Once only.
    void Execute();

    void SetTitle(const std::string& text);
    void SetLine1(const std::string& text);
    void SetLine2(const std::string& text);
    void SetLine3(const std::string& text);  // not shown while AutoTime puts the estimate there
    void SetCancelMessage(const std::string& text);  // replaces the lines after a cancel
    void SetCompleted(int64_t completed);
    void SetTotal(int64_t total);
    void SetAnimation(int index);  // 0 to 8
    void SetModal(bool modal);     // before Execute
    void SetAutoTime(bool autoTime);
    void SetNoMinimize(bool noMinimize);  // before Execute
    void SetOnCancel(std::function<void()> handler);

    std::string Title() const;
    std::string Line(int index) const;  // 1 to 3
    int64_t Completed() const;
    int64_t Total() const;
    int Animation() const;
    bool Running() const;
    bool Cancelled() const { return state_->Cancelled.load(); }

    // Main thread: the window while it is up (tests look at what it shows).
    TProgressDialogWindow* Window() const;

private:
    template <class F>
    void Change(F&& change);

    std::shared_ptr<TProgressDialogState> state_;
};

// A label that shortens its text in the middle ("/home/ann/…/a.jpg") to fit.
class TElidedLabel : public QLabel {
public:
    explicit TElidedLabel(QWidget* parent = nullptr);
    void SetFullText(const QString& text);
    const QString& FullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();
    QString full_;
};

// The file-copy strip "Animations/FileCopy.png" of the design, played in a loop.
class TProgressAnimation : public QWidget {
public:
    explicit TProgressAnimation(QWidget* parent = nullptr);
    void SetActive(bool active);
    bool Active() const { return timer_.isActive(); }
    bool HasStrip() const { return !strip_.isNull(); }
    static constexpr int Frames = 31;
    static constexpr int FrameInterval = 60;  // milliseconds

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage strip_;
    QTimer timer_;
    int frame_ = 0;
};

class TProgressDialogWindow : public QDialog {
public:
    TProgressDialogWindow(std::shared_ptr<TProgressDialogState> state, QWidget* parent);

    // Takes texts and counts from the shared state.
    void Refresh();

    TProgressAnimation* Animate = nullptr;
    TElidedLabel* Lines[3] = {};
    QProgressBar* Gauge = nullptr;
    QPushButton* CancelButton = nullptr;

    // Presses cancel: the flag at once, OnCancel posted once.
    void CancelClick();

protected:
    void reject() override;  // Escape and the close box cancel
    void closeEvent(QCloseEvent* event) override;

private:
    std::shared_ptr<TProgressDialogState> state_;
    QTimer clock_;  // refreshes the time estimate
    bool closing_ = false;
    friend class TProgressDialog;
};
