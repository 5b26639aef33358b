// What the local lab takes of a request's body: the XTCI documents, update requests and
// echoes up to its small bound, a post to its multipart receiver up to the receiver's
// bound, and an order's picture exactly at the size the declaration gave it. A body above
// its bound is refused before the lab holds it, so that the lab's memory stays where it
// was however much a client sends; and the lab keeps a body in its records only when a
// test asks for it.
#include "labserver/LabServer.h"
#include "tests/ordering/LabFixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// The resident memory of this process (the lab runs in it), in bytes.
size_t LabResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(::sysconf(_SC_PAGESIZE));
}

// A post of `bytes` bytes of "x" to the lab, made as it is sent, never held whole by the
// client; chunked: without an announced length. The lab's status, or 0 when the
// connection ended without an answer (the lab may close it on an unread body).
int PostOfBytes(const labserver::LabServer& server, const std::string& path, size_t bytes, bool chunked = false) {
    httplib::Client client("127.0.0.1", server.Port());
    client.set_read_timeout(300, 0);
    client.set_write_timeout(300, 0);
    const std::string piece(64 * 1024, 'x');
    if (chunked) {
        size_t sent = 0;
        const auto result = client.Post(path.c_str(),
                                        [&](size_t, httplib::DataSink& sink) {
                                            const size_t n = std::min(piece.size(), bytes - sent);
                                            if (n > 0 && !sink.write(piece.data(), n))
                                                return false;
                                            sent += n;
                                            if (sent == bytes)
                                                sink.done();
                                            return true;
                                        },
                                        "application/octet-stream");
        return result ? result->status : 0;
    }
    const auto result = client.Post(path.c_str(), bytes,
                                    [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                        const size_t n = std::min({piece.size(), length, bytes - offset});
                                        return sink.write(piece.data(), n);
                                    },
                                    "application/octet-stream");
    return result ? result->status : 0;
}

// A multipart post to the upload listener as the client sends a picture: "uplid", then the file.
httplib::Result PostPicture(const labserver::LabServer& server, const std::string& uplid, const std::string& name,
                            const std::string& content) {
    httplib::Client client("127.0.0.1", server.UploadPort());
    client.set_read_timeout(300, 0);
    const httplib::MultipartFormDataItems items = {{"uplid", uplid, "", ""},
                                                   {"filename", content, name, "image/jpeg"}};
    return client.Post("/upload", items);
}

TEST(LabBodies, PostsAboveTheBoundAreRefusedAndTheLabsMemoryStaysWhereItWas) {
    auto server = labtest::StartServer(false);
    const labserver::LabServerOptions defaults;
    // At the bound the body is taken (and echoed); one byte more is refused.
    EXPECT_EQ(PostOfBytes(*server, "/echo", defaults.MaxBodySize), 200);
    const int above = PostOfBytes(*server, "/echo", defaults.MaxBodySize + 1);
    EXPECT_TRUE(above == 413 || above == 0) << above;

    // Six posts of 50 MB, as announced and without a length, to the XTCI endpoint and the echo.
    const size_t before = LabResidentBytes();
    for (int i = 0; i < 3; ++i) {
        for (const char* path : {labserver::XtciControllerPath, "/echo"}) {
            SCOPED_TRACE(::testing::Message() << path << " post " << i);
            const int status = PostOfBytes(*server, path, 50u << 20, i == 2);
            EXPECT_NE(status, 200);
            if (status != 0) {
                EXPECT_EQ(status, i == 2 ? 411 : 413);
            }
        }
    }
    const size_t after = LabResidentBytes();
    EXPECT_LT(after, before + (64u << 20)) << "the lab grew from " << before / 1048576 << " MB to "
                                           << after / 1048576 << " MB";
    // The lab still answers.
    EXPECT_EQ(PostOfBytes(*server, "/echo", 10), 200);
}

TEST(LabBodies, TheRecordsKeepABodyOnlyWhenATestAsksForIt) {
    auto server = labtest::StartServer(false);
    httplib::Client client("127.0.0.1", server->Port());
    ASSERT_TRUE(client.Post("/echo", "<unkept/>", "text/xml"));
    server->RecordBodies(true);
    ASSERT_TRUE(client.Post("/echo", "<kept/>", "text/xml"));
    ASSERT_TRUE(client.Post(labserver::XtciControllerPath, "<not_xtci/>", "text/xml"));
    server->RecordBodies(false);
    ASSERT_TRUE(client.Post(labserver::XtciControllerPath, "<unkept_xtci/>", "text/xml"));
    const auto recorded = server->Recorded();
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded[0].Body, "");
    EXPECT_EQ(recorded[1].Body, "<kept/>");
    EXPECT_EQ(recorded[2].Body, "<not_xtci/>");
    EXPECT_EQ(recorded[3].Body, "");
    const auto xtci = server->Xtci().Requests();
    ASSERT_EQ(xtci.size(), 2u);
    EXPECT_EQ(xtci[0].Body, "<not_xtci/>");
    EXPECT_EQ(xtci[1].Body, "");
}

// An order's picture is kept only at exactly its declared size: a shorter file (a cut
// line that still ended its multipart body) and a longer one are refused and not kept,
// and the longer one is not read past its declared size.
TEST(LabBodies, AnOrdersPictureIsKeptOnlyAtItsDeclaredSize) {
    auto server = labtest::StartOrderLab({}, false);
    const std::string session = "b0d1e501";
    const std::string name = "File_1.jpg";
    const std::string whole(1000, 'p');
    server->OrderUploads().DeclareFiles(session, {{name, int64_t(whole.size()), false}});
    struct Case {
        const char* label;
        std::string content;
        int status;
    };
    for (const Case& c : {Case{"shorter", whole.substr(0, whole.size() - 1), 400},
                          Case{"empty", std::string(), 400},
                          Case{"longer", whole + "p", 413}, Case{"much longer", std::string(4u << 20, 'p'), 413}}) {
        SCOPED_TRACE(c.label);
        const auto answer = PostPicture(*server, server->OrderUploads().IssueUplid(session, name), name, c.content);
        if (answer) {
            EXPECT_EQ(answer->status, c.status) << answer->body;
        } else {
            EXPECT_EQ(c.status, 413) << "only a body the lab stops reading may end without an answer";
        }
        const auto files = server->OrderUploads().Files(session);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_FALSE(files[0].Complete);
        EXPECT_FALSE(std::filesystem::exists(server->OrderUploads().FileOf(session, name)));
    }
    const auto answer = PostPicture(*server, server->OrderUploads().IssueUplid(session, name), name, whole);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    ASSERT_EQ(server->OrderUploads().Files(session).size(), 1u);
    EXPECT_TRUE(server->OrderUploads().Files(session)[0].Complete);
    EXPECT_EQ(testsupport::ReadFile(server->OrderUploads().FileOf(session, name)), whole);
}

}  // namespace
