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

private:
    void HandleException(const std::string& message);
    bool showing_ = false;  // a box of ours is up: further failures are only recorded
};
