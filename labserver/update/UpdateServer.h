#pragma once
// The lab's update server, at a prefix of the lab server ("/update/" and a
// second instance "/update2/" that a verification may redirect to):
//   POST <prefix>               update_request: the DOCTYPE line, the ISO-8859-1
//                               declaration and the inventory are checked (code 1002
//                               otherwise); the answer lists the packages that bring
//                               a file the inventory lacks or lists with another digest
//   GET  <prefix><package name> the package file (or its armed status)
//   POST <prefix>verify         verify_request: "result" with the armed code (0: proceed,
//                               1 not allowed, 2 not now, 3 redirect to the second instance)
//   GET  <prefix>pages/<name>   the information pages ("InfoWndWidth=", "InfoWndHeight=")
// Packages are added by the tests, or read from a folder for the demo run:
//   <folder>/<list>/<root>/...   the files of one package "<list>-<root>.zip" per list and root
//   <folder>/pages/*.html        the pages
#include <atomic>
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

struct UpdatePackage {
    std::string List;  // "direct", "indirect" or "optional"
    std::string Root;  // a folder key of the client: "app", "data", a language key
    std::string Name;  // the path below the update address
    std::string Bytes;  // the package file as it is served
    std::string Md5;    // as announced; empty: the digest of Bytes
    // The files it brings, as the inventory names them below its root ("Sub\\file"),
    // with their digests; the package is offered when one of them is missing or
    // differs. None: always offered.
    std::vector<std::pair<std::string, std::string>> Brings;
    int Status = 200;   // of its download
    int DelayMs = 0;    // before the download answers, in steps that notice a client gone
};

struct UpdateRequestRecord {
    std::string Body;
    bool Valid = false;
    std::string Why;  // what was wrong with an invalid request
    std::map<std::string, std::string> Inventory;  // "root|path" -> md5
};

class UpdateServer {
public:
    // prefix: "/update/"; baseUrl gives the server's own address ("https://127.0.0.1:port").
    void Install(httplib::Server& server, const std::string& prefix, std::function<std::string()> baseUrl);

    void AddPackage(UpdatePackage package);
    void ClearPackages();
    // One package per list and root of the folder's files; the pages of its "pages" folder.
    void LoadFolder(const std::filesystem::path& folder);
    void SetPage(const std::string& name, const std::string& html);
    // The verification's answer code; 3 redirects to secondPrefix of the same server.
    void SetVerifyCode(int code, const std::string& secondPrefix = "/update2/");
    // A code other than 0 answers every update request with it.
    void SetAnswerCode(int code);

    std::vector<UpdateRequestRecord> Requests();
    int VerifyRequests();
    int Downloads(const std::string& name);

    // The inventory of a request text; Valid false (with Why) when it is not one.
    static UpdateRequestRecord ReadRequest(const std::string& body);

    // While the server stops, a delayed download gives up its wait: the server's
    // threads end at once instead of serving a client that is gone.
    void SetStopping(bool stopping) { stopping_ = stopping; }

private:
    std::string Answer(const UpdateRequestRecord& request);

    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::vector<UpdatePackage> packages_;
    std::map<std::string, std::string> pages_;
    std::vector<UpdateRequestRecord> requests_;
    std::map<std::string, int> downloads_;
    int verifyCode_ = 0;
    std::string secondPrefix_ = "/update2/";
    int answerCode_ = 0;
    int verifyRequests_ = 0;
    std::function<std::string()> baseUrl_;
};

}  // namespace labserver
