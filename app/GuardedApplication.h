#pragma once
// The program's application class: every event the program handles is
// dispatched through it, and an exception that leaves an event handler (a
// click, a posted call, a timer, a paint) ends there instead of the program.
// It is recorded (last error and report log) and its message shown in the
// message box, and the program goes on.
#include <QApplication>

#include <functional>
#include <string>

class TGuardedApplication : public QApplication {
public:
    TGuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the message of a failed event handler; empty: the program's message box.
    std::function<void(const std::string& message)> ShowException;

    // How long a control's hint stays up, in milliseconds (2500 until the entry sets it).
    int HintHidePause() const { return hintHidePause_; }
    void SetHintHidePause(int milliseconds) { hintHidePause_ = milliseconds; }

private:
    // The hint's control and its parents that show hints of their own keep them up for the pause.
    void ApplyHintHidePause(QObject* receiver);
    int hintHidePause_ = 2500;
    void HandleException(const std::string& message);
    bool showing_ = false;  // a box of ours is up: further failures are only recorded
};
