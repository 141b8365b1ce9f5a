#pragma once

#include <mstch/mstch.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "network/failure.hpp"
#include "orv/templating/template.hpp"
#include "request/request_message.hpp"

namespace orv::plugins::request {

// Whether `method` sends the body (and its Content-Type).
bool SendsBody(std::string_view method) noexcept;

// One line of the "headers" setting: a literal name and a value template.
struct HeaderTemplate {
  std::string name;
  templating::Template value;
};

// Parses "Name: value" lines (LF or CRLF; empty lines skipped). Names are
// HTTP tokens; values are mustache templates without escaping, spaces around
// them dropped. Throws std::invalid_argument naming the line for a line
// without a colon or with a bad name, and templating::SyntaxError for a
// broken value.
std::vector<HeaderTemplate> ParseHeaders(std::string_view text);

// The escaping of the body: "auto" chooses it from the content type (json
// for application/json and any +json type, html for text/html, none
// otherwise); "none", "html", "json" and "url" choose it themselves.
templating::Escape BodyEscapeFor(std::string_view bodyEscape, std::string_view contentType);

// `uri` with the password of its user information, if any, as "***", for
// messages: "https://bob:***@example.test/".
std::string RedactUri(std::string_view uri);

// The password of the user information of `uri` as written (not decoded);
// empty when there is none.
std::string PasswordOf(std::string_view uri);

// `uri` without the password of its user information (and its ':'), the user
// kept: "https://bob@example.test/". Nothing else of the text changes.
std::string WithoutPassword(std::string_view uri);

// `uri`, which has user information without a password, with `password`
// (written as it goes into an address) added to it; `uri` unchanged when it
// has no user information or already a password.
std::string WithPassword(std::string_view uri, std::string_view password);

// The password of the user information of `uri`, as written and decoded
// (once when they are the same); empty when the address has none or does not
// parse. What RedactUri hides, for hiding it in any other text too.
std::vector<std::string> PasswordsIn(std::string const& uri);

// The address `uri` parsed: nullopt when it is an absolute http or https
// address with a host, otherwise the failure of code 10 naming it.
std::optional<network::Failure> CheckUri(std::string const& uri);

// Everything of a request that is rendered from an event.
struct RequestTemplate {
  std::string method = "POST";
  templating::Template uri;  // URL escaping
  std::vector<HeaderTemplate> headers;
  templating::Template body;  // the escaping of BodyEscapeFor
  std::string contentType = "application/json";
};

// Renders one request from template data: the message, or the failure when
// the rendered address, without surrounding white space, is empty (code 9) or
// does not parse (code 10). Header values lose their line breaks, so no value
// adds a header. A Content-Type header from contentType comes first for
// methods that send the body, unless a header line sets it. A pure function
// of its arguments; throws only what rendering a template throws.
std::variant<RequestMessage, network::Failure> Render(RequestTemplate const& request, mstch::map const& data);

}  // namespace orv::plugins::request
