// orv.action.Request against a real local HTTP and HTTPS server: the exact
// request received, and every failure provoked for real.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/curl_pool.hpp"
#include "orv/action/exception.hpp"
#include "orv/action/loader.hpp"
#include "orv/log/sink.hpp"
#include "orv/meta/data/event.hpp"
#include "orv/object/primitive.hpp"
#include "orv/templating/syntax_error.hpp"
#include "servers.hpp"

namespace orv::test {
namespace {

using Headers = std::vector<std::vector<std::string>>;

std::string const kCertificates = ORV_TEST_WORK_DIR "/request-certificates";

class RequestAction : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loader_ = std::make_unique<action::plugin::Loader>(true);
    MakeCertificates(kCertificates);
    server_ = std::make_unique<ServerProcess>("http_server.py", kCertificates);
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    orv::log::SetSink([this](orv::log::Record const& record) {
      std::lock_guard const lock(mutex_);
      logged_.push_back(std::string(record.source) + ": " + std::string(record.text));
    });
    action_ = MakeAction("orv.action.Request");
    // Requests a test left unread belong to no other test. The server
    // prints a request before it answers, so they are all there by now.
    while (server_->HasNext(std::chrono::milliseconds(0))) {
      server_->Next();
    }
  }
  void TearDown() override { orv::log::SetSink(nullptr); }

  std::string Http(std::string const& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->Port("http")) + path;
  }
  std::string Https(std::string const& listener, std::string const& path) const {
    return "https://127.0.0.1:" + std::to_string(server_->Port(listener)) + path;
  }
  std::uint32_t Fire(std::string const& text = "test") {
    return CodeOf([&] { action_->Test(text); });
  }
  std::vector<std::string> Logged() {
    std::lock_guard const lock(mutex_);
    return logged_;
  }

  static inline std::unique_ptr<action::plugin::Loader> loader_;
  static inline std::unique_ptr<ServerProcess> server_;
  std::shared_ptr<action::Action> action_;
  std::mutex mutex_;
  std::vector<std::string> logged_;
};

TEST_F(RequestAction, PostsTheRenderedRequestExactly) {
  std::string const uri = Http("/hook/{{the_event.name}}?event={{the_event.name}}&fixed=a%20b");
  Set(action_, "uri", uri.c_str());
  Set(action_, "headers", "X-Event: {{the_event.name}}\nX-Static: yes");
  Set(action_, "body", R"({"event":"{{the_event.name}}","type":"{{the_event.type.string}}"})");
  ASSERT_EQ(Fire("Door \"A\"/1 & Tür"), 0U);
  auto const request = server_->Next();
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["target"],
            "/hook/Door%20%22A%22%2F1%20%26%20T%C3%BCr?event=Door%20%22A%22%2F1%20%26%20T%C3%BCr&fixed=a%20b");
  std::string const body = R"({"event":"Door \"A\"/1 & Tür","type":"test"})";
  EXPECT_EQ(request["headers"], (Headers{{"Host", "127.0.0.1:" + std::to_string(server_->Port("http"))},
                                         {"Accept", "*/*"},
                                         {"Content-Type", "application/json"},
                                         {"X-Event", "Door \"A\"/1 & Tür"},
                                         {"X-Static", "yes"},
                                         {"Content-Length", std::to_string(body.size())}}));
  EXPECT_EQ(request["body"], body);
  EXPECT_TRUE(Logged().empty());
}

TEST_F(RequestAction, SendsEachMethodAndEscapesHtmlBodies) {
  Set(action_, "uri", Http("/m").c_str());
  Set(action_, "content_type", "text/html");
  Set(action_, "body", "<p>{{the_event.name}}</p>");
  for (char const* method : {"put", "PATCH", "DELETE", "GET", "POST"}) {
    Set(action_, "method", method);
    ASSERT_EQ(Fire("<b>&"), 0U) << method;
    auto const request = server_->Next();
    std::string const expected = method == std::string("put") ? "PUT" : method;
    EXPECT_EQ(request["method"], expected);
    bool const hasBody = expected == "PUT" || expected == "PATCH" || expected == "POST";
    EXPECT_EQ(request["body"], hasBody ? "<p>&lt;b&gt;&amp;</p>" : "") << method;
  }
}

TEST_F(RequestAction, AHeaderValueCannotAddAHeader) {
  Set(action_, "uri", Http("/inject").c_str());
  Set(action_, "headers", "X-Name: {{the_event.name}}");
  ASSERT_EQ(Fire("a\r\nX-Injected: yes\nb"), 0U);
  auto const request = server_->Next();
  for (auto const& header : request["headers"]) {
    EXPECT_NE(header[0], "X-Injected");
  }
  EXPECT_EQ(request["headers"][3], (std::vector<std::string>{"X-Name", "aX-Injected: yesb"}));
}

