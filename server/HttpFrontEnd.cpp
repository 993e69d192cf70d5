#include "HttpFrontEnd.h"

#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "FormDecoding.h"
#include "Multipart.h"
#include "Text.h"
#include "posix/ResourceLimits.h"

namespace Quenwick::Server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The longest queue of not yet accepted connections the system allows (the
// kernel caps it at net.core.somaxconn): a burst of clients connecting at
// once must not overflow it, as each dropped attempt waits a second or more.
constexpr int kListenBacklog = 4096;
// Threads that run the network work; the request threads do the rest.
constexpr std::size_t kNetworkThreads = 2;
// After a refusal that leaves a body unread, what the client still sends is
// read and dropped for this long (at most so many bytes), so that closing the
// socket does not reset the connection before the client has read the answer.
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr std::size_t kDrainBytes = 1u << 20;

// Request threads taking whole requests from one bounded queue.
class WorkQueue {
 public:
  WorkQueue(std::size_t threads, std::size_t limit) : capacity(limit) {
    for (std::size_t i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });
  }
  ~WorkQueue() {
    {
      std::lock_guard lock(guard);
      stopping = true;
    }
    wake.notify_all();
    for (auto& worker : workers) worker.join();
  }
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // False when the queue is full (or stopping): the caller answers 503.
  bool TrySubmit(std::function<void()> job) {
    {
      std::lock_guard lock(guard);
      if (stopping || jobs.size() >= capacity) return false;
      jobs.push_back(std::move(job));
    }
    wake.notify_one();
    return true;
  }

 private:
  void Work() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(guard);
        wake.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      try {
        job();
      } catch (const std::exception& error) {
        std::cerr << "qwserver: request thread: " << error.what() << "\n";
      } catch (...) {
        std::cerr << "qwserver: request thread: unknown failure\n";
      }
    }
  }

  std::size_t capacity;
  std::mutex guard;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::vector<std::thread> workers;
};

// Open connections, in all and per remote address. A Slot holds one.
class ConnectionCounter {
 public:
  class Slot {
   public:
    Slot(ConnectionCounter& owner, std::string address) : counter(&owner), remote(std::move(address)) {}
    Slot(Slot&& other) noexcept : counter(std::exchange(other.counter, nullptr)), remote(std::move(other.remote)) {}
    Slot& operator=(Slot&&) = delete;
    Slot(const Slot&) = delete;
    ~Slot() {
      if (counter != nullptr) counter->Release(remote);
    }

   private:
    ConnectionCounter* counter;
    std::string remote;
  };

  ConnectionCounter(std::size_t total, std::size_t fromOneAddress) : maxTotal(total), maxPerAddress(fromOneAddress) {}

  std::optional<Slot> Acquire(const std::string& remote) {
    std::lock_guard lock(guard);
    if (open >= maxTotal) return std::nullopt;
    std::size_t& mine = perAddress[remote];
    if (mine >= maxPerAddress) return std::nullopt;
    ++mine;
    ++open;
    return std::optional<Slot>(std::in_place, *this, remote);
  }

 private:
  void Release(const std::string& remote) {
    std::lock_guard lock(guard);
    --open;
    const auto found = perAddress.find(remote);
    if (found != perAddress.end() && --found->second == 0) perAddress.erase(found);
  }

  std::size_t maxTotal, maxPerAddress;
  std::mutex guard;
  std::size_t open = 0;
  std::map<std::string, std::size_t> perAddress;
};

// Body bytes that requests hold at once. A Reservation holds some.
class BodyBudget {
 public:
  class Reservation {
   public:
    Reservation(BodyBudget& owner, std::size_t size) : budget(&owner), bytes(size) {}
    Reservation(Reservation&& other) noexcept : budget(std::exchange(other.budget, nullptr)), bytes(other.bytes) {}
    Reservation& operator=(Reservation&&) = delete;
    Reservation(const Reservation&) = delete;
    ~Reservation() {
      if (budget != nullptr) budget->used.fetch_sub(bytes);
    }

   private:
    BodyBudget* budget;
    std::size_t bytes;
  };

  explicit BodyBudget(std::size_t limit) : capacity(limit) {}

  std::optional<Reservation> Reserve(std::size_t bytes) {
    std::size_t now = used.load();
    do {
      if (bytes > capacity || now > capacity - bytes) return std::nullopt;
    } while (!used.compare_exchange_weak(now, now + bytes));
    return std::optional<Reservation>(std::in_place, *this, bytes);
  }

 private:
  std::size_t capacity;
  std::atomic<std::size_t> used{0};
};

