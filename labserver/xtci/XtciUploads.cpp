/*
 * Takes the files of an order from declaration to receipt, in one folder per session below
 * folder_. An accepted declaration writes the records, each upload control request names the first
 * incomplete file and gives a uplid for it, the "/upload" receiver stores the file that uplid
 * stands for, and the finish request gives the order id once nothing is missing. Which files have
 * arrived is read from the disk each time and so outlives a restart, while uplids and counters are
 * in memory. lock_ guards both, but is free while file data streams in. Install must come first,
 * as it sets the folder and the sessions used by the rest.
 */
#include "labserver/xtci/XtciUploads.h"

#include "platform/crypto/Crypto.h"

#include <httplib.h>
#include <openssl/rand.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace labserver {

namespace {

class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

std::string ChildrenText(const pugi::xml_node& parent) {
    std::string out;
    StringWriter writer(out);
    for (auto child : parent.children())
        child.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return out;
}

// The text is twice as long as the byte count: 12 bytes make a uplid of 24 digits. It throws when
// no random bytes can be had, so no id is built from zeroes.
std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> data(bytes);
    if (RAND_bytes(data.data(), static_cast<int>(data.size())) != 1)
        throw std::runtime_error("no random bytes");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : data) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Session ids are the server's own hex texts; anything else never names a folder.
bool IsSessionId(const std::string& id) {
    // An empty id has to fail here: folder_ / "" is the root folder itself, and a declaration
    // removes the session's folder with all it holds.
    return !id.empty() && id.size() <= 64 &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The number of "File_<n>.<ext>"; 0 for other names.
long FileNumber(const std::string& name) {
    if (name.rfind("File_", 0) != 0)
        return 0;
    try {
        size_t used = 0;
        // stol stops at the first character that is no digit, so "File_12.jpg" gives 12. Without a
        // number, or with one too large for a long, it throws and the result is 0.
        const long n = std::stol(name.substr(5), &used);
        return n > 0 ? n : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

struct OrderRecord {
    std::vector<XtciUploadFile> Files;
    std::string OrderId;
};

// A folder without a record gives an order with no files and no id, so callers that must tell "not
// declared" from "no files" look for order.txt themselves.
OrderRecord ReadOrder(const fs::path& folder) {
    OrderRecord order;
    std::ifstream in(folder / "order.txt");
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string key = line.substr(0, tab);
        const std::string rest = line.substr(tab + 1);
        if (key == "ord_id") {
            order.OrderId = rest;
        } else if (key == "file") {
            // "file<TAB>File_1.jpg<TAB>2048" gives the name "File_1.jpg" and the size 2048. A line
            // without a readable size is skipped.
            const auto second = rest.find('\t');
            if (second == std::string::npos)
                continue;
            XtciUploadFile file;
            file.Name = rest.substr(0, second);
            try {
                file.Size = std::stoll(rest.substr(second + 1));
            } catch (const std::exception&) {
                continue;
            }
            std::error_code ec;
            const fs::path kept = folder / file.Name;
            // Completeness is not written down but found anew: a file counts once it lies under
            // its final name with exactly the declared size.
            file.Complete = fs::is_regular_file(kept, ec) && static_cast<int64_t>(fs::file_size(kept, ec)) == file.Size;
            order.Files.push_back(file);
        }
    }
    return order;
}

void WriteOrder(const fs::path& folder, const OrderRecord& order) {
    fs::create_directories(folder);
    // The record is written beside the old one and renamed over it when the inner block has closed
    // the stream, so that a reader finds one or the other and not a half-written one.
    const fs::path temp = folder / "order.txt.new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& file : order.Files)
            out << "file\t" << file.Name << '\t' << file.Size << '\n';
        // The id line is missing until the order is finished; Finish takes its absence as the sign
        // that an id is still to be given.
        if (!order.OrderId.empty())
            out << "ord_id\t" << order.OrderId << '\n';
        if (!out)
            throw std::runtime_error("the order record cannot be written");
    }
    fs::rename(temp, folder / "order.txt");
}

// A book text as the lab prints it: its lines (sent joined by the two characters "\n", a
// backslash doubled) one field each, anything else that would break the record a blank.
std::string RecordedText(const std::string& sent) {
    std::string text;
    for (size_t i = 0; i < sent.size(); ++i) {
        const char c = sent[i];
        if (c == '\\' && i + 1 < sent.size() && (sent[i + 1] == 'n' || sent[i + 1] == '\\')) {
            // The increment consumes the second character of the pair. Otherwise a doubled
            // backslash followed by "n" would have its second half read again as a line break,
            // where it must give one backslash and an "n".
            text += sent[++i] == 'n' ? '\t' : '\\';
            continue;
        }
        // The cast keeps UTF-8 bytes of 0x80 and above out of the control range where char is
        // signed. A backslash that starts no known pair passes unchanged.
        text += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    }
    return text;
}

// The declared positions, kept for the receipt: "position" pos, art_id, quantity;
// "pages" pos, the page count of a book; "part" pos, type, the file name, or a text's
// lines (tab-separated).
void WritePositions(const fs::path& folder, const XtciDeclaration& declaration) {
    const fs::path temp = folder / "positions.txt.new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& position : declaration.Positions) {
            out << "position\t" << position.Pos << '\t' << position.ArtId << '\t' << position.Quantity << '\n';
            // Only one to nine digits are recorded, at most 999999999, so the count fits a 32-bit
            // int. Other values leave the "pages" line out.
            const std::string pages = position.ImprioAttribute("max_page");
            if (!pages.empty() && pages.size() < 10 &&
                std::all_of(pages.begin(), pages.end(), [](char c) { return c >= '0' && c <= '9'; }))
                out << "pages\t" << position.Pos << '\t' << pages << '\n';
            for (const auto& part : position.Parts)
                out << "part\t" << position.Pos << '\t' << part.Type << '\t'
                    << (part.Type == "text" ? RecordedText(part.Attribute("text")) : part.FileName) << '\n';
        }
        if (!out)
            throw std::runtime_error("the positions cannot be written");
    }
    fs::rename(temp, folder / "positions.txt");
}

