/*
 * Tests that the network options reach the settings file and come back, through load and save, the
 * launcher's accessors and the Options dialog. A test stores or saves values, runs the code on
 * that file and reads single keys back, so a wrong key shows even when load and save agree with
 * each other. The dialog is played by a callback on ui_, set before RunOptionsDialog is called: it
 * gets the loaded values, changes them and answers OK or Cancel. Some tests go on to the HTTP
 * client, to show that a saved value is the one it uses.
 */
#include "core/net/network_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/http_client.h"
#include "platform/profile.h"
#include "support/loopback_server.h"
#include "support/profile_fixture.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"

namespace vabix {
namespace {

using test::LoopbackServer;
using test::ServerReply;

class NetworkOptionsTest : public test::ProfileFixture {
 protected:
  test::ScriptedUi ui_;
};

TEST_F(NetworkOptionsTest, EachValueHasItsSectionAndKey) {
  // The values follow the order of the struct's fields, and all four differ, so two swapped keys
  // would show. The page limit is left out and is 0 here.
  NetworkOptions o{"me@example.org", "/usr/bin/browser", "proxy.example", "8080"};
  ASSERT_TRUE(SaveNetworkOptions(ini_, o).ok());
  EXPECT_EQ(Read("Reg", "RegEMail"), "me@example.org");
  EXPECT_EQ(Read("Options", "Browser"), "/usr/bin/browser");
  EXPECT_EQ(Read("Proxy", "Server"), "proxy.example");
  EXPECT_EQ(Read("Proxy", "Port"), "8080");
  NetworkOptions back = LoadNetworkOptions(ini_);
  EXPECT_EQ(back.email_address, o.email_address);
  EXPECT_EQ(back.browser, o.browser);
  EXPECT_EQ(back.proxy_server, o.proxy_server);
  EXPECT_EQ(back.proxy_port, o.proxy_port);
}

TEST_F(NetworkOptionsTest, MissingValuesLoadEmptyAndLongOnesAreCut) {
  // 3000 characters exceed kNetworkOptionChars, so 2047 of them come back. The number is written
  // out below, so a changed constant fails the test.
  Set("Options", "Browser", std::string(3000, 'b'));
  NetworkOptions o = LoadNetworkOptions(ini_);
  EXPECT_EQ(o.email_address, "");
  EXPECT_EQ(o.proxy_port, "");
  EXPECT_EQ(o.browser, std::string(2047, 'b'));
}

// The page limit loads as the HTTP client uses it (0, less, a non-number or
// none is its default) and is written back as a number.
TEST_F(NetworkOptionsTest, ThePageLimitIsTheOneInForce) {
  struct Case {
    const char* stored;  // nullptr: no key
    int loaded;
  } cases[] = {
      {nullptr, HttpClient::kDefaultMaxPageMegabytes}, {"16", 16},
      {"0", HttpClient::kDefaultMaxPageMegabytes},     {"-3", HttpClient::kDefaultMaxPageMegabytes},
      {"lots", HttpClient::kDefaultMaxPageMegabytes},
  };
  for (const Case& c : cases) {
    // An empty optional removes the key, so the first case tests a missing value and not an empty
    // one.
    const std::optional<std::string_view> stored =
        c.stored != nullptr ? std::optional<std::string_view>(c.stored) : std::nullopt;
    ASSERT_TRUE(platform::WriteProfileString(ini_, "Options", "MaxPageMegabytes", stored).ok());
    EXPECT_EQ(LoadNetworkOptions(ini_).max_page_megabytes, c.loaded)
        << (c.stored != nullptr ? c.stored : "none");
  }
  // The last case left "lots" in the file, so the dialog must show the default that this loads as.
  ui_.SetNetworkOptionsEditor([](NetworkOptions& o) {
    EXPECT_EQ(o.max_page_megabytes, HttpClient::kDefaultMaxPageMegabytes);
    o.max_page_megabytes = 128;
    return DialogResult::kOk;
  });
  EXPECT_EQ(RunOptionsDialog(ui_, ini_), DialogResult::kOk);
  EXPECT_EQ(Read("Options", "MaxPageMegabytes"), "128");
  // A client made on the same file must read the 128 just saved.
  NetEnvironment env;
  env.ini_path = ini_;
  EXPECT_EQ(HttpClient(env).MaxPageMegabytes(), 128);
}

// OK on a settings file that cannot be written says so, naming the file:
// the values are not taken for saved.
TEST_F(NetworkOptionsTest, AFailedWriteIsReported) {
  // The folder "gone" is not made, so the file cannot be created in it.
  const std::string ini = folder_.File("gone/vabix.INI");
  ui_.SetNetworkOptionsEditor([](NetworkOptions& o) {
    o.email_address = "me@example.org";
    return DialogResult::kOk;
  });
  // The result tells which button was pressed, not whether the write worked; the failure shows
  // only in the box.
  EXPECT_EQ(RunOptionsDialog(ui_, ini), DialogResult::kOk);
  ASSERT_EQ(ui_.boxes().size(), 1u);
  EXPECT_EQ(ui_.boxes()[0].caption, "Notice");
  // rfind with position 0 tests for a prefix: the reason that follows depends on the system and is
  // not compared.
  EXPECT_EQ(ui_.boxes()[0].text.rfind("Couldn't write file\n" + ini + "\n", 0), 0u)
      << ui_.boxes()[0].text;
  EXPECT_FALSE(SaveNetworkOptions(ini, NetworkOptions{}).ok());
}

TEST_F(NetworkOptionsTest, LauncherAccessorsSayWhetherAValueIsSet) {
  // The old content shows that a missing value clears the string as well as returning false.
  std::string value = "stale";
  EXPECT_FALSE(GetBrowserOption(ini_, &value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(GetEmailOption(ini_, &value));
  Set("Options", "Browser", "/opt/web/browser");
  Set("Reg", "RegEMail", "me@example.org");
  EXPECT_TRUE(GetBrowserOption(ini_, &value));
  EXPECT_EQ(value, "/opt/web/browser");
  EXPECT_TRUE(GetEmailOption(ini_, &value));
  EXPECT_EQ(value, "me@example.org");
}

TEST_F(NetworkOptionsTest, CancelAfterTypingLeavesTheSettings) {
  Set("Proxy", "Server", "proxy.example");
  ui_.SetNetworkOptionsEditor([](NetworkOptions& o) {
    EXPECT_EQ(o.proxy_server, "proxy.example") << "the dialog shows the stored values";
    o.proxy_server = "typed.example";
    o.email_address = "typed@example.org";
    return DialogResult::kCancel;
  });
  EXPECT_EQ(RunOptionsDialog(ui_, ini_), DialogResult::kCancel);
  EXPECT_EQ(Read("Proxy", "Server"), "proxy.example");
  // The address was not stored before, so a key that now exists, even an empty one, would mean
  // that Cancel wrote.
  EXPECT_EQ(Read("Reg", "RegEMail"), "<missing>");
}

TEST_F(NetworkOptionsTest, OkWithEmptyProxyWritesItEmptyAndTheNextFetchGoesDirect) {
  LoopbackServer server({{ServerReply::Kind::kAnswer, "HTTP/1.0 200 OK\n\n"}});
  // If the emptied server were not saved, the fetch below would go to port 1 and fail.
  Set("Proxy", "Server", "127.0.0.1");
  Set("Proxy", "Port", "1");  // nobody listens there
  ui_.SetNetworkOptionsEditor([](NetworkOptions& o) {
    o.proxy_server.clear();
    o.email_address = "new@example.org";
    return DialogResult::kOk;
  });
  EXPECT_EQ(RunOptionsDialog(ui_, ini_), DialogResult::kOk);
  EXPECT_EQ(Read("Proxy", "Server"), "") << "written, and empty";
  EXPECT_EQ(Read("Proxy", "Port"), "1");
  // Browser was not set in this test: an empty value instead of "<missing>" proves that OK wrote
  // it.
  EXPECT_EQ(Read("Options", "Browser"), "") << "all four values are written";

  std::vector<std::string> status;
  std::string error;
  ASSERT_TRUE(test::FetchOnce(ini_, server, folder_.File("page"), &status, &error)) << error;
  EXPECT_TRUE(status.empty()) << "no \"Using Gateway\"";
  ASSERT_EQ(server.Requests().size(), 1u);
  // The line feeds at both ends pin the whole header line, so nothing may follow the address.
  EXPECT_NE(server.Requests()[0].find("\nUser-Agent: Mozilla 1.22 (compatible) Vabix Jr. 32 "
                                      "new@example.org\n"),
            std::string::npos)
      << "the e-mail address typed is the last word of the next user agent";
}

TEST(BrowseWithTest, AsksForAnExecutable) {
  // The request is plain data and shows no dialog, so this test needs neither the fixture nor a
  // settings file.
  FileDialogRequest r = BrowseWithRequest();
  EXPECT_EQ(r.kind, FileDialogRequest::Kind::kOpen);
  EXPECT_EQ(r.title, "Browse With");
  // Programs here have no extension: the first filter shows what may be run.
  EXPECT_EQ(r.filter, "Programs|*|All Files (*.*)|*||");
  EXPECT_TRUE(r.first_filter_is_programs);
}

}  // namespace
}  // namespace vabix