std::string RemoteText(const tcp::endpoint& endpoint) {
  asio::ip::address address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

bool IsClosedByPeer(const beast::error_code& error) {
  return error == http::error::end_of_stream || error == asio::error::eof || error == asio::error::connection_reset ||
         error == asio::error::broken_pipe || error == asio::ssl::error::stream_truncated;
}

}  // namespace

struct HttpFrontEnd::State {
  State(Protocol& proto, ListenOptions opts)
      : protocol(proto),
        options(std::move(opts)),
        tls(!options.certFile.empty() || !options.keyFile.empty()),
        connections(options.maxConnections, options.maxConnectionsPerAddress),
        bodies(options.maxBodyMemory),
        acceptor(io),
        retryTimer(io),
        workers(options.threads == 0 ? 1 : options.threads, options.maxQueuedRequests) {}

  Protocol& protocol;
  ListenOptions options;
  bool tls;
  // Before the I/O context: connections that it still holds when it is
  // destroyed give their slots back to these.
  ConnectionCounter connections;
  BodyBudget bodies;
  std::optional<asio::ssl::context> ssl;
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::steady_timer retryTimer;
  // Declared last: destroyed (its threads joined) first, while everything a
  // request still running uses is there.
  WorkQueue workers;

  void Accept();
  void OnAccept(beast::error_code error, tcp::socket socket);
};

namespace {

using State = HttpFrontEnd::State;

// One connection, from its first byte to its close. Every step runs on the
// connection's strand; only the protocol work of a whole request runs on a
// request thread, which hands the answer back to the strand.
template <typename Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(State& owner, Stream&& connection, ConnectionCounter::Slot heldSlot, std::string remoteAddress)
      : state(owner),
        stream(std::move(connection)),
        slot(std::move(heldSlot)),
        remote(std::move(remoteAddress)),
        buffer(owner.options.maxHeaderBytes + 64 * 1024) {}

