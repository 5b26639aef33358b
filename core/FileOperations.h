#pragma once
// Where file operations run: every copy, move, trash or delete that the
// shell verbs (core/PIDLTools.h) and ShellFileOperation (core/FileUtils.h)
// start goes through RunFileOperation.
//
// On the main thread the operation runs on a worker while the main thread
// keeps its event loop (without user input until a modal window, such as
// the progress dialog, is up), so windows repaint and the worker's questions
// can be shown; the call returns when the operation has ended. On any other
// thread it runs on that thread.
//
// Each operation reports to an observer (platform/shell/FileOperations.h).
// The application installs a factory that makes one per operation: it shows
// the progress dialog and asks the user about conflicts and deletions. Without
// a factory (tests) nothing is shown or asked: conflicts keep both items,
// trash and delete go ahead, and nothing is deleted for good for want of a trash.
#include "platform/shell/FileOperations.h"

#include <functional>
#include <memory>

// Made on the thread that starts the operation, called on the thread that runs
// it, destroyed on the starting thread once the operation has ended.
using TFileOperationObserverFactory =
    std::function<std::unique_ptr<platform::shell::FileOperationObserver>(const platform::shell::FileOperation& op)>;

void SetFileOperationObserverFactory(TFileOperationObserverFactory factory);
bool HasFileOperationObserverFactory();

// Runs op and returns how it went. observer: the one to report to; null takes
// one from the installed factory (or none).
platform::shell::FileOperationResult RunFileOperation(const platform::shell::FileOperation& op,
                                                      platform::shell::FileOperationObserver* observer = nullptr);
