/*
 * Plays an update server over HTTP: a client posts an XML inventory of its files, gets back the
 * packages whose content it lacks, and downloads them as zip archives. LoadFolder or AddPackage
 * supplies the packages, the setters force result codes, and Install hooks the handlers into an
 * httplib server. Requests and downloads are recorded so that a caller can ask afterwards what the
 * client did. The handlers keep `this`, so the object must outlive their use by the server. lock_
 * guards the packages, pages, codes and records between the server's threads and the caller.
 */
#include "labserver/update/UpdateServer.h"

#include "platform/crypto/Crypto.h"
#include "platform/zip/Zip.h"

#include <httplib.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace labserver {

namespace {

namespace fs = std::filesystem;

std::string Md5Hex(const std::string& data) { return platform::crypto::ToHex(platform::crypto::Md5(data)); }

// Answer compares checksums as plain text, so upper-case digits are refused here instead of
// counting as a changed file.
bool IsLowerHex32(const std::string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Enough for attribute values in double quotes, the only place it is used; other characters pass
// unchanged.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Result(int code, const std::string& text = {}) {
    return "<result code=\"" + std::to_string(code) + "\"" + (text.empty() ? "" : " text=\"" + Escape(text) + "\"") +
           "/>";
}

}  // namespace

// Checks the raw text first, then the parsed tree, and stops at the first failure, whose reason
// lands in Why. Body is kept even then. A failure inside a dir leaves the entries read before it
// in Inventory, so Valid has to be looked at first.
UpdateRequestRecord UpdateServer::ReadRequest(const std::string& body) {
    UpdateRequestRecord record;
    record.Body = body;
    auto fail = [&](const std::string& why) {
        record.Valid = false;
        record.Why = why;
        return record;
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    // An exact match at byte 0: a byte order mark, a leading blank or single quotes already fail.
    if (body.rfind(declaration, 0) != 0) return fail("no ISO-8859-1 declaration");
    // Checked on the raw text because pugixml does not validate a DOCTYPE. Only white space may
    // stand between the declaration, the DOCTYPE and the root; a comment there fails.
    static const std::regex doctype(R"(^<\?xml[^>]*\?>\s*<!DOCTYPE update_request SYSTEM "[^"]+">\s*<update_request[ >])");
    if (!std::regex_search(body, doctype)) return fail("no DOCTYPE line before the root");
    pugi::xml_document doc;
    // pugixml turns Latin-1 into UTF-8 while loading, so names in the inventory are UTF-8: the
    // byte E9 becomes C3 A9.
    const auto parsed = doc.load_buffer(body.data(), body.size(),
                                        pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype,
                                        pugi::encoding_latin1);
    if (!parsed) return fail(std::string("not well-formed: ") + parsed.description());
    const pugi::xml_node root = doc.child("update_request");
    if (!root) return fail("no update_request");
    // pugixml gives an empty string for a missing attribute, so leaving it out fails too.
    if (std::string(root.attribute("version").value()) != "1.0") return fail("version is not 1.0");
    for (const char* name : {"operator", "software", "version"})
        if (!root.child(name)) return fail(std::string("no ") + name);
    // Only dirs directly below the root element are read; a deeper folder is named in full by its
    // own dir.
    for (const pugi::xml_node& dir : root.children("dir")) {
        const std::string rootName = dir.attribute("root").value();
        if (rootName.empty()) return fail("a dir without root");
        const std::string sub = dir.attribute("name").value();
        for (const pugi::xml_node& file : dir.children("file")) {
            const std::string name = file.attribute("name").value();
            const std::string md5 = file.attribute("md5").value();
            if (name.empty() || !IsLowerHex32(md5)) return fail("a file without name or lower-case md5");
            // Root "app", dir "lib" and file "a.dll" give the key app|lib\a.dll; without a dir
            // name it is app|a.dll. A path listed twice keeps the last checksum.
            record.Inventory[rootName + "|" + (sub.empty() ? name : sub + "\\" + name)] = md5;
        }
    }
    record.Valid = true;
    return record;
}

// Takes no lock itself: the caller must hold lock_. An invalid request gets 1002 even when another
// code is set.
std::string UpdateServer::Answer(const UpdateRequestRecord& request) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<update_response>";
    if (!request.Valid) return head + Result(1002) + "</update_response>";
    if (answerCode_ != 0) return head + Result(answerCode_) + "</update_response>";
    std::map<std::string, std::string> lists;
    for (const auto& package : packages_) {
        // A package that names no files is always offered. Otherwise one file missing or different
        // at the client is enough: with two files, one equal and one older, the whole package is
        // listed. Files the client has beyond those do not matter.
        bool wanted = package.Brings.empty();
        for (const auto& [path, md5] : package.Brings) {
            const auto found = request.Inventory.find(package.Root + "|" + path);
            if (found == request.Inventory.end() || found->second != md5) wanted = true;
        }
        if (!wanted) continue;
        // A checksum set on the package is announced in place of the real one, so the answer can
        // disagree with the bytes; the size is always the real one.
        lists[package.List] += "<file root=\"" + Escape(package.Root) + "\" name=\"" + Escape(package.Name) +
                               "\" size=\"" + std::to_string(package.Bytes.size()) + "\" md5=\"" +
                               Escape(package.Md5.empty() ? Md5Hex(package.Bytes) : package.Md5) +
                               "\" type=\"zip\"/>";
    }
    std::string out = head + Result(0);
    // The order is fixed here, whatever order the packages were added in. Lists without packages
    // leave no element, and a package under any other list name is not sent.
    for (const char* list : {"indirect", "direct", "optional"})
        if (lists.count(list)) out += std::string("<") + list + ">" + lists[list] + "</" + list + ">";
    return out + "</update_response>";
}

// The prefix is joined on without a separator: "/update/" gives "/update/verify". httplib takes
// the first GET pattern that matches, so the pages must be registered before the catch-all for
// packages, which would match them as well.
void UpdateServer::Install(httplib::Server& server, const std::string& prefix, std::function<std::string()> baseUrl) {
    baseUrl_ = std::move(baseUrl);
    server.Post(prefix, [this](const httplib::Request& req, httplib::Response& res) {
        UpdateRequestRecord record = ReadRequest(req.body);
        std::string answer;
        {
            // Parsing needs no shared state and stays outside the lock. Answering and recording
            // share one lock, so the records stand in the order of the answers.
            std::lock_guard<std::mutex> lock(lock_);
            answer = Answer(record);
            requests_.push_back(std::move(record));
        }
        res.set_content(answer, "text/xml; charset=ISO-8859-1");
    });
    server.Post(prefix + "verify", [this](const httplib::Request& req, httplib::Response& res) {
        int code = 0;
        std::string text;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // Counted before the body is looked at, so malformed requests count too.
            ++verifyRequests_;
            code = verifyCode_;
            // The base URL is asked for at request time, not at Install. It is called with lock_
            // held, so it must not call a method here that locks.
            if (code == 3 && baseUrl_) text = baseUrl_() + secondPrefix_;
        }
        const bool valid = req.body.find("<!DOCTYPE verify_request SYSTEM \"") != std::string::npos;
        res.set_content("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<verify_response>" +
                            Result(valid ? code : 1002, text) + "</verify_response>",
                        "text/xml; charset=ISO-8859-1");
    });
    server.Get(prefix + "pages/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(lock_);
        const auto page = pages_.find(req.matches[1]);
        if (page == pages_.end()) {
            res.status = 404;
            return;
        }
        res.set_content(page->second, "text/html; charset=UTF-8");
    });
    server.Get(prefix + "(.+)", [this](const httplib::Request& req, httplib::Response& res) {
        // A copy, so that nothing is sent under the lock and ClearPackages cannot pull the bytes
        // away from a running download. Among packages of one name the first added wins.
        UpdatePackage package;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(lock_);
            for (const auto& p : packages_) {
                if (p.Name == std::string(req.matches[1])) {
                    package = p;
                    found = true;
                    break;
                }
            }
            // Counts requests, including those for unknown names and those answered with an error
            // status.
            ++downloads_[req.matches[1]];
        }
        if (!found) {
            res.status = 404;
            return;
        }
        if (package.Status != 200) {
            res.status = package.Status;
            res.set_content("<html>no package</html>", "text/html");
            return;
        }
        if (package.DelayMs > 0) {
            // A part first, then the wait, so that a client sees the download running.
            auto bytes = std::make_shared<std::string>(package.Bytes);
            const int delay = package.DelayMs;
            // httplib calls the provider after this handler has returned, so it shares ownership
            // of the bytes instead of referring to the local package.
            res.set_content_provider(bytes->size(), "application/zip",
                                     [this, bytes, delay](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // Of 1000 bytes, the first call sends 16; the next starts
                                         // at offset 16 and sends the other 984 after the wait. A
                                         // package of 16 bytes or fewer goes out whole without
                                         // waiting.
                                         if (offset == 0) {
                                             const size_t first = std::min<size_t>(length, 16);
                                             sink.write(bytes->data(), first);
                                             return true;
                                         }
                                         // Waits in steps of 20 ms, so a client that has gone or a
                                         // stop ends the download soon; returning false aborts it.
                                         // The delay rounds up to whole steps: 50 ms takes three.
                                         for (int waited = 0; waited < delay; waited += 20) {
                                             if (!sink.is_writable() || stopping_) return false;
                                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                         }
                                         sink.write(bytes->data() + offset, length);
                                         return true;
                                     });
            return;
        }
        res.set_content(package.Bytes, "application/zip");
    });
}

