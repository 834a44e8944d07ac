// The API over real HTTP: token, envelope, small endpoints, page files.
#include <gtest/gtest.h>

#include "fixtures/raw_socket.h"
#include "fixtures/tools.h"
#include "harness.h"
#include "restore/job.h"

namespace apptest {
namespace {

using nlohmann::json;

// A minimal volume entry; only the id differs between the drives these tests build.
vol::Drive drive(const std::string& id) {
  vol::Drive d;
  d.ID = id;
  d.Kind = "volume";
  d.Size = 1000;
  return d;
}

// Five bad tokens are each tried against two GET routes and one POST. They show the match is
// exact: case matters, and a token with one extra character fails.
TEST(API, TokenGuardsEveryAPIRoute) {
  Harness h;
  struct Case {
    const char* name;
    httplib::Headers headers;
  };
  std::string longer = h.core->Token() + "0";
  std::string other = h.core->Token();
  // Changes only the first character, so the wrong token has the right length.
  other[0] = other[0] == 'a' ? 'b' : 'a';
  for (const Case& c : {Case{"missing", {}}, Case{"empty", {{"X-Token", ""}}},
                        Case{"wrong", {{"X-Token", other}}}, Case{"longer", {{"X-Token", longer}}},
                        Case{"upper case", {{"X-Token", [&] {
                               std::string t = h.core->Token();
                               for (char& ch : t) ch = char(std::toupper(ch));
                               return t;
                             }()}}}}) {
    SCOPED_TRACE(c.name);
    for (const char* path : {"/api/state", "/api/log"}) {
      auto r = h.client().Get(path, c.headers);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 403);
      EXPECT_EQ(r->body, "forbidden\n");
    }
    auto p = h.client().Post("/api/log", c.headers, R"({"msg":"x"})", "application/json");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->status, 403);
  }
  // A refused POST /api/log must not reach the log.
  EXPECT_EQ(h.log->Text().find("window: x"), std::string::npos);
  auto ok = h.get("/api/state");
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(ok->get_header_value("Cache-Control"), "no-store");
  EXPECT_TRUE(ok->body.ends_with("}\n"));
  // The token is 32 lowercase hex characters, which is also why the upper-case case above must
  // fail.
  EXPECT_TRUE(std::all_of(h.core->Token().begin(), h.core->Token().end(),
                          [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
  EXPECT_EQ(h.core->Token().size(), 32u);
}

TEST(API, StateRightAfterNewThenTheDrives) {
  // With the listing held, the first state is read before any drive list exists: empty drives,
  // refreshing true, drivesAt 0 and no optional keys.
  Harness h(/*holdListing=*/true);
  h.pf->SetDrives({drive("img:1"), drive("img:2")});
  json st = h.json(h.get("/api/state"));
  EXPECT_EQ(st["drives"], json::array());
  EXPECT_EQ(st["refreshing"], true);
  EXPECT_EQ(st["drivesAt"], 0);
  EXPECT_EQ(st["version"], "1.0.3");
  for (const char* key : {"scan", "job", "drivesError"}) EXPECT_FALSE(st.contains(key)) << key;

  h.pf->Release();
  st = h.settled();
  ASSERT_EQ(st["drives"].size(), 2u);
  EXPECT_EQ(st["drives"][1]["id"], "img:2");
  EXPECT_GT(st["drivesAt"].get<int64_t>(), 0);
  EXPECT_NE(h.log->Text().find("Drive list: 2 drive(s) in "), std::string::npos);
}

TEST(API, RefreshRunsOneListingAtATime) {
  Harness h(/*holdListing=*/true);
  // The first listing (from New) is held inside the platform.
  for (int i = 0; i < 2000 && h.pf->Listings() == 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto a = h.post("/api/drives/refresh");
  auto b = h.post("/api/drives/refresh");
  EXPECT_EQ(h.json(a)["refreshing"], true);
  EXPECT_EQ(h.json(b)["refreshing"], true);
  // Both refreshes report refreshing but join the held listing instead of starting another.
  EXPECT_EQ(h.pf->Listings(), 1);
  h.pf->Release();
  h.settled();
  // Still 1 after the release: no refresh was queued behind the running one.
  EXPECT_EQ(h.pf->Listings(), 1);
  h.post("/api/drives/refresh");
  h.settled();
  EXPECT_EQ(h.pf->Listings(), 2);
}

TEST(API, FailedListingKeepsTheOldListUntilTheNextSuccess) {
  Harness h;
  h.pf->SetDrives({drive("img:1")});
  h.post("/api/drives/refresh");
  json first = h.settled();
  ASSERT_EQ(first["drives"].size(), 1u);

  h.pf->SetFail("the disks could not be listed");
  h.post("/api/drives/refresh");
  json failed = h.settled();
  // A failed listing only adds drivesError; the previous drives and their drivesAt are kept.
  EXPECT_EQ(failed["drivesError"], "the disks could not be listed");
  EXPECT_EQ(failed["drives"], first["drives"]);
  EXPECT_EQ(failed["drivesAt"], first["drivesAt"]);

  h.pf->SetPanic();
  h.post("/api/drives/refresh");
  json panicked = h.settled();
  // A listing that panics is reported with the prefix "internal error while listing drives: " and
  // also logged.
  EXPECT_EQ(panicked["drivesError"], "internal error while listing drives: listing exploded");
  EXPECT_EQ(panicked["drives"], first["drives"]);
  EXPECT_NE(h.log->Text().find("drive list: panic: listing exploded\n"), std::string::npos);

  h.pf->SetDrives({drive("img:1"), drive("img:3")});
  h.post("/api/drives/refresh");
  json again = h.settled();
  // The next successful listing clears the error and replaces the list.
  EXPECT_FALSE(again.contains("drivesError"));
  EXPECT_EQ(again["drives"].size(), 2u);
}

TEST(API, SmallEndpointsWithoutScanOrJob) {
  Harness h;
  h.settled();
  struct Case {
    const char* path;
    const char* body;
    int status;
    json answer;
  };
  // An answer of nullptr means only the error code is checked. The pick cases show the start
  // folder passed through: "/home" comes back with "/picked" appended, and a body that does not
  // parse gives an empty start.
  const Case cases[] = {
      {"/api/scan/stop", "", 200, {{"ok", true}}},
      {"/api/scan/skipdeep", "", 200, {{"ok", true}}},
      {"/api/scan/close", "", 200, {{"ok", true}}},
      {"/api/recover/cancel", "", 200, {{"ok", true}}},
      {"/api/recover/dismiss", "", 200, {{"ok", true}}},
      {"/api/log", "not json at all", 200, {{"ok", true}}},
      {"/api/openresult", R"({"what":"report"})", 400,
       {{"error",
         {{"code", "error"}, {"title", "Something went wrong"}, {"text", "Nothing was recovered yet"}}}}},
      {"/api/openresult", "{", 400,
       {{"error",
         {{"code", "error"}, {"title", "Something went wrong"}, {"text", "Nothing was recovered yet"}}}}},
      {"/api/openlogs", "", 400,
       {{"error", {{"code", "error"}, {"title", "Something went wrong"}, {"text", "Not available"}}}}},
      {"/api/target/pick", R"({"start":"/home"})", 200, {{"path", "/home/picked"}}},
      {"/api/target/pick", "[1,2", 200, {{"path", "/picked"}}},
      {"/api/target/pick", R"({"start":"refuse"})", 400,
       {{"error", {{"code", "error"}, {"title", "Something went wrong"}, {"text", "No folder picker"}}}}},
      {"/api/scan", R"({"id":"vol:Z:","deep":true})", 400,
       {{"error",
         {{"code", "drives-changed"},
          {"title", "The drive is no longer there"},
          {"text", "It was disconnected or changed. Choose it again from the list."}}}}},
      {"/api/scan", R"({"id":5})", 400, nullptr},
      {"/api/target/check", "", 400, nullptr},
      {"/api/recover", "{", 400, nullptr},
      {"/api/recover", R"({"ids":[1],"target":"/x","keep":false})", 400,
       {{"error", {{"code", "error"}, {"title", "Something went wrong"}, {"text", "No scan"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    auto r = h.post(c.path, c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    json got = json::parse(r->body);
    if (c.answer.is_null()) {
      EXPECT_EQ(got["error"]["code"], "error") << r->body;
    } else {
      EXPECT_EQ(got, c.answer);
    }
  }
  // Read endpoints that need a scan all answer 400 with "No scan".
  for (const char* path : {"/api/files", "/api/ids", "/api/tree", "/api/preview?id=1"}) {
    auto r = h.get(path);
    EXPECT_EQ(r->status, 400) << path;
    EXPECT_EQ(h.json(r)["error"]["text"], "No scan") << path;
  }
  // The non-JSON /api/log body above was logged as an empty window message.
  EXPECT_NE(h.log->Text().find("window: \n"), std::string::npos);
}

TEST(API, WindowMessagesAreCutTo2000Bytes) {
  Harness h;
  std::string msg(5000, 'm');
  auto r = h.post("/api/log", json{{"msg", msg}}.dump());
  EXPECT_EQ(h.json(r), json({{"ok", true}}));
  std::string text = h.log->Text();
  // Of 5000 bytes only the first 2000 are logged, and no run of 2001 appears anywhere.
  EXPECT_NE(text.find("window: " + std::string(2000, 'm') + "\n"), std::string::npos);
  EXPECT_EQ(text.find(std::string(2001, 'm')), std::string::npos);

  json read = h.json(h.get("/api/log"));
  EXPECT_EQ(read["text"], h.log->Text());
  // The path is empty because this harness has no log folder.
  EXPECT_EQ(read["path"], "");
}

TEST(API, OpenLogsOpensTheLogFolder) {
  fixtures::TempDir logs;
  Harness h(false, logs.path().string());
  auto r = h.post("/api/openlogs");
  EXPECT_EQ(h.json(r), json({{"ok", true}}));
  // The platform records opened paths from the server's thread, so its mutex is held while reading
  // them.
  std::lock_guard lock(h.pf->mu);
  EXPECT_EQ(h.pf->opened, std::vector<std::string>{logs.path().string()});
  EXPECT_EQ(std::filesystem::path(h.json(h.get("/api/log"))["path"].get<std::string>()).parent_path(), logs.path());
}

TEST(API, BodiesOverFourMiBAreRefused) {
  Harness h;
  // The target alone is kMaxBody bytes, so the JSON around it pushes the body past the limit.
  std::string big = json{{"ids", json::array()}, {"target", std::string(app::kMaxBody, 'x')}}.dump();
  auto r = h.post("/api/recover", big);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(h.json(r)["error"]["text"], "Http: request body too large");
  // Exactly at the limit the body is read and decoded.
  std::string atLimit = R"({"msg":"x"})";
  // "{"msg":"x"}" padded with spaces to exactly kMaxBody bytes; the trailing spaces are valid JSON
  // whitespace.
  atLimit.resize(app::kMaxBody, ' ');
  auto ok = h.post("/api/log", atLimit);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_NE(h.log->Text().find("window: x\n"), std::string::npos);
  // The server goes on answering.
  EXPECT_EQ(h.get("/api/state")->status, 200);
}

TEST(API, BodiesWithoutLengthOrInChunks) {
  Harness h;
  // A POST without Content-Length has an empty body: answered at once
  // (written by hand: the client library always adds the length).
  fixtures::RawSocket sock(h.srv->Port());
  ASSERT_TRUE(sock.ok());
  ASSERT_TRUE(sock.Send("POST /api/log HTTP/1.1\r\nHost: x\r\nX-Token: " + h.core->Token() + "\r\n\r\n"));
  // Reads until either closing form of the JSON answer arrives, whatever its formatting.
  std::string got = sock.ReadUntil([](const std::string& s) {
    return s.find("\n}") != std::string::npos || s.find("true}") != std::string::npos;
  });
  EXPECT_NE(got.find("{\"ok\":true}"), std::string::npos) << got;
  // A chunked body is read whole.
  auto chunked = h.client().Post(
      "/api/log", h.auth(),
      [](size_t offset, httplib::DataSink& sink) {
        // The provider is called with the bytes sent so far: 11 bytes at offset 0, 8 more at
        // offset 11, and at 19 the body ends.
        if (offset == 0) sink.write(R"({"msg":"in )", 11);
        else if (offset == 11) sink.write(R"(chunks"})", 8);
        else sink.done();
        return true;
      },
      "application/json");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 200);
  EXPECT_NE(h.log->Text().find("window: in chunks\n"), std::string::npos);
}

TEST(API, CrashingEndpointAnswers500AndTheServerGoesOn) {
  Harness h;
  // A start of "explode" makes the picker throw; the handler must turn that into a 500 answer.
  auto r = h.post("/api/target/pick", R"({"start":"explode"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(h.json(r), json({{"error",
                              {{"code", "internal"}, {"title", "Internal error"}, {"text", "picker exploded"}}}}));
  std::string text = h.log->Text();
  size_t at = text.find("api POST /api/target/pick: panic: picker exploded\n");
  ASSERT_NE(at, std::string::npos) << text;
  // A tab after the panic line marks the call stack written with it.
  EXPECT_NE(text.find("\t", at), std::string::npos);  // the call stack follows
  EXPECT_EQ(h.get("/api/state")->status, 200);
}

TEST(API, PageFilesAndUnknownPaths) {
  Harness h;
  auto c = h.client();
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* type;
  };
  // Unknown paths and wrong methods on API routes get the plain-text 404; every answer, page or
  // not, carries no-store.
  const Case cases[] = {
      {"GET", "/", 200, "text/html; charset=utf-8"},
      {"GET", "/?t=abc", 200, "text/html; charset=utf-8"},
      {"GET", "/app.js", 200, "text/javascript; charset=utf-8"},
      {"GET", "/app.css", 200, "text/css; charset=utf-8"},
      {"HEAD", "/app.css", 200, "text/css; charset=utf-8"},
      {"GET", "/nothing.html", 404, "text/plain; charset=utf-8"},
      {"GET", "/api/scan", 404, "text/plain; charset=utf-8"},
      {"GET", "/api/unknown", 404, "text/plain; charset=utf-8"},
      {"POST", "/api/state", 404, "text/plain; charset=utf-8"},
      {"DELETE", "/api/log", 404, "text/plain; charset=utf-8"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.method) + " " + k.path);
    httplib::Request req;
    req.method = k.method;
    req.path = k.path;
    auto r = c.send(req);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status);
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(r->get_header_value("Content-Type"), k.type);
    if (k.status == 404) {
      EXPECT_EQ(r->body, "404 page not found\n");
    }
  }
  auto index = c.Get("/");
  EXPECT_NE(index->body.find("<title>Velmarine File Recovery</title>"), std::string::npos);
  // HEAD on an API route needs the token too and answers 200 with an empty body.
  auto head = h.client().Head("/api/state", h.auth());
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
}

TEST(API, CancelAndDismissFollowTheJobState) {
  Harness h;
  // The job is installed directly, so its state changes without a real recovery running.
  auto j = std::make_shared<app::recJob>();
  j->job = std::make_shared<restore::Job>();
  j->started = base::Time::Now();
  h.core->install(j);
  EXPECT_EQ(h.json(h.get("/api/state"))["job"]["state"], "running");
  // Dismiss is ignored while the job is still running.
  h.post("/api/recover/dismiss");  // a running job stays
  EXPECT_TRUE(h.json(h.get("/api/state")).contains("job"));
  h.post("/api/recover/cancel");
  EXPECT_TRUE(j->cancel.stop_requested());
  EXPECT_NE(h.log->Text().find("Recovery stopped by the user"), std::string::npos);
  // The job is marked cancelled through changeJobs before the result and dismiss checks.
  h.core->changeJobs([&] {
    j->state = "cancelled";
    j->finished = base::Time::Now();
  });
  auto r = h.post("/api/openresult", R"({"what":"folder"})");  // no result: nothing to open
  EXPECT_EQ(h.json(r)["error"]["text"], "Nothing was recovered yet");
  h.post("/api/recover/dismiss");
  EXPECT_FALSE(h.json(h.get("/api/state")).contains("job"));
}

TEST(API, OpenResultOpensTheReportOrTheFolder) {
  struct Case {
    const char* name;
    const char* body;
    const char* report;
    const char* opened;
  };
  // Without a report file, and for a body that does not parse, the folder is opened instead.
  const Case cases[] = {
      {"report", R"({"what":"report"})", "/t/r.txt", "/t/r.txt"},
      {"report without a report file", R"({"what":"report"})", "", "/t"},
      {"folder", R"({"what":"folder"})", "/t/r.txt", "/t"},
      {"unreadable body", "{{", "/t/r.txt", "/t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness per case, so opened holds only this case's path.
    Harness h;
    auto j = std::make_shared<app::recJob>();
    j->job = std::make_shared<restore::Job>();
    j->state = "done";
    auto res = std::make_shared<restore::Result>();
    res->Folder = "/t";
    res->Report = c.report;
    j->result = res;
    h.core->install(j);
    EXPECT_EQ(h.json(h.post("/api/openresult", c.body)), json({{"ok", true}}));
    std::lock_guard lock(h.pf->mu);
    EXPECT_EQ(h.pf->opened, std::vector<std::string>{c.opened});
  }
}

TEST(API, PreviewPictureChecksTheTokenInTheAddress) {
  Harness h;
  auto c = h.client();
  // The picture route takes the token from the t query parameter rather than a header.
  EXPECT_EQ(c.Get("/api/preview.jpg?id=1&t=wrong")->status, 403);
  auto r = c.Get(("/api/preview.jpg?id=1&t=" + h.core->Token()).c_str());
  // With the right token but no scan the answer is the plain 404 page, not a JSON error.
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "404 page not found\n");
}

}  // namespace
}  // namespace apptest

// Browsers offer brotli and gzip; over loopback the answers go uncompressed,
// since compressing a big id list cost far more than sending it.
TEST(API, AnswersAreNotCompressed) {
  apptest::Harness h;
  for (const char* path : {"/api/state", "/", "/app.js"}) {
    SCOPED_TRACE(path);
    httplib::Headers hs = h.auth();
    // Every common encoding is offered, yet the answer must carry no Content-Encoding.
    hs.emplace("Accept-Encoding", "gzip, deflate, br, zstd");
    auto r = h.client().Get(path, hs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_FALSE(r->has_header("Content-Encoding"));
  }
}
