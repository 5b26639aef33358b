/*
 * Turns a posted body into an answer document. Install hooks the POST route to Handle, which reads
 * the body, records the request and then takes the answer from the root's script queue, else from
 * its responder, else the default success. The scripts, responders, records and DTD base share one
 * mutex, which is let go while a body is parsed or a responder runs.
 */
#include "labserver/xtci/XtciEndpoint.h"

#include "labserver/xtci/XtciWriter.h"

#include <httplib.h>

#include <algorithm>
#include <memory>

namespace labserver {

XtciAnswer XtciRefusal(const char* code, std::string text) {
    XtciAnswer answer;
    answer.ErrorCode = code;
    answer.ErrorText = std::move(text);
    return answer;
}

void XtciEndpoint::SetDtdBase(const std::string& base) {
    std::lock_guard<std::mutex> lock(lock_);
    dtdBase_ = base;
}

void XtciEndpoint::Script(const std::string& root, XtciAnswer answer) {
    // A trial run whose result is dropped: broken content raises here, before the queue is
    // touched. A raw body is sent as it stands, so it skips this check.
    if (!answer.RawBody)
        WriteXtciAnswer("check", answer.ErrorCode, answer.ErrorText, answer.Content);  // raises on broken content
    std::lock_guard<std::mutex> lock(lock_);
    scripts_[root].push_back(std::move(answer));
}

void XtciEndpoint::SetResponder(const std::string& root, XtciResponder responder) {
    std::lock_guard<std::mutex> lock(lock_);
    responders_[root] = std::move(responder);
}

void XtciEndpoint::ClearScript(const std::string& root) {
    std::lock_guard<std::mutex> lock(lock_);
    scripts_.erase(root);
}

void XtciEndpoint::ClearScripts() {
    std::lock_guard<std::mutex> lock(lock_);
    scripts_.clear();
    responders_.clear();
}

std::vector<XtciRequestRecord> XtciEndpoint::Requests() {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
}

void XtciEndpoint::ClearRequests() {
    std::lock_guard<std::mutex> lock(lock_);
    requests_.clear();
}

void XtciEndpoint::RecordBodies(bool on) {
    std::lock_guard<std::mutex> lock(lock_);
    recordBodies_ = on;
}

XtciAnswer XtciEndpoint::Handle(const std::string& body, std::string& answerText) {
    std::string dtdBase;
    {
        // Copied so that the body is parsed without holding the lock.
        std::lock_guard<std::mutex> lock(lock_);
        dtdBase = dtdBase_;
    }
    XtciRequestRecord request = ReadXtciRequest(body, dtdBase);
    XtciAnswer answer;
    XtciResponder responder;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The record is a copy, so clearing its Body leaves the responder the full request.
        requests_.push_back(request);
        if (!recordBodies_)
            requests_.back().Body = std::string();
        if (request.Accepted()) {
            auto script = scripts_.find(request.Root);
            if (script != scripts_.end() && !script->second.empty()) {
                // The last answer is never popped: with A and B queued, three requests get A, B,
                // B. A refused request uses up no script.
                answer = script->second.front();
                if (script->second.size() > 1)
                    script->second.pop_front();
            } else if (auto it = responders_.find(request.Root); it != responders_.end()) {
                responder = it->second;
            }
        }
    }
    if (!request.Accepted()) {
        answer.ErrorCode = XtciRefusedCode;
        answer.ErrorText = request.Error;
        answer.ServerError = true;
    } else if (responder) {
        // Outside the lock: a responder may look at the records.
        try {
            answer = responder(request);
        } catch (const std::exception& e) {
            answer = XtciRefusal(XtciLabFaultCode, std::string("lab server fault: ") + e.what());
            answer.ServerError = true;
        }
    }
    // A raw body replaces the document, but the status and DropConnection of the same answer still
    // count in Install.
    if (answer.RawBody) {
        answerText = *answer.RawBody;
    } else {
        const std::string root = answer.ServerError ? "server_error" : XtciAnswerRoot(request.Root);
        answerText = WriteXtciAnswer(root, answer.ErrorCode, answer.ErrorText, answer.Content);
    }
    return answer;
}

void XtciEndpoint::Install(httplib::Server& server, const std::string& path) {
    // The handler keeps a plain pointer to this endpoint, which must outlive the server's use of
    // the route.
    server.Post(path, [this](const httplib::Request& req, httplib::Response& res) {
        std::string text;
        XtciAnswer answer;
        // Handle already turns a responder's exception into a document; what arrives here is a
        // failure outside that call, such as WriteXtciAnswer raising on a responder's content.
        try {
            answer = Handle(req.body, text);
        } catch (const std::exception& e) {
            // A responder that fails is the server's own fault.
            res.status = 500;
            res.set_content(std::string("lab server fault: ") + e.what(), "text/plain");
            return;
        }
        res.status = answer.HttpStatus;
        if (!answer.DropConnection) {
            res.set_content(text, "text/xml; charset=UTF-8");
            return;
        }
        // The length announced is the whole answer; only half of it is sent.
        auto shared = std::make_shared<std::string>(std::move(text));
        // The provider runs after this handler has returned, so it shares ownership of the text.
        res.set_content_provider(shared->size(), "text/xml; charset=UTF-8",
                                 [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                     // For 101 bytes half is 50: the bytes 0 to 49 go out, then
                                     // the call at offset 50 returns false, which makes httplib
                                     // give up the connection.
                                     const size_t half = shared->size() / 2;
                                     if (offset < half)
                                         return sink.write(shared->data() + offset, half - offset);
                                     return false;
                                 });
    });
}

}  // namespace labserver