std::string FileMd5(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    platform::crypto::Md5Stream digest;
    char buffer[65536];
    // The last short read fails but still delivers bytes, which gcount catches. A file of 70000
    // bytes comes as 65536 and 4464; the next read gives 0 and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        digest.Update(buffer, size_t(in.gcount()));
    return platform::crypto::ToHex(digest.Final());
}

// What the lab keeps of a finished order: its id, the declared positions and
// every file received with its size and MD5 (tab-separated lines).
void WriteReceipt(const fs::path& folder, const OrderRecord& order) {
    // The order id must be set by now and the files complete, since their digests are taken here.
    // Positions are copied line by line; an order made with DeclareFiles has no positions file and
    // gets none.
    std::string text = "ord_id\t" + order.OrderId + "\n";
    {
        std::ifstream in(folder / "positions.txt");
        std::string line;
        while (std::getline(in, line))
            text += line + "\n";
    }
    for (const auto& file : order.Files)
        text += "file\t" + file.Name + "\t" + std::to_string(file.Size) + "\t" + FileMd5(folder / file.Name) + "\n";
    const fs::path temp = folder / (std::string(XtciReceiptFile) + ".new");
    {
        std::ofstream out(temp, std::ios::trunc | std::ios::binary);
        out << text;
        if (!out)
            throw std::runtime_error("the receipt cannot be written");
    }
    fs::rename(temp, folder / XtciReceiptFile);
}

}  // namespace

void XtciUploads::SetOnFinish(std::function<void(const std::string& ocsid)> callback) {
    // The callback has a mutex of its own, so that Finish can fetch it without lock_ and run it
    // with neither mutex held.
    std::lock_guard<std::mutex> hook(finishHookLock_);
    onFinish_ = std::move(callback);
}

fs::path XtciUploads::ReceiptOf(const std::string& ocsid) const { return folder_ / ocsid / XtciReceiptFile; }

