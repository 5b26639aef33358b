#pragma once
// The lab server's XTCI endpoint: every POST to the controller path is read as
// a request document (XtciReader) and recorded; a request that does not read
// as its kind wants, or an unknown root, gets a "server_error" document.
// Answers are scripted per request root; without a script or a responder a
// root gets the success answer with an empty content. A responder that fails
// is the lab's own fault: a "server_error" with XtciLabFaultCode. The codes
// are those of XtciCodes.h.
#include "labserver/xtci/XtciCodes.h"
#include "labserver/xtci/XtciReader.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace labserver {

// The controller path of the sample "XChg.dat".
inline constexpr const char* XtciControllerPath = "/xtci/controller";

struct XtciAnswer {
    std::string ErrorCode = "0";
    std::string ErrorText;
    std::string Content;       // XML inside "content"
    bool ServerError = false;  // root "server_error" instead of the kind's answer root
    int HttpStatus = 200;
    bool DropConnection = false;         // the connection breaks halfway through the answer
    std::optional<std::string> RawBody;  // sent as it stands in place of a document
};

// An answer that refuses with the code and the text.
XtciAnswer XtciRefusal(const char* code, std::string text);

using XtciResponder = std::function<XtciAnswer(const XtciRequestRecord& request)>;

class XtciEndpoint {
public:
    void Install(httplib::Server& server, const std::string& path = XtciControllerPath);

    // The DTD base every system id must start with; "" (the default) takes any.
    // The lab server pins the base it announces once it listens.
    void SetDtdBase(const std::string& base);
    // Queues an answer for the root: answers go out in the order scripted and
    // the last one stays. Content that is no XML raises std::invalid_argument.
    void Script(const std::string& root, XtciAnswer answer);
    // Answers the root when no script does.
    void SetResponder(const std::string& root, XtciResponder responder);
    // Drops the answers scripted for the root: its responder answers again.
    void ClearScript(const std::string& root);
    // Drops the scripts and the responders, the lab server's real answers included.
    void ClearScripts();

    // Every request read, as read; its Body only while RecordBodies is on (off at the start).
    std::vector<XtciRequestRecord> Requests();
    void ClearRequests();
    void RecordBodies(bool on);

    // What the endpoint answers to a body (the HTTP status and the answer text).
    XtciAnswer Handle(const std::string& body, std::string& answerText);

private:
    std::mutex lock_;
    std::string dtdBase_;
    std::map<std::string, std::deque<XtciAnswer>> scripts_;
    std::map<std::string, XtciResponder> responders_;
    std::vector<XtciRequestRecord> requests_;
    bool recordBodies_ = false;
};

}  // namespace labserver
