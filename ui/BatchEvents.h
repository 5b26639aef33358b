#pragma once
// Pending events during a long batch on the main thread: painting, timers and
// posted calls run, while user input reaches only the widgets the batch lets
// through (its progress window's Cancel). Never entered twice.
#include <functional>

class QWidget;

// True for a widget that may take user input while the batch runs.
using TBatchInputFilter = std::function<bool(const QWidget* target)>;

// Runs the events that wait now; without an application object it does nothing.
void ProcessBatchEvents(const TBatchInputFilter& allowed);
// True while ProcessBatchEvents runs (a handler reached from it is inside the batch).
bool InBatchEvents();