void XtciUploads::Install(XtciEndpoint& endpoint, XtciSessions& sessions, XtciOrders& orders, fs::path folder,
                          std::function<std::string()> uploadUrl) {
    // Only the address is kept, so sessions must live as long as this object's answers are in use.
    sessions_ = &sessions;
    folder_ = std::move(folder);
    uploadUrl_ = std::move(uploadUrl);
    fs::create_directories(folder_);
    // The session list lies beside the session folders. Its name is not made of hex digits, so no
    // session id can clash with it. Sessions saved earlier are loaded by this call.
    sessions.SetStoreFile(folder_ / "sessions.txt");
    orders.SetOnAccepted([this](const std::string& ocsid, const XtciDeclaration& declaration) {
        Declared(ocsid, declaration);
    });
    endpoint.SetResponder("uploadctrl_request", [this](const XtciRequestRecord& request) { return Control(request); });
    endpoint.SetResponder("orderfinish_request", [this](const XtciRequestRecord& request) { return Finish(request); });
}

void XtciUploads::Declared(const std::string& ocsid, const XtciDeclaration& declaration) {
    if (!IsSessionId(ocsid))
        return;
    OrderRecord order;
    for (const auto& position : declaration.Positions)
        for (const auto& part : position.Parts) {
            // Text parts have no file and are passed over, as are unknown sizes and names without
            // a positive number. A name used by several parts is listed once, with the size of its
            // first use.
            if (part.FileName.empty() || part.FileSize < 0 || FileNumber(part.FileName) == 0)
                continue;
            const bool known = std::any_of(order.Files.begin(), order.Files.end(),
                                           [&](const XtciUploadFile& f) { return f.Name == part.FileName; });
            if (!known)
                order.Files.push_back({part.FileName, part.FileSize, false});
        }
    // Sorting by number puts File_2 before File_10, which a text comparison would reverse. Control
    // hands the files out in this order.
    std::sort(order.Files.begin(), order.Files.end(), [](const XtciUploadFile& a, const XtciUploadFile& b) {
        return FileNumber(a.Name) < FileNumber(b.Name);
    });
    std::lock_guard<std::mutex> lock(lock_);
    // A new declaration in the session replaces its order, files and all.
    std::error_code ec;
    fs::remove_all(folder_ / ocsid, ec);
    WriteOrder(folder_ / ocsid, order);
    WritePositions(folder_ / ocsid, declaration);
}

void XtciUploads::DeclareFiles(const std::string& ocsid, const std::vector<XtciUploadFile>& files) {
    // Unlike Declared this throws on a bad id, and it takes the files in the given order without
    // filtering, sorting or recording positions.
    if (!IsSessionId(ocsid))
        throw std::invalid_argument("no session id: " + ocsid);
    OrderRecord order;
    for (const auto& file : files)
        order.Files.push_back({file.Name, file.Size, false});
    std::lock_guard<std::mutex> lock(lock_);
    std::error_code ec;
    fs::remove_all(folder_ / ocsid, ec);
    WriteOrder(folder_ / ocsid, order);
}

// Gives a uplid for any declared file, even one that has arrived, where Control picks the next
// missing one. The size is stored with it, so the receiver can check the upload without reading
// the record.
std::string XtciUploads::IssueUplid(const std::string& ocsid, const std::string& name) {
    std::lock_guard<std::mutex> lock(lock_);
    for (const auto& file : ReadOrder(folder_ / ocsid).Files)
        if (file.Name == name) {
            const std::string uplid = RandomHex(12);
            uplids_[uplid] = {ocsid, name, file.Size};
            return uplid;
        }
    throw std::invalid_argument("not a declared file: " + name);
}

std::vector<XtciUploadFile> XtciUploads::Files(const std::string& ocsid) {
    if (!IsSessionId(ocsid))
        return {};
    std::lock_guard<std::mutex> lock(lock_);
    return ReadOrder(folder_ / ocsid).Files;
}

fs::path XtciUploads::FileOf(const std::string& ocsid, const std::string& name) const { return folder_ / ocsid / name; }

std::vector<std::string> XtciUploads::Received() {
    std::lock_guard<std::mutex> lock(lock_);
    return received_;
}

int XtciUploads::Attempts() {
    std::lock_guard<std::mutex> lock(lock_);
    return attempts_;
}

std::string XtciUploads::OrderId(const std::string& ocsid) {
    if (!IsSessionId(ocsid))
        return {};
    std::lock_guard<std::mutex> lock(lock_);
    return ReadOrder(folder_ / ocsid).OrderId;
}