TEST_F(RequestAction, AuthenticatesWithBasicDigestAndBearer) {
  Set(action_, "username", "alice");
  Set(action_, "password", "s3cret");
  Set(action_, "token", "t0ken");
  // Digest takes two requests: the challenge's and the answer's.
  for (auto const& [auth, requests] : {std::pair{"basic", 1}, std::pair{"digest", 2}, std::pair{"bearer", 1}}) {
    Set(action_, "uri", Http(std::string("/") + auth).c_str());
    Set(action_, "auth", auth);
    EXPECT_EQ(Fire(), 0U) << auth;
    for (int i = 0; i < requests; ++i) {
      EXPECT_EQ(server_->Next()["target"], std::string("/") + auth);
    }
  }
  Set(action_, "password", "wrong");
  Set(action_, "auth", "digest");
  Set(action_, "uri", Http("/digest").c_str());
  EXPECT_EQ(Fire(), 13U);
  for (std::string const& line : Logged()) {
    EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  }
  EXPECT_EQ(Logged().back(), "orv.action.Request: HTTP status 401, expected 2xx: who?");
}

TEST_F(RequestAction, TrustsTheCaFileAndPresentsTheClientCertificate) {
  Set(action_, "ca_file", (kCertificates + "/ca.pem").c_str());
  Set(action_, "uri", Https("https", "/secure").c_str());
  ASSERT_EQ(Fire(), 0U);
  EXPECT_EQ(server_->Next()["listener"], "https");
  Set(action_, "uri", Https("mutual", "/mutual").c_str());
  Set(action_, "client_certificate", (kCertificates + "/client.pem").c_str());
  Set(action_, "client_key", (kCertificates + "/client.key").c_str());
  ASSERT_EQ(Fire(), 0U);
  EXPECT_EQ(server_->Next()["client"], "orv test client");
}

TEST_F(RequestAction, EveryFailureHasItsCode) {
  // Only the time-outs provoked are short: everything else, TLS set-up with
  // the system's CA certificates among it, may take long on a busy machine.
  enum class Wait { Long, Short };
  struct Case {
    std::string uri;
    std::uint32_t code;
    std::string detail;  // the start of what is logged
    Wait wait = Wait::Long;
  };
  FullListener const full;
  std::vector<Case> const cases = {
      {"{{the_event.nothing}}", 9, "the address is empty once rendered"},
      {"ftp://127.0.0.1/", 10, "the address 'ftp://127.0.0.1/' has the scheme 'ftp'"},
      {"http//127.0.0.1/", 10, "the address 'http//127.0.0.1/' does not parse"},
      {"http://nothing.invalid/", 11, "Could not resolve host: nothing.invalid"},
      {"http://127.0.0.1:" + std::to_string(full.Port()) + "/", 12, "", Wait::Short},
      {Http("/delay/3000"), 12, "Operation timed out after", Wait::Short},
      {"http://127.0.0.1:" + std::to_string(RefusedPort()) + "/", 13, "Failed to connect to 127.0.0.1 port"},
      {Http("/close"), 13, "Empty reply from server"},
      {Http("/status/503?long"), 13, "HTTP status 503, expected 2xx: status 503 from the test server xxx"},
      {Https("http", "/"), 14, ""},
      {Https("self_signed", "/"), 15, "SSL certificate problem: self-signed certificate"},
  };
  for (Case const& c : cases) {
    bool const brief = c.wait == Wait::Short;
    Set(action_, "connect_timeout_ms", object::Primitive<std::int64_t>(brief ? 300 : 5000));
    Set(action_, "timeout_ms", object::Primitive<std::int64_t>(brief ? 600 : 10000));
    Set(action_, "uri", c.uri.c_str());
    auto const before = Logged().size();
    EXPECT_EQ(Fire(), c.code) << c.uri;
    auto const logged = Logged();
    ASSERT_EQ(logged.size(), before + 1) << c.uri;
    EXPECT_TRUE(logged.back().starts_with("orv.action.Request: " + c.detail)) << logged.back();
  }
  // What reached the server: the rest failed before a request was read.
  for (char const* target : {"/delay/3000", "/close", "/status/503?long"}) {
    EXPECT_EQ(server_->Next()["target"], target);
  }
}