  void Start() {
    Lowest().expires_after(std::chrono::seconds(state.options.requestSeconds));
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      ReadRequest();
    } else {
      stream.async_handshake(asio::ssl::stream_base::server,
                             beast::bind_front_handler(&Session::OnHandshake, this->shared_from_this()));
    }
  }

 private:
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream); }

  void OnHandshake(beast::error_code error) {
    if (error) return Close();
    ReadRequest();
  }

  void ReadRequest() {
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(state.options.maxHeaderBytes));
    parser->body_limit(state.options.maxBodyBytes);
    reservation.reset();
    response.reset();
    // One deadline for the whole request: a client that sends a byte now and
    // then cannot keep the connection past it.
    Lowest().expires_after(std::chrono::seconds(state.options.requestSeconds));
    http::async_read_header(stream, buffer, *parser,
                            beast::bind_front_handler(&Session::OnHeader, this->shared_from_this()));
  }

  RequestInfo Info() const {
    RequestInfo info;
    info.remote = remote;
    info.tls = state.tls;
    if (!parser) return info;
    const auto& request = parser->get();
    const std::string_view target(request.target().data(), request.target().size());
    info.path = std::string(request.method_string()) + " " + std::string(target.substr(0, target.find('?')));
    info.host = std::string(request[http::field::host]);
    info.cookieHeader = std::string(request[http::field::cookie]);
    info.uploadClientId = QueryValue(target, "cid");
    return info;
  }

  // Answers a refusal the HTTP side made and closes the connection: what the
  // client sent after it is not read as a request.
  void Refuse(int status, const std::string& reason) { Write(state.protocol.Refuse(status, reason, Info()), true); }

  void OnHeader(beast::error_code error, std::size_t) {
    if (error) {
      if (IsClosedByPeer(error) && buffer.size() == 0) return Close();
      if (error == beast::error::timeout) {
        // A connection kept alive that sends nothing more simply ends.
        if (buffer.size() == 0 && !parser->got_some()) return Close();
        state.protocol.Refuse(408, "request header not complete within the time limit", Info());
        return Close();
      }
      if (error == http::error::header_limit || error == http::error::buffer_overflow) {
        return Refuse(431, "request header section above the size limit");
      }
      // The parser compares Content-Length with the limit as it reads it.
      if (error == http::error::body_limit) return Refuse(413, "request body above the size limit");
      if (IsClosedByPeer(error)) return Close();
      return Refuse(400, "malformed HTTP request");
    }
    const auto& request = parser->get();
    keepAlive = request.keep_alive();
    version = request.version();
    if (static_cast<std::size_t>(std::distance(request.begin(), request.end())) > state.options.maxHeaderLines) {
      return Refuse(431, "request has more header lines than the limit");
    }
    const std::string_view target(request.target().data(), request.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    const std::string& base = state.protocol.Options().base;
    if (path == base + "/test") {
      if (request.method() != http::verb::get) return Refuse(405, "method not allowed");
      if (parser->chunked() || parser->content_length().value_or(0) > 0) {
        return Refuse(400, "a probe carries no body");
      }
      // Answered here, on the network thread: a probe never waits behind
      // requests queued for the request threads.
      return Write(state.protocol.Probe(), false);
    }
    const bool form = path == base + "/req1";
    if (!form && path != base + "/upload") return Refuse(404, "no such address");
    if (request.method() != http::verb::post) return Refuse(405, "method not allowed");
    // What the body is, and whether it fits, is decided before a byte of it
    // is read.
    if (request.find(http::field::transfer_encoding) != request.end()) {
      return Refuse(411, "request body without Content-Length (chunked or another transfer coding)");
    }
    const auto length = parser->content_length();
    if (!length) return Refuse(411, "request body without Content-Length");
    const std::string_view encoding = Trim(
        std::string_view(request[http::field::content_encoding].data(), request[http::field::content_encoding].size()));
    if (request.find(http::field::content_encoding) != request.end() && ToLower(encoding) != "identity") {
      return Refuse(415, "request body with a Content-Encoding");
    }
    if (*length > state.options.maxBodyBytes) return Refuse(413, "request body above the size limit");
    const std::string_view type(request[http::field::content_type].data(), request[http::field::content_type].size());
    if (form && !type.empty() && !StartsWith(ToLower(type), "application/x-www-form-urlencoded")) {
      return Refuse(415, "request is not form-encoded");
    }
    if (!form && !MultipartBoundary(type)) return Refuse(400, "upload is not multipart/form-data");
    auto reserved = state.bodies.Reserve(static_cast<std::size_t>(*length));
    if (reserved) reservation.emplace(std::move(*reserved));
    if (!reservation) return Refuse(503, "server busy: too many request bodies at once");
    if (beast::iequals(request[http::field::expect], "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(stream, asio::buffer(kContinue),
                               [self = this->shared_from_this()](beast::error_code written, std::size_t) {
                                 if (written) return self->Close();
                                 self->ReadBody();
                               });
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(stream, buffer, *parser, beast::bind_front_handler(&Session::OnBody, this->shared_from_this()));
  }

  void OnBody(beast::error_code error, std::size_t) {
    if (error) {
      if (error == beast::error::timeout) {
        state.protocol.Refuse(408, "request body not complete within the time limit", Info());
        return Close();
      }
      if (error == http::error::body_limit) return Refuse(413, "request body above the size limit");
      if (IsClosedByPeer(error)) return Close();
      return Refuse(400, "malformed HTTP request");
    }
    const RequestInfo info = Info();
    const bool form = info.path.ends_with("/req1");
    const std::string contentType(parser->get()[http::field::content_type]);
    // No deadline while the request threads work: the protocol has its own
    // bounds, and the answer's write gets a deadline of its own.
    Lowest().expires_never();
    auto executor = stream.get_executor();
    const bool queued = state.workers.TrySubmit([self = this->shared_from_this(), executor, info, form, contentType,
                                                 body = std::move(parser->release().body())] {
      Reply reply = self->Answer(info, form, contentType, body);
      asio::post(executor, [self, reply = std::move(reply)]() mutable { self->Write(std::move(reply), false); });
    });
    if (!queued) Write(state.protocol.Refuse(503, "server busy: request queue full", info), true);
  }

  // On a request thread.
  Reply Answer(const RequestInfo& info, bool form, const std::string& contentType, const std::string& body) {
    if (form) return state.protocol.Request(body, info);
    std::map<std::string, std::string> parts;
    try {
      parts = ParseMultipart(body, MultipartBoundary(contentType).value_or(""));
    } catch (const Refusal& refusal) {
      return state.protocol.Refuse(refusal.Status(), refusal.what(), info);
    }
    const auto part = [&](const char* name) -> const std::string* {
      const auto found = parts.find(name);
      return found == parts.end() ? nullptr : &found->second;
    };
    return state.protocol.Upload(part("auth"), part("logdata"), info);
  }

  void Write(Reply reply, bool close) {
    const bool last = close || !keepAlive;
    response.emplace();
    response->version(version);
    response->result(static_cast<unsigned>(reply.status));
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    if (!reply.setCookie.empty()) response->set(http::field::set_cookie, reply.setCookie);
    response->body() = std::move(reply.body);
    response->keep_alive(!last);
    response->prepare_payload();
    Lowest().expires_after(std::chrono::seconds(state.options.requestSeconds));
    http::async_write(stream, *response, [self = this->shared_from_this(), last](beast::error_code error, std::size_t) {
      if (error) return self->Close();
      if (last) return self->FinishAndClose();
      self->ReadRequest();
    });
  }

  // Ends the sending side, then reads and drops what the client still sends
  // for a short while before closing.
  void FinishAndClose() {
    reservation.reset();
    Lowest().expires_after(kDrainTime);
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      beast::error_code ignored;
      Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
      Drain();
    } else {
      stream.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->Close(); });
    }
  }

  void Drain() {
    drain.resize(16 * 1024);
    Lowest().async_read_some(asio::buffer(drain),
                             [self = this->shared_from_this()](beast::error_code error, std::size_t read) {
                               self->drained += read;
                               if (error || self->drained > kDrainBytes) return self->Close();
                               self->Drain();
                             });
  }

  void Close() {
    beast::error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    Lowest().socket().close(ignored);
  }

  State& state;
  Stream stream;
  ConnectionCounter::Slot slot;
  std::string remote;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  std::optional<BodyBudget::Reservation> reservation;
  std::optional<http::response<http::string_body>> response;
  bool keepAlive = false;
  unsigned version = 11;
  std::string drain;
  std::size_t drained = 0;
};

}  // namespace