// The next count uploads are answered with status. With keep the file is stored before the failing
// answer, which plays a lost reply; without it the file is dropped.
void XtciUploads::FailUploads(int count, int status, bool keep) {
    std::lock_guard<std::mutex> lock(lock_);
    failCount_ = count;
    failStatus_ = status;
    keepFailed_ = keep;
}

void XtciUploads::HoldWholeUpload(int skip, std::chrono::milliseconds lag) {
    std::lock_guard<std::mutex> lock(lock_);
    // The value counts down to the upload to hold: with 2, two uploads pass and the third is held.
    // Negative input means the next one, because -1 is the receiver's own mark for "hold none".
    holdSkip_ = std::max(skip, 0);
    holdLag_ = lag;
}

int XtciUploads::HeldUploads() {
    std::lock_guard<std::mutex> lock(lock_);
    return held_;
}

XtciAnswer XtciUploads::Control(const XtciRequestRecord& request) {
    if (auto refused = sessions_->CheckLogin(request))
        return *refused;
    const std::string ocsid = request.Value("ocsid");
    if (!IsSessionId(ocsid))
        return XtciRefusal(XtciRefusedCode, "unknown session");
    std::unique_lock<std::mutex> lock(lock_);
    // A held upload waits for this count to change, and the wait below waits for that upload to
    // end. Counting and waking first keeps the two from blocking each other until their time-outs.
    ++controls_;
    controlCame_.notify_all();
    // A file of the session still being read is waited for: a client killed after its
    // last byte asks again before the receiver has kept it. A read ends at the latest
    // with the receiver's read time-out.
    readDone_.wait_for(lock, std::chrono::seconds(10), [&] {
        const auto it = reading_.find(ocsid);
        return it == reading_.end() || it->second == 0;
    });
    // Read after the wait, so that a file kept in the meantime is no longer offered. When ten
    // seconds pass without an end of the reading, the answer is made from what is there.
    const OrderRecord order = ReadOrder(folder_ / ocsid);
    // An order declared without files has its record and goes on to the "no file left" answer; a
    // session without a record is refused.
    if (order.Files.empty() && !fs::exists(folder_ / ocsid / "order.txt"))
        return XtciRefusal(XtciRefusedCode, "no order declared in this session");
    int64_t total = 0;
    int64_t submitted = 0;
    const XtciUploadFile* next = nullptr;
    // With files of 100, 200 and 300 bytes and the first complete, submitted is 100, total is 600
    // and the second is next. Part of a file never counts. The pointer stays valid because the
    // vector is not changed afterwards.
    for (const auto& file : order.Files) {
        total += file.Size;
        if (file.Complete)
            submitted += file.Size;
        else if (!next)
            next = &file;
    }
    if (!next)
        return XtciRefusal(XtciNoFileLeftCode, "no file left");
    const std::string uplid = RandomHex(12);
    uplids_[uplid] = {ocsid, next->Name, next->Size};
    pugi::xml_document content;
    auto root = content.append_child("content");
    auto upload = root.append_child("upload");
    upload.append_child("uplid").text() = uplid.c_str();
    upload.append_child("uplurl").text() = (uploadUrl_ ? uploadUrl_() : std::string()).c_str();
    upload.append_child("filename").text() = next->Name.c_str();
    upload.append_child("submitted_bytes").text() = std::to_string(submitted).c_str();
    upload.append_child("total_bytes").text() = std::to_string(total).c_str();
    XtciAnswer answer;
    answer.Content = ChildrenText(root);
    return answer;
}

