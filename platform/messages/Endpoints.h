#pragma once
// Window messages between processes of the same user.
//
// A process that takes part opens one endpoint: a Unix socket in the runtime
// folder ($XDG_RUNTIME_DIR/albaro, kept 0700). Exporting a window gives a
// handle that names the process and the window; another process posts to it
// as to any window (PostMessage), or sends it bytes (SendCopyData), which the
// receiving window gets as WM_COPYDATA with a TCopyDataStruct in lParam,
// valid while its handler runs. A window may also carry a name by which other
// processes find it (FindWindowByName).
//
// Only processes of the same user are heard: every other peer is refused.
// Delivery is asynchronous in both directions; a message for a window or a
// process that is gone is dropped.
#include "platform/base/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::messages {

constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_COPYDATA = 0x004A;

struct TCopyDataStruct {
    uintptr_t dwData = 0;
    uint32_t cbData = 0;
    const void* lpData = nullptr;
};

// The most bytes one WM_COPYDATA carries.
constexpr size_t MaxCopyData = 64 * 1024;

// True for a handle of a window in another process.
bool IsForeignWindow(WindowHandle handle);

// The handle by which other processes reach a window of this one (its process
// and number); opens this process's endpoint on first use. Main thread.
// Throws platform::Error when the endpoint cannot be opened.
WindowHandle ExportWindow(WindowHandle local);

// Names a window (exporting it); a name held by a live process of this user
// is taken over. Main thread.
void NameWindow(WindowHandle local, const std::string& name);
// Drops a name this process gave.
void UnnameWindow(const std::string& name);
// The exported handle of the window with that name; 0 when none (or its process is gone).
WindowHandle FindWindowByName(const std::string& name);

// Queues bytes for a window, here or in another process; any thread. False
// when the window or its process cannot be reached, or there are too many bytes.
bool SendCopyData(WindowHandle target, WindowHandle sender, uintptr_t dwData, const void* data, size_t size);

// Closes this process's endpoint and drops its names (at exit; tests).
void CloseEndpoint();

// The socket of this process's endpoint ("" while none is open).
std::string EndpointPath();

// What PostMessage uses for a foreign handle.
bool PostForeignMessage(WindowHandle handle, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace platform::messages
