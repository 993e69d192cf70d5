/*
 * Checks two separate rules for addresses: how the page to show gets its scheme, and which links
 * may be passed to the browser. The first looks at the leading "http" alone and minds the case;
 * the second wants a full http or https address and ignores the case of the scheme.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "reachout/ReachOutLinks.h"

namespace Quenwick::Tracker {
namespace {

TEST(ReachOutLinks, PageAddressGetsHttpUnlessItBeginsWithHttp) {
  const std::pair<std::string, std::string> cases[] = {
      {"example.com/offer", "http://example.com/offer"},
      {"127.0.0.1:8080/", "http://127.0.0.1:8080/"},
      {"http://example.com", "http://example.com"},
      {"https://example.com/a?b=1", "https://example.com/a?b=1"},
      {"httpfoo.com", "httpfoo.com"},                       // begins with "http": left alone
      {"HTTP://example.com", "http://HTTP://example.com"},  // the rule is case-sensitive
      {"", "http://"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(PageAddress(url), expected) << "\"" << url << "\"";
}

TEST(ReachOutLinks, OnlyHttpAndHttpsLinksGoToTheBrowser) {
  for (const std::string link : {"http://example.com", "https://example.com/x?y#z", "HTTPS://EXAMPLE.COM",
                                 "hTtP://example.com:81/", "http://127.0.0.1/"}) {
    EXPECT_TRUE(IsBrowserLink(link)) << link;
  }
  // Refused are other schemes, a missing host and a blank or line break anywhere, even when the
  // rest is a good address.
  for (const std::string link :
       {"", "ftp://example.com", "file:///etc/passwd", "javascript:alert(1)", "mailto:a@example.com", "example.com",
        "http:/example.com", "http://", "https:///path", "http:// example.com", "http://example.com/a b",
        "http://example.com/\n", " http://example.com", "about:blank"}) {
    EXPECT_FALSE(IsBrowserLink(link)) << "\"" << link << "\"";
  }
}

}  // namespace
}  // namespace Quenwick::Tracker