XtciAnswer XtciUploads::Finish(const XtciRequestRecord& request) {
    if (auto refused = sessions_->CheckLogin(request))
        return *refused;
    const std::string ocsid = request.Value("ocsid");
    if (!IsSessionId(ocsid))
        return XtciRefusal(XtciRefusedCode, "unknown session");
    std::function<void(const std::string&)> onFinish;
    {
        std::lock_guard<std::mutex> hook(finishHookLock_);
        onFinish = onFinish_;
    }
    // Runs before lock_ is taken, so the callback may use the methods here that lock. It also runs
    // before the order is checked, hence for requests then refused and again for repeated ones,
    // and must bear that.
    if (onFinish)
        onFinish(ocsid);
    std::lock_guard<std::mutex> lock(lock_);
    const fs::path folder = folder_ / ocsid;
    OrderRecord order = ReadOrder(folder);
    if (!fs::exists(folder / "order.txt"))
        return XtciRefusal(XtciRefusedCode, "no order declared in this session");
    for (const auto& file : order.Files)
        if (!file.Complete)
            return XtciRefusal(XtciRefusedCode, "not every file has arrived: " + file.Name);
    // A repeated finish finds the id in the record and gets the same answer. The receipt is
    // written before the record, so an id on record has its receipt; a stop between the two makes
    // the next finish write a new receipt with a new id.
    if (order.OrderId.empty()) {
        order.OrderId = "L" + RandomHex(5);
        WriteReceipt(folder, order);
        WriteOrder(folder, order);
    }
    pugi::xml_document content;
    auto root = content.append_child("content");
    root.append_child("ord_id").text() = order.OrderId.c_str();
    XtciAnswer answer;
    answer.Content = ChildrenText(root);
    return answer;
}

