// The pure parts of orv.action.Request: headers, escaping, addresses,
// responses and the mapping of libcurl's failures.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "network/text.hpp"
#include "request/request_courier.hpp"
#include "request/request_template.hpp"
#include "request/response.hpp"

namespace orv::plugins::request {
namespace {

using action::exception::Code;
using templating::Escape;

std::string InvalidArgumentOf(auto call) {
  try {
    call();
  } catch (std::invalid_argument const& error) {
    return error.what();
  }
  return "no std::invalid_argument";
}

mstch::map Data() {
  return mstch::map{{"the_event", mstch::map{{"name", std::string("Door & \"hall\"/1\r\nX-Evil: yes")}}}};
}

TEST(ParseHeaders, ReadsNameAndValueTemplatePerLine) {
  auto const headers = ParseHeaders("X-One: a {{the_event.name}}\r\n\n  \nX-Two:b\n");
  ASSERT_EQ(headers.size(), 2U);
  EXPECT_EQ(headers[0].name, "X-One");
  EXPECT_EQ(headers[0].value.Render(Data()), "a Door & \"hall\"/1\r\nX-Evil: yes");
  EXPECT_EQ(headers[1].name, "X-Two");
  EXPECT_EQ(headers[1].value.Render(Data()), "b");
  EXPECT_TRUE(ParseHeaders("").empty());
}

TEST(ParseHeaders, RefusesLinesThatAreNotHeadersNamingThem) {
  EXPECT_EQ(InvalidArgumentOf([] { ParseHeaders("X-One: a\nno colon"); }),
            "headers line 2 'no colon' is not 'Name: value' with a name of letters, digits and !#$%&'*+-.^_`|~");
  EXPECT_EQ(InvalidArgumentOf([] { ParseHeaders("Bad Name: a"); }),
            "headers line 1 'Bad Name: a' is not 'Name: value' with a name of letters, digits and !#$%&'*+-.^_`|~");
  EXPECT_EQ(InvalidArgumentOf([] { ParseHeaders(": a"); }),
            "headers line 1 ': a' is not 'Name: value' with a name of letters, digits and !#$%&'*+-.^_`|~");
  EXPECT_THROW(ParseHeaders("X: {{#a}}"), templating::SyntaxError);
}

TEST(BodyEscapeFor, ChoosesFromTheContentTypeUnlessTold) {
  EXPECT_EQ(BodyEscapeFor("auto", "application/json"), Escape::Json);
  EXPECT_EQ(BodyEscapeFor("auto", "Application/JSON; charset=utf-8"), Escape::Json);
  EXPECT_EQ(BodyEscapeFor("auto", "application/problem+json"), Escape::Json);
  EXPECT_EQ(BodyEscapeFor("auto", "text/html"), Escape::Html);
  EXPECT_EQ(BodyEscapeFor("auto", "text/plain"), Escape::None);
  EXPECT_EQ(BodyEscapeFor("auto", ""), Escape::None);
  EXPECT_EQ(BodyEscapeFor("none", "application/json"), Escape::None);
  EXPECT_EQ(BodyEscapeFor("html", "text/plain"), Escape::Html);
  EXPECT_EQ(BodyEscapeFor("json", "text/plain"), Escape::Json);
  EXPECT_EQ(BodyEscapeFor("url", "application/x-www-form-urlencoded"), Escape::Url);
}

TEST(CheckUri, TakesAbsoluteHttpAndHttpsAddresses) {
  EXPECT_EQ(CheckUri("http://127.0.0.1:8080/a?b=c"), std::nullopt);
  EXPECT_EQ(CheckUri("https://example.test/"), std::nullopt);
  EXPECT_EQ(CheckUri("HTTPS://example.test"), std::nullopt);
}

TEST(CheckUri, RefusesOthersWithCode10NamingThem) {
  EXPECT_EQ(
      CheckUri("ftp://example.test/x"),
      (network::Failure{Code::RequestUriUnparsable,
                        "the address 'ftp://example.test/x' has the scheme 'ftp'; only http and https are sent"}));
  EXPECT_EQ(CheckUri("example.test/x"),
            (network::Failure{Code::RequestUriUnparsable, "the address 'example.test/x' does not parse: Bad scheme"}));
  EXPECT_EQ(CheckUri("http://exa mple.test/")->code, Code::RequestUriUnparsable);
  EXPECT_EQ(CheckUri("http://")->code, Code::RequestUriUnparsable);
  EXPECT_EQ(CheckUri("http://bob:pw@[::1/")->detail.find("pw"), std::string::npos);
}

TEST(RedactUri, HidesThePasswordOfTheUserInformation) {
  EXPECT_EQ(RedactUri("https://bob:s3cret@example.test/a@b"), "https://bob:***@example.test/a@b");
  EXPECT_EQ(RedactUri("https://bob@example.test/"), "https://bob@example.test/");
  EXPECT_EQ(RedactUri("https://example.test/?a=b:c@d"), "https://example.test/?a=b:c@d");
  EXPECT_EQ(RedactUri("not an address"), "not an address");
}

TEST(PasswordOf, TakesOutAndPutsBackThePasswordOfTheUserInformation) {
  EXPECT_EQ(PasswordOf("https://bob:pa55%21@example.test/a@b"), "pa55%21");
  EXPECT_EQ(PasswordOf("https://bob@example.test/"), "");
  EXPECT_EQ(PasswordOf("https://example.test/?a=b:c@d"), "");
  EXPECT_EQ(WithoutPassword("https://bob:pa55%21@example.test/a@b"), "https://bob@example.test/a@b");
  EXPECT_EQ(WithoutPassword("https://example.test/x"), "https://example.test/x");
  EXPECT_EQ(WithPassword("https://bob@example.test/a@b", "pa55%21"), "https://bob:pa55%21@example.test/a@b");
  EXPECT_EQ(WithPassword("https://bob:other@example.test/", "pa55"), "https://bob:other@example.test/");
  EXPECT_EQ(WithPassword("https://example.test/?a@b", "pa55"), "https://example.test/?a@b");
  EXPECT_EQ(WithPassword("not an address", "pa55"), "not an address");
}

TEST(RequestCourier, StoresTheRequestWithoutTheConfiguredPasswordAndPutsItBack) {
  auto const pool = std::make_shared<network::CurlPool>();
  RequestSettings settings;
  settings.password = "basic-secret";
  settings.token = "bearer-secret";
  RequestCourier const courier(settings, pool, "pa55");
  RequestMessage const message{
      "PUT", "https://bob:pa55@example.test/hook?x=1", {"X-A: 1", "Content-Type: text/plain"}, "body \0 text"};
  std::string const stored = courier.Encode(message);
  EXPECT_EQ(stored.find("pa55"), std::string::npos);
  EXPECT_EQ(stored.find("secret"), std::string::npos);
  EXPECT_EQ(courier.Decode(stored), message);
  EXPECT_EQ(courier.Destination(message), "https://bob:***@example.test/hook?x=1");
  EXPECT_EQ(courier.Secrets(message), (std::vector<std::string>{"pa55", "basic-secret", "bearer-secret", "pa55"}));
  // A password the event put into the address is not the configured one: it is kept.
  RequestMessage const other{"GET", "https://eve:other@example.test/", {}, ""};
  EXPECT_EQ(courier.Decode(courier.Encode(other)), other);
  // The password as the action has it when the request is sent.
  RequestCourier const changed(settings, pool, "n3w");
  EXPECT_EQ(changed.Decode(stored).uri, "https://bob:n3w@example.test/hook?x=1");
}

TEST(RequestCourier, RefusesBytesItDidNotStore) {
  RequestCourier const courier({}, std::make_shared<network::CurlPool>(), "");
  auto const what = [&](std::string const& bytes) {
    try {
      courier.Decode(bytes);
    } catch (std::runtime_error const& error) {
      return std::string(error.what());
    }
    return std::string("no std::runtime_error");
  };
  EXPECT_EQ(what("\xff").rfind("not a stored request: ", 0), 0U);
  EXPECT_EQ(what(std::string("\xa1\x61v\x02", 4)), "not a stored request of version 1");
  EXPECT_EQ(what(std::string("\xa1\x61v\x01", 4)).rfind("a stored request without its parts: ", 0), 0U);
}

TEST(PasswordsIn, GivesThePasswordAsWrittenAndDecoded) {
  EXPECT_EQ(PasswordsIn("https://bob:pa55%21@example.test/"), (std::vector<std::string>{"pa55%21", "pa55!"}));
  EXPECT_EQ(PasswordsIn("https://bob:pa55@example.test/"), (std::vector<std::string>{"pa55"}));
  EXPECT_TRUE(PasswordsIn("https://bob@example.test/").empty());
  EXPECT_TRUE(PasswordsIn("https://example.test/").empty());
  EXPECT_TRUE(PasswordsIn("not an address").empty());
}

TEST(Redact, ShowsEverySecretAsStarsLongestFirst) {
  EXPECT_EQ(network::Redact("token=abc, again abc; long abcdef", {"abc", "abcdef", ""}),
            "token=***, again ***; long ***");
  EXPECT_EQ(network::Redact("nothing secret", {}), "nothing secret");
  EXPECT_EQ(network::Redact("a*b", {"*"}), "a***b");
}

TEST(ExpectedStatus, AcceptsCodesAndClasses) {
  ExpectedStatus const any;
  EXPECT_EQ(any.GetText(), "2xx");
  EXPECT_TRUE(any.Accepts(200));
  EXPECT_TRUE(any.Accepts(299));
  EXPECT_FALSE(any.Accepts(199));
  EXPECT_FALSE(any.Accepts(300));
  ExpectedStatus const listed(" 204, 3xx ,404");
  EXPECT_TRUE(listed.Accepts(204));
  EXPECT_TRUE(listed.Accepts(302));
  EXPECT_TRUE(listed.Accepts(404));
  EXPECT_FALSE(listed.Accepts(200));
  EXPECT_FALSE(listed.Accepts(0));
}

TEST(ExpectedStatus, RefusesAnythingElseNamingIt) {
  std::string const suffix = "' is not a comma-separated list of status codes (100 to 599) and classes (1xx to 5xx)";
  for (char const* text : {"", "2xx,", "600", "99", "6xx", "20x", "two", "200;201", "0200"}) {
    EXPECT_EQ(InvalidArgumentOf([&] { ExpectedStatus{text}; }), "expected_status '" + std::string(text) + suffix)
        << text;
  }
}

TEST(CheckResponse, NamesTheStatusAndTheFirst200BytesOfTheBody) {
  ExpectedStatus const any;
  EXPECT_EQ(CheckResponse(201, "created", any), std::nullopt);
  EXPECT_EQ(CheckResponse(500, "", any), (network::Failure{Code::RequestFailed, "HTTP status 500, expected 2xx", 500}));
  EXPECT_EQ(CheckResponse(404, "not\r\nhere", ExpectedStatus("200")),
            (network::Failure{Code::RequestFailed, "HTTP status 404, expected 200: not  here", 404}));
  std::string const long_body(250, 'y');
  EXPECT_EQ(CheckResponse(502, long_body, any)->detail,
            "HTTP status 502, expected 2xx: " + std::string(200, 'y') + "...");
  EXPECT_EQ(CheckResponse(502, std::string(200, 'z'), any)->detail,
            "HTTP status 502, expected 2xx: " + std::string(200, 'z'));
}

TEST(KeepBodyStart, KeepsTheFirst201BytesOfABodyInPieces) {
  std::string body;
  KeepBodyStart(body, std::string(150, 'a'));
  EXPECT_EQ(body, std::string(150, 'a'));
  KeepBodyStart(body, std::string(100, 'b'));
  EXPECT_EQ(body, std::string(150, 'a') + std::string(51, 'b'));
  KeepBodyStart(body, "more");
  EXPECT_EQ(body.size(), 201U);
  KeepBodyStart(body, "");
  EXPECT_EQ(body, std::string(150, 'a') + std::string(51, 'b'));
}

// Found by fuzz_replies: expected_status "201\n\n" was taken (white space
// may stand around each item) and its line breaks went into the detail,
// which then spanned three lines of the log.
TEST(CheckResponse, KeepsTheDetailOnOneLineWhateverTheExpectedStatusesHold) {
  EXPECT_EQ(CheckResponse(219, "", ExpectedStatus("201\n\n")),
            (network::Failure{Code::RequestFailed, "HTTP status 219, expected 201  ", 219}));
  EXPECT_EQ(CheckResponse(500, "", ExpectedStatus("\r\n200 ,\t404\n"))->detail,
            "HTTP status 500, expected   200 , 404 ");
}

TEST(FailureOf, MapsEachKindOfFailureToItsCode) {
  EXPECT_EQ(FailureOf(CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: x.invalid"),
            (network::Failure{Code::RequestHostNotResolved, "Could not resolve host: x.invalid"}));
  EXPECT_EQ(FailureOf(CURLE_OPERATION_TIMEDOUT, "t").code, Code::RequestConnectionTimedOut);
  EXPECT_EQ(FailureOf(CURLE_SSL_CONNECT_ERROR, "t").code, Code::RequestTlsHandshakeFailed);
  EXPECT_EQ(FailureOf(CURLE_SSL_CERTPROBLEM, "t").code, Code::RequestTlsHandshakeFailed);
  EXPECT_EQ(FailureOf(CURLE_PEER_FAILED_VERIFICATION, "t").code, Code::RequestCertificateVerificationFailed);
  EXPECT_EQ(FailureOf(CURLE_SSL_CACERT_BADFILE, "t").code, Code::RequestCertificateVerificationFailed);
  EXPECT_EQ(FailureOf(CURLE_COULDNT_CONNECT, "t").code, Code::RequestFailed);
  EXPECT_EQ(FailureOf(CURLE_GOT_NOTHING, "t").code, Code::RequestFailed);
  EXPECT_EQ(FailureOf(CURLE_RECV_ERROR, "t").code, Code::RequestFailed);
}

TEST(Render, BuildsTheRequestWithEscapedValuesAndNoInjectedHeader) {
  RequestTemplate request;
  request.uri = templating::Template("http://127.0.0.1/hook/{{the_event.name}}?q={{the_event.name}}", Escape::Url);
  request.headers = ParseHeaders("X-Name: {{the_event.name}}");
  request.body = templating::Template(R"({"name":"{{the_event.name}}"})", Escape::Json);
  auto const rendered = Render(request, Data());
  auto const& message = std::get<RequestMessage>(rendered);
  EXPECT_EQ(message.method, "POST");
  EXPECT_EQ(message.uri,
            "http://127.0.0.1/hook/Door%20%26%20%22hall%22%2F1%0D%0AX-Evil%3A%20yes?q=Door%20%26%20%22hall%22%2F1%0D%"
            "0AX-Evil%3A%20yes");
  EXPECT_EQ(message.headers,
            (std::vector<std::string>{"Content-Type: application/json", "X-Name: Door & \"hall\"/1X-Evil: yes"}));
  EXPECT_EQ(message.body, R"({"name":"Door & \"hall\"/1\r\nX-Evil: yes"})");
}

TEST(Render, GetAndDeleteSendNoBodyAndAHeaderLineReplacesTheContentType) {
  RequestTemplate request;
  request.uri = templating::Template("http://127.0.0.1/", Escape::Url);
  request.body = templating::Template("x", Escape::None);
  request.method = "GET";
  EXPECT_EQ(std::get<RequestMessage>(Render(request, Data())), (RequestMessage{"GET", "http://127.0.0.1/", {}, ""}));
  request.method = "DELETE";
  EXPECT_EQ(std::get<RequestMessage>(Render(request, Data())).body, "");
  request.method = "PUT";
  request.headers = ParseHeaders("content-type: text/plain");
  EXPECT_EQ(std::get<RequestMessage>(Render(request, Data())),
            (RequestMessage{"PUT", "http://127.0.0.1/", {"content-type: text/plain"}, "x"}));
}

TEST(Render, AnEmptyAddressIsCode9AndABadOneCode10) {
  RequestTemplate request;
  request.uri = templating::Template("  {{the_event.missing}} \n", Escape::Url);
  EXPECT_EQ(std::get<network::Failure>(Render(request, Data())),
            (network::Failure{Code::RequestUriEmpty, "the address is empty once rendered"}));
  request.uri = templating::Template("{{the_event.name}}", Escape::Url);
  EXPECT_EQ(std::get<network::Failure>(Render(request, Data())).code, Code::RequestUriUnparsable);
}

}  // namespace
}  // namespace orv::plugins::request