void HttpFrontEnd::State::Accept() {
  acceptor.async_accept(asio::make_strand(io), beast::bind_front_handler(&State::OnAccept, this));
}

void HttpFrontEnd::State::OnAccept(beast::error_code error, tcp::socket socket) {
  if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
  if (error) {
    // Out of descriptors or memory for a moment: try again shortly rather
    // than spin.
    retryTimer.expires_after(std::chrono::milliseconds(100));
    retryTimer.async_wait([this](beast::error_code waited) {
      if (!waited) Accept();
    });
    return;
  }
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  const tcp::endpoint peer = socket.remote_endpoint(ignored);
  std::string remote = ignored ? std::string("unknown") : RemoteText(peer);
  auto slot = connections.Acquire(remote);
  if (!slot) {
    // Answered at once, without a read and without a record: the answer is
    // fixed and the socket closes whatever the client does.
    static const std::string kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
        "35\r\nConnection: close\r\n\r\nerror: too many connections at once\n";
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(kBusy), ignored);
    socket.close(ignored);
  } else if (ssl) {
    std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
        *this, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *ssl), std::move(*slot),
        std::move(remote))
        ->Start();
  } else {
    std::make_shared<Session<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)), std::move(*slot),
                                                 std::move(remote))
        ->Start();
  }
  Accept();
}

HttpFrontEnd::HttpFrontEnd(Protocol& protocol, ListenOptions options) {
  const std::size_t descriptors = RaiseOpenFileLimit();
  // Room for the database connections, the log and the listening socket.
  const std::size_t reserved = options.threads + 64;
  if (descriptors > reserved) options.maxConnections = std::min(options.maxConnections, descriptors - reserved);
  state = std::make_shared<State>(protocol, std::move(options));
  if (state->tls) {
    if (state->options.certFile.empty() || state->options.keyFile.empty()) {
      throw std::runtime_error("https needs both --cert and --key");
    }
    try {
      auto& context = state->ssl.emplace(asio::ssl::context::tls_server);
      context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                          asio::ssl::context::single_dh_use);
      SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
      context.use_certificate_chain_file(state->options.certFile);
      context.use_private_key_file(state->options.keyFile, asio::ssl::context::pem);
    } catch (const std::exception&) {
      throw std::runtime_error("cannot use the certificate or key for https");
    }
  }
}

// Defined here because the header only declares httplib::Server, and deleting it needs the
// complete type.
HttpFrontEnd::~HttpFrontEnd() = default;

int HttpFrontEnd::Bind() {
  const ListenOptions& options = state->options;
  const std::string where = options.host + ":" + std::to_string(options.port);
  try {
    tcp::resolver resolver(state->io);
    const auto found = resolver.resolve(options.host, std::to_string(options.port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service);
    if (found.empty()) throw std::runtime_error("no address");
    const tcp::endpoint endpoint = found.begin()->endpoint();
    state->acceptor.open(endpoint.protocol());
    state->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state->acceptor.bind(endpoint);
    state->acceptor.listen(kListenBacklog);
    return state->acceptor.local_endpoint().port();
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot listen on " + where + ": " + error.what());
  }
}

bool HttpFrontEnd::Run() {
  if (!state->acceptor.is_open()) return false;
  state->Accept();
  const auto run = [this] {
    // A failure inside one connection's step never ends the server.
    while (true) {
      try {
        state->io.run();
        return;
      } catch (const std::exception& error) {
        std::cerr << "qwserver: network thread: " << error.what() << "\n";
      }
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < kNetworkThreads; ++i) helpers.emplace_back(run);
  run();
  for (auto& helper : helpers) helper.join();
  return true;
}

void HttpFrontEnd::Stop() {
  asio::post(state->io, [state = state] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
  });
  state->io.stop();
}

}  // namespace Quenwick::Server
