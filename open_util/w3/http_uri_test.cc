#include "open_util/w3/http_uri.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex::w3 {
namespace {

using Scheme = HttpUri::Scheme;
using Params = HttpUri::QueryParameters;

struct ParseCase {
  std::string text;
  Scheme scheme;
  std::string host;
  uint16_t port;
  std::string path;
  Params params;
  std::string fragment;
};

TEST(HttpUriTest, ParsesComponents) {
  const std::vector<ParseCase> cases = {
      {"/varz?format=json&x", Scheme::kHttp, "", 80, "/varz", {{"format", "json"}, {"x", ""}}, ""},
      {"http://[::1]:8080/a%20b", Scheme::kHttp, "::1", 8080, "/a b", {}, ""},
      {"http://[fe80::1]/", Scheme::kHttp, "fe80::1", 80, "/", {}, ""},
      {"http://h:8080", Scheme::kHttp, "h", 8080, "", {}, ""},
      {"http://h:/x", Scheme::kHttp, "h", 80, "/x", {}, ""},
      {"http://h:%38%31/x", Scheme::kHttp, "h", 81, "/x", {}, ""},
      {"http://a%40b/", Scheme::kHttp, "a@b", 80, "/", {}, ""},
      {"https://h/p", Scheme::kHttps, "h", 443, "/p", {}, ""},
      {"https://h:80/p", Scheme::kHttps, "h", 80, "/p", {}, ""},
      // Any scheme other than exactly "http" is https.
      {"ftp://h/p", Scheme::kHttps, "h", 443, "/p", {}, ""},
      {"HTTP://h/p", Scheme::kHttps, "h", 443, "/p", {}, ""},
      {"/a?k=1&k=2", Scheme::kHttp, "", 80, "/a", {{"k", "1"}}, ""},
      {"/a+b?q=a+b&a%2bb=%2b", Scheme::kHttp, "", 80, "/a+b", {{"q", "a+b"}, {"a+b", "+"}}, ""},
      {"/a%20b?x=1&y=%3Cz%3E&flag&e=#frag", Scheme::kHttp, "", 80, "/a b",
       {{"x", "1"}, {"y", "<z>"}, {"flag", ""}, {"e", ""}}, "frag"},
      // An empty piece after the last "&" is a pair with an empty key.
      {"/a?x&", Scheme::kHttp, "", 80, "/a", {{"x", ""}, {"", ""}}, ""},
      {"/a?", Scheme::kHttp, "", 80, "/a", {}, ""},
      {"?q=%2F", Scheme::kHttp, "", 80, "", {{"q", "/"}}, ""},
      {"#f%23g", Scheme::kHttp, "", 80, "", {}, "f#g"},
      {"no-slash", Scheme::kHttp, "", 80, "no-slash", {}, ""},
      {"/%e2%82%ac", Scheme::kHttp, "", 80, "/\xe2\x82\xac", {}, ""},
      // The two characters are read as strtol reads them, up to the first
      // non-hexadecimal one; both are used up.
      {"/x%4gy", Scheme::kHttp, "", 80, "/x\x04y", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    HttpUri uri;
    std::string error;
    ASSERT_TRUE(uri.Reset(c.text, &error)) << error;
    EXPECT_EQ(uri.scheme(), c.scheme);
    EXPECT_EQ(uri.host(), c.host);
    EXPECT_EQ(uri.port(), c.port);
    EXPECT_EQ(uri.path(), c.path);
    EXPECT_EQ(uri.query_params(), c.params);
    EXPECT_EQ(uri.fragment(), c.fragment);
  }
}

TEST(HttpUriTest, FailuresGiveTheirReason) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://h:abc/", "Port is not a valid number."},
      {"http://h:-1/", "Port is not a valid number."},
      {"http://h:65536/", "Port is not a valid number."},
      {"http://[::1/", "Bad Ipv6 address. Square braces do not match."},
      {"http://::1]/", "Bad Ipv6 address. Square braces do not match."},
      {"http://]a[/", "Bad Ipv6 address. Square braces do not match."},
      {"http://[a][b]/", "More than one occurence of [ is not allowed."},
      {"http://[a]]/", "More than one occurence of ] is not allowed."},
      {"/a?k=1=2", "More than one '=' symbol in key value pair."},
      {"/a%2", "Reached end of string while decoding."},
      {"/a#%", "Reached end of string while decoding."},
      {"/a%zz", "Invalid percent encoded value - %zz"},
      {"/a%00", "Invalid percent encoded value - %00"},
      {"/a%zzzz", "Invalid percent encoded value - %zz"},
      {"/a?k=%g1", "Invalid percent encoded value - %g1"},
      {"/a?%zz=1", "Invalid percent encoded value - %zz"},
      {"http://h%zz/", "Invalid percent encoded value - %zz"},
      {"http://h:8%zz/", "Invalid percent encoded value - %zz"},
      {"ht%zztp://h/", "Invalid percent encoded value - %zz"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    HttpUri uri;
    std::string error;
    EXPECT_FALSE(uri.Reset(text, &error));
    EXPECT_EQ(error, reason);
  }
}

TEST(HttpUriTest, FailureLeavesTheUriUnchanged) {
  HttpUri uri;
  ASSERT_TRUE(uri.Reset("https://h:81/p?a=1#f"));
  const std::string before = uri.ToString();
  EXPECT_FALSE(uri.Reset("http://g/q?b=%zz"));
  EXPECT_FALSE(uri.Reset("/a%2", nullptr));
  EXPECT_EQ(uri.ToString(), before);
  EXPECT_EQ(uri.scheme(), Scheme::kHttps);
  EXPECT_EQ(uri.port(), 81);
}

// A query's reason is added to the error text; the others replace it.
TEST(HttpUriTest, QueryReasonIsAppended) {
  HttpUri uri;
  std::string error = "uri: ";
  EXPECT_FALSE(uri.Reset("/a?k=1=2", &error));
  EXPECT_EQ(error, "uri: More than one '=' symbol in key value pair.");
  error = "uri: ";
  EXPECT_FALSE(uri.Reset("/a%2", &error));
  EXPECT_EQ(error, "Reached end of string while decoding.");
}

TEST(HttpUriTest, RelativeResetKeepsSchemeAndTakesItsDefaultPort) {
  HttpUri uri;
  ASSERT_TRUE(uri.Reset("https://h:8443/a?x=1#f"));
  ASSERT_TRUE(uri.Reset("/b"));
  EXPECT_EQ(uri.scheme(), Scheme::kHttps);
  EXPECT_EQ(uri.port(), 443);
  EXPECT_EQ(uri.host(), "");
  EXPECT_EQ(uri.path(), "/b");
  EXPECT_TRUE(uri.query_params().empty());
  EXPECT_EQ(uri.fragment(), "");
}

TEST(HttpUriTest, ClearRestoresTheInitialState) {
  HttpUri uri;
  ASSERT_TRUE(uri.Reset("https://h:8443/a?x=1#f"));
  uri.Clear();
  EXPECT_EQ(uri.scheme(), Scheme::kHttp);
  EXPECT_EQ(uri.port(), 80);
  EXPECT_EQ(uri.host(), "");
  EXPECT_EQ(uri.path(), "");
  EXPECT_TRUE(uri.query_params().empty());
  EXPECT_EQ(uri.fragment(), "");
  EXPECT_EQ(uri.ToString(), "");
}

TEST(HttpUriTest, IsRelative) {
  const struct {
    std::string host;
    std::string path;
    bool relative;
  } cases[] = {
      {"", "", true}, {"", "/p", true}, {"h", "", false}, {"h", "/p", false}, {"h", "p", true},
  };
  for (const auto& c : cases) {
    HttpUri uri;
    uri.set_host(c.host);
    uri.set_path(c.path);
    EXPECT_EQ(uri.IsRelative(), c.relative) << c.host << " " << c.path;
  }
}

TEST(HttpUriTest, PrintsEachComponentInItsOwnSet) {
  struct PrintCase {
    Scheme scheme;
    std::string host;
    uint16_t port;
    std::string path;
    Params params;
    std::string fragment;
    std::string text;
  };
  const std::vector<PrintCase> cases = {
      {Scheme::kHttp, "", 80, "/a b%", {}, "", "/a%20b%25"},
      {Scheme::kHttp, "h", 80, "", {}, "", "http://h"},
      {Scheme::kHttp, "h", 81, "", {}, "", "http://h:81"},
      {Scheme::kHttp, "h", 443, "/", {}, "", "http://h:443/"},
      {Scheme::kHttps, "h", 443, "/", {}, "", "https://h/"},
      {Scheme::kHttps, "h", 80, "/", {}, "", "https://h:80/"},
      // A host keeps ":" and the brackets and encodes the other reserved
      // characters; brackets are not added around an IPv6 host.
      {Scheme::kHttp, "a@b:[c]", 80, "", {}, "", "http://a%40b:[c]"},
      {Scheme::kHttp, "::1", 8080, "/", {}, "", "http://::1:8080/"},
      {Scheme::kHttp, "h", 80, "/k=v@x:y!$&'()*+,;/?#[]", {}, "",
       "http://h/k=v@x%3ay!$&'()*+,;/%3f%23%5b%5d"},
      {Scheme::kHttp, "", 80, "/q", {{"k", "a&b=c@/?+ #"}}, "", "/q?k=a%26b%3dc%40/?%2b%20%23"},
      {Scheme::kHttp, "", 80, "/q", {{"a b", ""}}, "", "/q?a%20b="},
      {Scheme::kHttp, "", 80, "", {}, "a b/?#=", "#a%20b/?%23%3d"},
      // Bytes outside the reserved set stay as they are.
      {Scheme::kHttp, "", 80, "/\"<>\\^`{|}~\xc3\xa9", {}, "", "/\"<>\\^`{|}~\xc3\xa9"},
      // A host with a path that does not start with "/" prints as relative.
      {Scheme::kHttp, "h", 80, "p", {}, "", "p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    HttpUri uri;
    uri.set_scheme(c.scheme);
    uri.set_host(c.host);
    uri.set_port(c.port);
    uri.set_path(c.path);
    *uri.mutable_query_params() = c.params;
    uri.set_fragment(c.fragment);
    EXPECT_EQ(uri.ToString(), c.text);
  }
}

TEST(HttpUriTest, PrintedQueryParsesBack) {
  HttpUri uri;
  ASSERT_TRUE(uri.Reset("/varz?format=json&x"));
  const std::string text = uri.ToString();
  EXPECT_TRUE(text == "/varz?format=json&x=" || text == "/varz?x=&format=json") << text;

  uri.mutable_query_params()->emplace("component", "+all");
  uri.mutable_query_params()->emplace("v", "a&b=c d%");
  HttpUri back;
  ASSERT_TRUE(back.Reset(uri.ToString()));
  EXPECT_EQ(back.path(), "/varz");
  EXPECT_EQ(back.query_params(), uri.query_params());
}

TEST(HttpUriTest, LongTextParses) {
  const std::string long_path = "/" + std::string(1 << 20, 'a');
  HttpUri uri;
  ASSERT_TRUE(uri.Reset(long_path + "?k=v#" + std::string(1 << 20, 'f')));
  EXPECT_EQ(uri.path(), long_path);
  EXPECT_EQ(uri.GetParam("k"), "v");
  EXPECT_EQ(uri.GetParam("none"), "");
  EXPECT_FALSE(uri.HasParam("none"));
}

}  // namespace
}  // namespace tarvex::w3