void UpdateServer::AddPackage(UpdatePackage package) {
    std::lock_guard<std::mutex> lock(lock_);
    packages_.push_back(std::move(package));
}

// The counts and recorded requests stay.
void UpdateServer::ClearPackages() {
    std::lock_guard<std::mutex> lock(lock_);
    packages_.clear();
}

// Expects folder/LIST/ROOT/files and makes one package of each ROOT. Packages are added to those
// already there, so loading a folder twice lists them twice. AddPackage and SetPage take the lock
// themselves; it must not be held here.
void UpdateServer::LoadFolder(const fs::path& folder) {
    std::error_code ec;
    for (const char* list : {"direct", "indirect", "optional"}) {
        const fs::path listFolder = folder / list;
        if (!fs::is_directory(listFolder, ec)) continue;
        std::vector<fs::path> roots;
        for (const auto& entry : fs::directory_iterator(listFolder, ec))
            if (entry.is_directory()) roots.push_back(entry.path());
        // Directory iteration has no fixed order; sorting here and below keeps packages and
        // archive entries in the same order on each run.
        std::sort(roots.begin(), roots.end());
        for (const auto& rootFolder : roots) {
            // direct/app/lib/a.dll gives the list "direct", the root "app" and the name
            // "packages/direct-app.zip", which is also its download path behind the prefix.
            UpdatePackage package;
            package.List = list;
            package.Root = rootFolder.filename().string();
            package.Name = "packages/" + std::string(list) + "-" + package.Root + ".zip";
            std::vector<std::pair<std::string, std::string>> entries;
            std::vector<fs::path> files;
            for (const auto& entry : fs::recursive_directory_iterator(rootFolder, ec))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                // Lexically: a file linked in from elsewhere keeps its name below the root.
                const std::string relative = file.lexically_relative(rootFolder).generic_string();
                const std::string content = ReadFile(file);
                entries.emplace_back(relative, content);
                std::string inventoryPath = relative;
                // The inventory joins paths with backslashes, so Brings must too, or the file
                // would never be found; the zip entry keeps its forward slashes.
                std::replace(inventoryPath.begin(), inventoryPath.end(), '/', '\\');
                package.Brings.emplace_back(inventoryPath, Md5Hex(content));
            }
            if (entries.empty()) continue;
            package.Bytes = platform::zip::BuildArchive(entries);
            AddPackage(std::move(package));
        }
    }
    // Pages go by bare file name; subfolders are not searched.
    const fs::path pages = folder / "pages";
    if (fs::is_directory(pages, ec))
        for (const auto& entry : fs::directory_iterator(pages, ec))
            if (entry.is_regular_file()) SetPage(entry.path().filename().string(), ReadFile(entry.path()));
}

void UpdateServer::SetPage(const std::string& name, const std::string& html) {
    std::lock_guard<std::mutex> lock(lock_);
    pages_[name] = html;
}

// The second prefix is used only with code 3, where it is sent behind the base URL as the result's
// text.
void UpdateServer::SetVerifyCode(int code, const std::string& secondPrefix) {
    std::lock_guard<std::mutex> lock(lock_);
    verifyCode_ = code;
    secondPrefix_ = secondPrefix;
}

// Any code but 0 replaces the package lists; 0 brings them back.
void UpdateServer::SetAnswerCode(int code) {
    std::lock_guard<std::mutex> lock(lock_);
    answerCode_ = code;
}

// Returns a copy, invalid requests included, so the caller can read it while the server runs.
std::vector<UpdateRequestRecord> UpdateServer::Requests() {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
}

int UpdateServer::VerifyRequests() {
    std::lock_guard<std::mutex> lock(lock_);
    return verifyRequests_;
}

// The name is the path behind the prefix, as in "packages/direct-app.zip". Looking it up with find
// keeps a mere question from adding an entry.
int UpdateServer::Downloads(const std::string& name) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto found = downloads_.find(name);
    return found == downloads_.end() ? 0 : found->second;
}

}  // namespace labserver
