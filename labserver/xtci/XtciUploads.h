#pragma once
// The lab server's picture upload of an online order, both requests in a session
// where a customer logged in (XtciSessions::CheckLogin):
//   uploadctrl_request   names the next declared file not yet received whole
//                        ("uplid", "uplurl" on the upload listener, "filename",
//                        "submitted_bytes" received whole so far, "total_bytes"
//                        declared), or answers XtciNoFileLeftCode when none is left,
//                        XtciRefusedCode when the session declared no order; it
//                        answers only once the receiver has finished every upload of
//                        the session it is still reading (the last bytes of a client
//                        killed after sending them), so that a resumed client is never
//                        sent for a file the lab is about to hold whole
//   POST /upload         (on the upload listener) the multipart receiver: the "uplid"
//                        field first, then the file part "filename" with the named
//                        file's name, type "image/jpeg" and its declared size; kept
//                        only when it arrived whole
//   orderfinish_request  an "ord_id" once every declared file arrived whole (and the
//                        order's receipt), else XtciRefusedCode
// Each session's order lives in the orders folder: "<ocsid>/order.txt" (the
// declared files with their sizes, and the order id once finished) and the files
// received whole, so that an order can be resumed after the server restarts.
#include "labserver/xtci/XtciEndpoint.h"
#include "labserver/xtci/XtciOrders.h"
#include "labserver/xtci/XtciSessions.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace labserver {

// The folder of the orders below the data folder; never served.
inline constexpr const char* XtciOrdersFolder = "lab-orders";
// Written into the order's folder when the order is finished: "ord_id", the declared
// "position" (pos, art_id, quantity) and "part" lines (pos, type, file name), and a
// "file" line per file received (name, size, MD5), all tab-separated.
inline constexpr const char* XtciReceiptFile = "receipt.txt";

struct XtciUploadFile {
    std::string Name;
    int64_t Size = 0;       // declared
    bool Complete = false;  // received whole
};

class XtciUploads {
public:
    // uploadUrl gives the receiver's address ("https://127.0.0.1:port/upload").
    void Install(XtciEndpoint& endpoint, XtciSessions& sessions, XtciOrders& orders, std::filesystem::path folder,
                 std::function<std::string()> uploadUrl);
    // The receiver, on the upload listener.
    void InstallReceiver(httplib::Server& server);

    // For tests and benchmarks: the session's order becomes these files (none received),
    // as a declaration would make it; and an "uplid" for one of them, as the upload
    // control would give it.
    void DeclareFiles(const std::string& ocsid, const std::vector<XtciUploadFile>& files);
    std::string IssueUplid(const std::string& ocsid, const std::string& name);

    // Called with the session of every order-finish request, before it is answered.
    void SetOnFinish(std::function<void(const std::string& ocsid)> callback);

    // The next `count` uploads are answered with `status` and not kept; with keep, they
    // are kept whole first (an answer lost on its way back).
    void FailUploads(int count, int status, bool keep = false);
    // The upload after `skip` others, once read whole, is kept only after the next
    // upload control request has come and `lag` more (ten seconds at most in all): a
    // lab still busy with the last bytes of a client that was killed after sending
    // them. HeldUploads counts the uploads held so far (this run only).
    void HoldWholeUpload(int skip, std::chrono::milliseconds lag);
    int HeldUploads();

    // The declared files of the session's order, in their number order.
    std::vector<XtciUploadFile> Files(const std::string& ocsid);
    // Where a file of the session's order is kept once received whole.
    std::filesystem::path FileOf(const std::string& ocsid, const std::string& name) const;
    // The names of the uploads kept, in the order they arrived (this run only).
    std::vector<std::string> Received();
    // Every upload that reached the receiver, kept or not (this run only).
    int Attempts();
    // The receipt of the session's order (it exists once the order is finished).
    std::filesystem::path ReceiptOf(const std::string& ocsid) const;
    // The order id given to the session's order; "" before the finish.
    std::string OrderId(const std::string& ocsid);

private:
    XtciAnswer Control(const XtciRequestRecord& request);
    XtciAnswer Finish(const XtciRequestRecord& request);
    void Declared(const std::string& ocsid, const XtciDeclaration& declaration);

    struct Target {
        std::string Ocsid;
        std::string Name;
        int64_t Size = 0;
    };

    XtciSessions* sessions_ = nullptr;
    std::filesystem::path folder_;
    std::function<std::string()> uploadUrl_;
    std::mutex finishHookLock_;  // guards onFinish_ only
    std::function<void(const std::string&)> onFinish_;
    std::mutex lock_;  // guards the order files and everything below
    std::map<std::string, Target> uplids_;
    std::vector<std::string> received_;
    int attempts_ = 0;
    int failCount_ = 0;
    int failStatus_ = 500;
    bool keepFailed_ = false;
    // The uploads being read, by session, from the moment their file is known to the
    // moment they are kept or dropped; readDone_ tells when one of them ends.
    std::map<std::string, int> reading_;
    std::condition_variable readDone_;
    uint64_t controls_ = 0;  // upload control requests so far; controlCame_ tells of each
    std::condition_variable controlCame_;
    int holdSkip_ = -1;  // -1: no upload is held
    std::chrono::milliseconds holdLag_{0};
    int held_ = 0;
};

}  // namespace labserver