TEST_F(RequestAction, AMismatchedClientKeyFailsTheHandshakeAndAWrongCaFileTheVerification) {
  Set(action_, "uri", Https("https", "/").c_str());
  Set(action_, "ca_file", (kCertificates + "/ca.pem").c_str());
  Set(action_, "client_certificate", (kCertificates + "/self.pem").c_str());
  Set(action_, "client_key", (kCertificates + "/client.key").c_str());
  EXPECT_EQ(Fire(), 14U);
  Set(action_, "client_certificate", "");
  Set(action_, "client_key", "");
  Set(action_, "ca_file", (kCertificates + "/missing.pem").c_str());
  EXPECT_EQ(Fire(), 15U);
  Set(action_, "verify_tls", object::Primitive<bool>(false));
  Set(action_, "uri", Https("self_signed", "/unverified").c_str());
  EXPECT_EQ(Fire(), 0U);
  EXPECT_EQ(server_->Next()["target"], "/unverified");
}

TEST_F(RequestAction, LogsPasswordsAndTokensAsStarsWhereverTheDetailQuotesThem) {
  Set(action_, "auth", "bearer");
  Set(action_, "token", "t0ken");
  Set(action_, "password", "s3cret");
  std::string const uri = "http://bob:pa55%21w0rd@127.0.0.1:" + std::to_string(server_->Port("http")) +
                          "/echo?raw=pa55%21w0rd&plain=pa55!w0rd&token=t0ken&password=s3cret";
  Set(action_, "uri", uri.c_str());
  EXPECT_EQ(Fire(), 13U);
  EXPECT_EQ(server_->Next()["target"], "/echo?raw=pa55%21w0rd&plain=pa55!w0rd&token=t0ken&password=s3cret");
  EXPECT_EQ(Logged(), (std::vector<std::string>{"orv.action.Request: HTTP status 400, expected 2xx: "
                                                "/echo?raw=***&plain=***&token=***&password=*** Bearer ***"}));
  Set(action_, "uri", "{{the_event.name}}://bob:pa55w0rd@127.0.0.1/t0ken");
  EXPECT_EQ(Fire("ftp"), 10U);
  EXPECT_EQ(Logged().back(),
            "orv.action.Request: the address 'ftp://bob:***@127.0.0.1/***' has the scheme 'ftp'; only http and "
            "https are sent");
}

TEST_F(RequestAction, KeepsItsConnectionUntilAConnectionSettingChanges) {
  Set(action_, "uri", Http("/keep").c_str());
  ASSERT_EQ(Fire(), 0U);
  int const first = server_->Next()["peer"];
  ASSERT_EQ(Fire(), 0U);
  EXPECT_EQ(server_->Next()["peer"], first);
  // Plain HTTP does not use the CA file, so only the action can close the
  // connection: libcurl itself would reuse it.
  Set(action_, "ca_file", (kCertificates + "/ca.pem").c_str());
  ASSERT_EQ(Fire(), 0U);
  int const second = server_->Next()["peer"];
  EXPECT_NE(second, first);
  Set(action_, "timeout_ms", object::Primitive<std::int64_t>(4000));
  ASSERT_EQ(Fire(), 0U);
  EXPECT_EQ(server_->Next()["peer"], second);
}

