/*
 * Current returns the client held in one atomic pointer, or the default when it is null; the
 * pointer is not owned.
 */
#include "platform/HttpClient.h"

#include <atomic>

namespace Quenwick::Platform {
namespace {

std::atomic<const HttpClient*> testClient{nullptr};

}  // namespace

const HttpClient& HttpClient::Current() {
  const HttpClient* client = testClient.load(std::memory_order_acquire);
  return client != nullptr ? *client : DefaultHttpClient();
}

void HttpClient::SetForTesting(const HttpClient* client) { testClient.store(client, std::memory_order_release); }

}  // namespace Quenwick::Platform
