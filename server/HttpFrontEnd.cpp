/*
 * Connects the HTTP library to Protocol. The constructor picks a plain or TLS server, sets its
 * limits and registers the handlers, which reduce each request to a RequestInfo plus its data and
 * send back the Reply that Protocol gives. Bind must run before Run, since Run serves the socket
 * that Bind opened. Errors raised by the HTTP layer itself and exceptions that leave a handler
 * also go through Protocol::Refuse, so they are logged like other refusals.
 */
#include "HttpFrontEnd.h"

#include <httplib.h>

#include <stdexcept>

#include "Text.h"
#include "posix/ListenBacklog.h"

namespace Quenwick::Server {
namespace {

// `path` holds the method too, such as "GET /test". A missing header or parameter gives an empty
// string.
RequestInfo InfoOf(const httplib::Request& request, bool tls) {
  RequestInfo info;
  info.remote = request.remote_addr;
  info.path = request.method + " " + request.path;
  info.host = request.get_header_value("Host");
  info.tls = tls;
  info.cookieHeader = request.get_header_value("Cookie");
  info.uploadClientId = request.get_param_value("cid");
  return info;
}

void Send(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  if (!reply.setCookie.empty()) response.set_header("Set-Cookie", reply.setCookie);
  response.set_content(reply.body, "text/plain; charset=utf-8");
}

std::string ReasonFor(int status) {
  switch (status) {
    case 400: return "malformed HTTP request";
    case 404: return "no such address";
    case 405: return "method not allowed";
    case 413: return "request body above the size limit";
    case 414: return "request address too long";
    case 416: return "bad range request";
    default: return "HTTP error";
  }
}

}  // namespace

HttpFrontEnd::HttpFrontEnd(Protocol& proto, ListenOptions opts) : protocol(proto), options(std::move(opts)) {
  // One file alone already counts as a wish for https, so a half-complete setup stops here and
  // does not fall back to plain http.
  const bool tls = !options.certFile.empty() || !options.keyFile.empty();
  if (tls) {
    if (options.certFile.empty() || options.keyFile.empty()) throw std::runtime_error("https needs both --cert and --key");
    auto secure = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
    // The SSL server's constructor does not throw on a bad certificate or key; it only becomes
    // invalid.
    if (!secure->is_valid()) throw std::runtime_error("cannot use the certificate or key for https");
    server = std::move(secure);
  } else {
    server = std::make_unique<httplib::Server>();
  }
  // A pool without threads would accept connections and never serve them.
  const std::size_t threads = options.threads == 0 ? 1 : options.threads;
  // The HTTP library owns the pool made here and deletes it when serving ends.
  server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server->set_payload_max_length(options.maxBodyBytes);
  // A connection occupies a pool thread while it is served, so the ten-second limits keep a
  // stalled client from holding one for long.
  server->set_read_timeout(10, 0);
  server->set_write_timeout(10, 0);
  server->set_keep_alive_max_count(1000);
  // The HTTP layer listens with a queue of five connections: a burst of
  // clients connecting at once overflows it, and each dropped connection
  // attempt waits a second or more for its retry. Bind widens the queue.
  server->set_socket_options([this](socket_t socket) {
    // Setting a callback replaces the library's own, so its default options are applied by hand.
    httplib::default_socket_options(socket);
    // The callback runs while Bind creates the socket, which is how Bind gets the descriptor it
    // needs.
    listeningSocket = socket;
  });

  const std::string base = protocol.Options().base;
  server->Post(base + "/req1", [this, tls](const httplib::Request& request, httplib::Response& response) {
    const RequestInfo info = InfoOf(request, tls);
    const std::string type = request.get_header_value("Content-Type");
    // A missing Content-Type is accepted, and the prefix test allows parameters such as a charset
    // after the type.
    if (!type.empty() && !StartsWith(ToLower(type), "application/x-www-form-urlencoded")) {
      Send(response, protocol.Refuse(415, "request is not form-encoded", info));
      return;
    }
    Send(response, protocol.Request(request.body, info));
  });
  server->Post(base + "/upload", [this, tls](const httplib::Request& request, httplib::Response& response) {
    const RequestInfo info = InfoOf(request, tls);
    if (!request.is_multipart_form_data()) {
      Send(response, protocol.Refuse(400, "upload is not multipart/form-data", info));
      return;
    }
    // Gives null for a missing part. The pointer leads into the request and is valid only during
    // this handler.
    const auto part = [&](const char* name) -> const std::string* {
      const auto found = request.files.find(name);
      return found == request.files.end() ? nullptr : &found->second.content;
    };
    Send(response, protocol.Upload(part("auth"), part("logdata"), info));
  });
  server->Get(base + "/test", [this](const httplib::Request&, httplib::Response& response) {
    Send(response, protocol.Probe());
  });
  // Requests that no handler answered: unknown addresses and those the HTTP
  // layer refused on its own. Our handlers always set a body, so an empty body
  // marks the rest.
  server->set_error_handler(httplib::Server::HandlerWithResponse(
      [this, tls](const httplib::Request& request, httplib::Response& response) {
    // Error replies of the handlers pass through here as well. Without this test they would be
    // refused and logged a second time.
    if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const Reply reply = protocol.Refuse(response.status, ReasonFor(response.status), InfoOf(request, tls));
    response.set_content(reply.body, "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  }));
  server->set_exception_handler([this, tls](const httplib::Request& request, httplib::Response& response,
                                            std::exception_ptr error) {
    std::string what = "unknown failure";
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    // Send sets a body, so the error handler above leaves this answer alone.
    Send(response, protocol.Refuse(500, "internal failure: " + what, InfoOf(request, tls)));
  });
}

// Defined here because the header only declares httplib::Server, and deleting it needs the
// complete type.
HttpFrontEnd::~HttpFrontEnd() = default;

int HttpFrontEnd::Bind() {
  int port = options.port;
  if (port == 0) {
    port = server->bind_to_any_port(options.host);
    if (port < 0) throw std::runtime_error("cannot listen on " + options.host);
  } else if (!server->bind_to_port(options.host, options.port)) {
    throw std::runtime_error("cannot listen on " + options.host + ":" + std::to_string(options.port));
  }
  // The descriptor is still -1 if the socket callback never ran.
  if (listeningSocket < 0 || !WidenListenBacklog(listeningSocket)) {
    throw std::runtime_error("cannot widen the connection queue on " + options.host);
  }
  return port;
}

// Blocks the calling thread until serving ends, so Stop has to come from another one.
bool HttpFrontEnd::Run() { return server->listen_after_bind(); }

void HttpFrontEnd::Stop() { server->stop(); }

}  // namespace Quenwick::Server