TEST_F(RequestAction, APoolClearedWhileAHandleIsLentClosesThatHandleWhenItComesBack) {
  plugins::network::CurlPool pool;
  // The client port of one GET on a handle of the pool.
  auto const send = [&](plugins::network::CurlPool::Lease const& lease) {
    CURL* const handle = lease.Get();
    std::string const uri = Http("/pool");
    curl_easy_setopt(handle, CURLOPT_URL, uri.c_str());
    curl_easy_setopt(
        handle, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    EXPECT_EQ(curl_easy_perform(handle), CURLE_OK);
    return server_->Next()["peer"].get<int>();
  };
  int first = 0;
  {
    auto const lease = pool.Acquire();
    first = send(lease);
  }
  {
    auto const lease = pool.Acquire();
    EXPECT_EQ(send(lease), first);
    pool.Clear();
  }
  auto const lease = pool.Acquire();
  EXPECT_NE(send(lease), first);
}

TEST_F(RequestAction, TheExpectedStatusDecidesSuccess) {
  Set(action_, "uri", Http("/status/404").c_str());
  Set(action_, "expected_status", "404");
  EXPECT_EQ(Fire(), 0U);
  Set(action_, "uri", Http("/status/200").c_str());
  EXPECT_EQ(Fire(), 13U);
  EXPECT_EQ(Logged().back(), "orv.action.Request: HTTP status 200, expected 404: status 200 from the test server");
  server_->Next();
  server_->Next();
}

TEST_F(RequestAction, RefusesBadSettingsNamingTheValue) {
  auto const message = [&](char const* name, object::Object const& value) {
    try {
      Set(action_, name, value);
    } catch (std::invalid_argument const& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  using Text = object::Primitive<std::string>;
  using Integer = object::Primitive<std::int64_t>;
  EXPECT_EQ(message("method", Text("FETCH")), "method 'FETCH' is not one of GET, POST, PUT, PATCH, DELETE");
  EXPECT_EQ(message("auth", Text("ntlm")), "auth 'ntlm' is not one of none, basic, digest, bearer");
  EXPECT_EQ(message("body_escape", Text("xml")), "body_escape 'xml' is not one of auto, none, html, json, url");
  EXPECT_EQ(message("timeout_ms", Integer(0)), "timeout_ms 0 is not between 1 and 3600000");
  EXPECT_EQ(message("connect_timeout_ms", Integer(-5)), "connect_timeout_ms -5 is not between 1 and 3600000");
  EXPECT_EQ(message("expected_status", Text("ok")),
            "expected_status 'ok' is not a comma-separated list of status codes (100 to 599) and classes (1xx to 5xx)");
  EXPECT_THROW(Set(action_, "uri", "{{#open}}"), templating::SyntaxError);
}

TEST_F(RequestAction, SettingsChangedBetweenEventsApplyOnEveryThreadFromTheNextEvent) {
  constexpr int kThreads = 3;
  constexpr int kEach = 2;
  std::vector<std::uint32_t> const succeeded(kThreads * kEach, 0);
  Set(action_, "ca_file", (kCertificates + "/ca.pem").c_str());
  Set(action_, "uri", Https("https", "/phase/one").c_str());
  EXPECT_EQ(ExecuteOnThreads(action_, kThreads, kEach), succeeded);
  for (int i = 0; i < kThreads * kEach; ++i) {
    EXPECT_EQ(server_->Next()["target"], "/phase/one");
  }
  // Connections verified with the old CA file are open: none may carry the
  // events after the change.
  Set(action_, "ca_file", (kCertificates + "/missing.pem").c_str());
  EXPECT_EQ(ExecuteOnThreads(action_, kThreads, kEach), std::vector<std::uint32_t>(kThreads * kEach, 15));
  EXPECT_FALSE(server_->HasNext(std::chrono::milliseconds(50)));
  Set(action_, "ca_file", (kCertificates + "/ca.pem").c_str());
  Set(action_, "auth", "bearer");
  Set(action_, "token", "t0ken");
  Set(action_, "uri", Https("https", "/bearer").c_str());
  EXPECT_EQ(ExecuteOnThreads(action_, kThreads, kEach), succeeded);
  for (int i = 0; i < kThreads * kEach; ++i) {
    EXPECT_EQ(server_->Next()["target"], "/bearer");
  }
  Set(action_, "token", "0ther");
  Set(action_, "uri", Https("https", "/echo").c_str());
  auto const before = Logged().size();
  EXPECT_EQ(ExecuteOnThreads(action_, kThreads, kEach), std::vector<std::uint32_t>(kThreads * kEach, 13));
  auto const logged = Logged();
  EXPECT_EQ(std::vector<std::string>(logged.begin() + static_cast<std::ptrdiff_t>(before), logged.end()),
            std::vector<std::string>(kThreads * kEach,
                                     "orv.action.Request: HTTP status 400, expected 2xx: /echo Bearer ***"));
  for (int i = 0; i < kThreads * kEach; ++i) {
    EXPECT_EQ(server_->Next()["target"], "/echo");
  }
}

TEST_F(RequestAction, ExecutesOnSeveralThreadsAtOnce) {
  Set(action_, "uri", Http("/concurrent/{{the_event.name}}").c_str());
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto const event =
            std::make_shared<meta::data::Event const>(std::to_string(t) + "-" + std::to_string(i), "t", "c",
                                                      std::chrono::system_clock::now(), meta::data::Objects{});
        if (CodeOf([&] { static_cast<action::Action const&>(*action_).Execute(event); }) != 0) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures, 0);
  std::vector<std::string> targets;
  for (int i = 0; i < kThreads * kEach; ++i) {
    targets.push_back(server_->Next()["target"]);
  }
  std::sort(targets.begin(), targets.end());
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      expected.push_back("/concurrent/" + std::to_string(t) + "-" + std::to_string(i));
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(targets, expected);
}

}  // namespace
}  // namespace orv::test