void XtciUploads::InstallReceiver(httplib::Server& server) {
    server.Post("/upload", [this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
        // One upload a connection, so that the relay's connection count is the upload count.
        res.set_header("Connection", "close");
        int failStatus = 0;
        bool keepFailed = false;
        bool hold = false;
        {
            // The planned failure and hold are claimed in one locked step at the start, so uploads
            // running side by side cannot take the same one.
            std::lock_guard<std::mutex> lock(lock_);
            ++attempts_;
            if (failCount_ > 0) {
                --failCount_;
                failStatus = failStatus_;
                keepFailed = keepFailed_;
            }
            if (holdSkip_ == 0) {
                hold = true;
                holdSkip_ = -1;
            } else if (holdSkip_ > 0) {
                --holdSkip_;
            }
        }
        // From the moment its file is known to the moment it is kept or dropped, the
        // upload counts as being read for its session.
        std::string readingFor;
        // The destructor undoes the count on every way out of the handler; while readingFor is
        // empty there is nothing to undo. It takes lock_, so it must be declared before the
        // lock_guard at the end of the handler, which is then released first. A count is kept, not
        // a flag, because several uploads of a session can overlap.
        struct ReadEnd {
            XtciUploads& Uploads;
            std::string& Session;
            ~ReadEnd() {
                if (Session.empty())
                    return;
                std::lock_guard<std::mutex> lock(Uploads.lock_);
                if (--Uploads.reading_[Session] <= 0)
                    Uploads.reading_.erase(Session);
                Uploads.readDone_.notify_all();
            }
        } readEnd{*this, readingFor};
        auto refuse = [&](int status, const std::string& text) {
            res.status = status;
            res.set_content(text, "text/plain");
        };
        if (!req.is_multipart_form_data()) {
            refuse(400, "not multipart/form-data");
            return;
        }
        std::string part;     // name of the part being read
        std::string uplid;
        std::string error;
        Target target;
        bool haveTarget = false;
        bool fileDone = false;
        int64_t size = 0;
        bool tooLarge = false;
        fs::path temp;
        std::ofstream out;
        // The first callback gets each part's header, the second its data in pieces. After an
        // error both return true, so the body is read to its end before the refusal; returning
        // false breaks the reading off.
        const bool complete = reader(
            [&](const httplib::MultipartFormData& header) {
                // A new header means the part before it has ended, which is how a second file part
                // is noticed.
                if (part == "filename")
                    fileDone = true;
                part = header.name;
                if (!error.empty() || part != "filename")
                    return true;
                if (haveTarget || fileDone) {
                    error = "more than one file";
                    return true;
                }
                std::lock_guard<std::mutex> lock(lock_);
                // The uplid is looked up when the file's header comes, so its part must stand
                // before the file in the form; sent after it, the uplid is still empty here.
                auto it = uplids_.find(uplid);
                if (it == uplids_.end()) {
                    error = "unknown uplid";
                    return true;
                }
                target = it->second;
                if (header.filename != target.Name) {
                    error = "the file is not the one named: " + header.filename;
                    return true;
                }
                if (header.content_type != "image/jpeg") {
                    error = "the file's type is not image/jpeg: " + header.content_type;
                    return true;
                }
                haveTarget = true;
                readingFor = target.Ocsid;
                ++reading_[readingFor];
                // The random piece keeps two uploads of the same file apart, and the different
                // name keeps ReadOrder from counting a partial file. Lying in the final folder, it
                // can be kept by a mere rename.
                temp = folder_ / target.Ocsid / ("." + target.Name + "." + RandomHex(4) + ".part");
                out.open(temp, std::ios::binary | std::ios::trunc);
                if (!out)
                    error = "the file cannot be stored";
                return true;
            },
            [&](const char* data, size_t length) {
                if (!error.empty())
                    return true;  // read on; the answer refuses
                if (part == "uplid") {
                    // The value may come in several pieces, so it is appended, and its length is
                    // tested before it grows.
                    if (uplid.size() + length > 256) {
                        error = "uplid too long";
                        return true;
                    }
                    uplid.append(data, length);
                } else if (part == "filename" && haveTarget) {
                    size += static_cast<int64_t>(length);
                    // Tested before writing: with 1000 bytes declared and two pieces of 600, the
                    // second makes 1200 and is not written.
                    if (size > target.Size) {
                        // The declared size bounds what the lab reads: the rest is never taken.
                        error = "the file is larger than declared";
                        tooLarge = true;
                        return false;
                    }
                    out.write(data, static_cast<std::streamsize>(length));
                }
                return true;
            });
        out.close();
        if (hold && complete && haveTarget) {
            std::unique_lock<std::mutex> lock(lock_);
            ++held_;
            // The file has arrived whole but is not kept yet, and its session still counts as
            // being read. The count is noted under the lock, so a control request coming after
            // this point is not missed.
            const uint64_t controls = controls_;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            controlCame_.wait_until(lock, until, [&] { return controls_ != controls; });
            lock.unlock();
            // The lag is cut to what is left of the ten seconds: a request after 3 seconds with a
            // lag of 9 gives a sleep of 7. After a time-out the rest is not positive and the sleep
            // ends at once. The lock is released first, so others can work meanwhile.
            std::this_thread::sleep_for(std::min(holdLag_, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                until - std::chrono::steady_clock::now())));
        }
        auto drop = [&] {
            std::error_code ec;
            if (!temp.empty())
                fs::remove(temp, ec);
        };
        // Must come before the test for a cut upload: stopping the reader makes complete false as
        // well, and the client would get 400 in place of 413.
        if (tooLarge) {
            drop();
            res.set_header("Connection", "close");
            refuse(413, error);
            return;
        }
        if (!complete) {
            // A cut upload counts nothing.
            drop();
            refuse(400, "the upload did not arrive whole");
            return;
        }
        if (failStatus != 0 && !keepFailed) {
            drop();
            refuse(failStatus, "upload refused");
            return;
        }
        if (error.empty() && !haveTarget)
            error = "no file part";
        // Catches files that are too short; those too long were stopped while reading.
        if (error.empty() && size != target.Size)
            error = "the file's size is not the declared " + std::to_string(target.Size);
        if (error.empty() && !out.good() && out.bad())
            error = "the file cannot be stored";
        if (!error.empty()) {
            drop();
            refuse(400, error);
            return;
        }
        std::lock_guard<std::mutex> lock(lock_);
        std::error_code ec;
        // Renamed under lock_, so Control and Finish see the file either missing or whole.
        fs::rename(temp, folder_ / target.Ocsid / target.Name, ec);
        if (ec) {
            drop();
            refuse(500, "the file cannot be stored");
            return;
        }
        // The uplid is spent only once the file is kept, so a refused or cut upload can be
        // repeated with the same one.
        uplids_.erase(uplid);
        received_.push_back(target.Name);
        // The file is already stored and counted here, so although the client sees a failure, its
        // next control request is offered the file after this one.
        if (failStatus != 0) {
            refuse(failStatus, "the answer was lost");
            return;
        }
        res.set_content("ok\n", "text/plain");
    });
}

}  // namespace labserver
