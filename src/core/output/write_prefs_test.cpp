/*
 * Tests the preference rules at two levels. The fixture tests open a real document, start the
 * dialogs through the registered commands with scripted dialog functions in place of the UI, and
 * then read the document's keys directly. The rule tests call the widget-free functions with
 * tables of cases and need no document or application.
 */
#include "core/output/write_prefs.h"

#include <gtest/gtest.h>

#include "core/document/is_doc.h"
#include "core/env/app_context.h"
#include "platform/profile.h"
#include "support/app_fixture.h"

namespace vabix {
namespace {

class WritePrefsTest : public ::testing::Test {
 protected:
  // The document has to be open before a test body runs, because the commands take the path of the
  // current document, while Key reads doc_path_; both must name the same file.
  void SetUp() override {
    f.MarkInstalled();
    doc_path_ = f.MakeDocument("Doc", "Doc");
    ASSERT_EQ(f.app->doc().OnOpenDocument(doc_path_), 1);
  }
  // The default "<missing>" tells an absent key from one that holds an empty or default value,
  // which LoadWritePrefs would hide.
  std::string Key(const std::string& section, const std::string& key) {
    return platform::ReadProfileString(doc_path_, section, key, "<missing>", 600);
  }

  test::AppFixture f;
  std::string doc_path_;
};

TEST_F(WritePrefsTest, DefaultsOfBothSections) {
  const WritePrefs w = LoadWritePrefs(doc_path_, "W");
  EXPECT_EQ(w, WritePrefs{});
  EXPECT_EQ(w.pre_run, "NETDIALR.EXE \"My Dialup\"");
  EXPECT_EQ(w.post_run, "%b %1");
  EXPECT_EQ(LoadWritePrefs(doc_path_, "U").post_run, "HARVESTR.EXE /I:%1 /U %f");
  // Only the exact name "U" has the unattended default.
  EXPECT_EQ(LoadWritePrefs(doc_path_, "u").post_run, "%b %1");
  // The time 0 plays no part here, since the default Output 2 selects HTMLOut and not the
  // date-named file.
  EXPECT_EQ(OutputFileName(w, f.app->doc().data_dir(), 0),
            f.folder.File("Doc.DIR") + "/CURRENT.HTM");
}

TEST_F(WritePrefsTest, SaveWritesAllTenKeysAndLoadReadsThemBack) {
  WritePrefs p;
  // Both texts exceed their limits on purpose. Saving does not cut them, so the shorter values
  // checked below come from the limits applied on loading: 600 characters become 511, and 11
  // become 9.
  p.html_out = std::string(600, 'h');
  p.delay_seconds = "12345678901";
  p.output = 8;
  p.notify = 0;
  ASSERT_TRUE(SaveWritePrefs(doc_path_, "W", p).ok());
  for (const char* key : {"HTMLOut", "URLOut", "PreRun", "PostRun", "DelaySeconds", "Output",
                          "PreRunOn", "PostRunOn", "Notify", "DelayOn"}) {
    EXPECT_NE(Key("W", key), "<missing>") << key;
  }
  // PreRun was never set in this test, so its presence shows that defaults are written out as
  // well.
  EXPECT_EQ(Key("W", "PreRun"), "NETDIALR.EXE \"My Dialup\"");
  const WritePrefs back = LoadWritePrefs(doc_path_, "W");
  EXPECT_EQ(back.html_out, std::string(511, 'h'));
  EXPECT_EQ(back.delay_seconds, "123456789");
  EXPECT_EQ(back.output, 8);
  EXPECT_EQ(back.notify, 0);
}

TEST_F(WritePrefsTest, AttendedDialogOkStoresTheRecordAndCancelNothing) {
  // The scripted dialog checks the form it is handed and then cancels. The missing Output key
  // afterwards shows that loading and showing the preferences stores nothing, not even defaults.
  f.ui.write_prefs_dialog = [](WritePrefsForm& form, const std::function<void()>&) {
    EXPECT_FALSE(form.unattended);
    EXPECT_EQ(form.output_radio, 1001);
    EXPECT_EQ(form.html_out, "CURRENT.HTM");
    EXPECT_TRUE(form.notify);
    return DialogResult::kCancel;
  };
  f.app->pane_state().hooks.commands.at(32781)();
  EXPECT_EQ(Key("W", "Output"), "<missing>");

  f.ui.write_prefs_dialog = [](WritePrefsForm& form, const std::function<void()>&) {
    form.output_radio = 1005;
    form.url_out = "links.txt";
    form.post_run_on = true;
    form.notify = false;
    // The attended form carries this field although its dialog has no such control. The value must
    // be dropped, and the key checked below must hold the default that was loaded.
    form.pre_run = "ignored: not in this dialog";
    return DialogResult::kOk;
  };
  f.app->pane_state().hooks.commands.at(32781)();
  EXPECT_EQ(Key("W", "Output"), "8");
  EXPECT_EQ(Key("W", "URLOut"), "links.txt");
  EXPECT_EQ(Key("W", "PostRunOn"), "1");
  EXPECT_EQ(Key("W", "Notify"), "0");
  EXPECT_EQ(Key("W", "PreRun"), "NETDIALR.EXE \"My Dialup\"");
  EXPECT_EQ(Key("W", "DelayOn"), "1");
}

TEST_F(WritePrefsTest, UnattendedDialogKeepsNotifyAndRunsTheFormatDialogForU) {
  // The stored value has to differ from the default of 1; otherwise keeping the loaded value could
  // not be told from falling back to the default.
  EXPECT_TRUE(platform::WriteProfileString(doc_path_, "U", "Notify", "0").ok());
  f.ui.html_format_dialog = [](HtmlFormatForm& form,
                               const std::function<void(HtmlFormatForm&, int)>& click) {
    EXPECT_TRUE(form.IsChecked(1017));
    EXPECT_TRUE(form.IsChecked(1012));
    // The box is set before the click is reported, the order ApplyHtmlFormatClick relies on. The
    // click then clears 1017, which is why PSubj ends as 0 and PType as 1.
    form.checked[1018] = true;
    click(form, 1018);
    form.checked[1025] = true;
    form.checked[1024] = false;
    return DialogResult::kOk;
  };
  f.ui.write_prefs_dialog = [](WritePrefsForm& form, const std::function<void()>& html_format) {
    EXPECT_TRUE(form.unattended);
    EXPECT_EQ(form.post_run, "HARVESTR.EXE /I:%1 /U %f");
    // The nested dialog finishes and saves before this one returns, so cancelling afterwards must
    // not undo its keys.
    html_format();
    form.pre_run_on = true;
    form.delay_seconds = "5";
    form.notify = true;  // no such box in this dialog
    return DialogResult::kCancel;
  };
  f.app->pane_state().hooks.commands.at(4520)();
  // The format dialog wrote its keys; the preferences were cancelled.
  EXPECT_EQ(Key("U", "PSubj"), "0");
  EXPECT_EQ(Key("U", "PType"), "1");
  EXPECT_EQ(Key("U", "ByDate"), "1");
  // No box shows this option; the key exists because the view options are written as a whole.
  EXPECT_EQ(Key("U", "VerticalLayout"), "0");
  EXPECT_EQ(Key("U", "PreRunOn"), "<missing>");

  f.ui.write_prefs_dialog = [](WritePrefsForm& form, const std::function<void()>&) {
    form.pre_run_on = true;
    form.delay_seconds = "5";
    form.notify = true;
    return DialogResult::kOk;
  };
  f.app->pane_state().hooks.commands.at(4520)();
  EXPECT_EQ(Key("U", "PreRunOn"), "1");
  EXPECT_EQ(Key("U", "DelaySeconds"), "5");
  // The form said true in the accepted run as well, yet the seeded 0 remains, as the unattended
  // dialog does not own this field.
  EXPECT_EQ(Key("U", "Notify"), "0");
}

TEST(WritePrefsRulesTest, OutputRadiosAndTheFormatButton) {
  // The back value is what OK would store for the radio shown. It differs from output in two rows:
  // 6 combines two kinds and comes back as 2, and 16 matches no radio and comes back as 0.
  struct Case {
    int output;
    int radio;
    bool format_enabled;
    int back;
  } cases[] = {
      {0, 1012, false, 0}, {2, 1001, true, 2}, {4, 1000, true, 4},
      {8, 1005, false, 8}, {6, 1001, true, 2}, {16, 0, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutputRadioFor(c.output), c.radio) << c.output;
    EXPECT_EQ(HtmlFormatButtonEnabled(c.radio), c.format_enabled) << c.output;
    EXPECT_EQ(OutputForRadio(c.radio), c.back) << c.output;
  }
}

TEST(WritePrefsRulesTest, HtmlFormatClicks) {
  struct Case {
    const char* name;
    // These are the boxes as they stand after the click itself but before the rules run. In the
    // row with only 1020 checked, the click on 1017 therefore means it was just turned off.
    std::vector<int> checked_before;  // the click's box is among them when it turned on
    int click;
    std::vector<int> checked_after;
    bool secondary_enabled;
  } cases[] = {
      {"primary Type unchecks primary Subject", {1017, 1018, 1020}, 1018, {1018, 1020}, true},
      {"the last primary off clears the secondaries", {1020}, 1017, {}, false},
      {"secondary Subject unchecks secondary Type", {1017, 1019, 1020}, 1019, {1017, 1019}, true},
      {"Monitored unchecks Non-Monitored", {1013, 1014}, 1013, {1013}, true},
      {"Non-Monitored unchecks Monitored", {1013, 1014}, 1014, {1014}, true},
      {"Non-Viewed unchecks Viewed", {1015, 1016}, 1016, {1016}, true},
      {"unchecking leaves the partner", {1014}, 1013, {1014}, true},
  };
  for (const Case& c : cases) {
    HtmlFormatForm form;
    for (int id : c.checked_before) form.checked[id] = true;
    ApplyHtmlFormatClick(form, c.click);
    // The vectors are compared in order, so each checked_after must list its ids in ascending
    // order.
    std::vector<int> after;
    for (const auto& [id, on] : form.checked) {
      if (on) after.push_back(id);
    }
    EXPECT_EQ(after, c.checked_after) << c.name;
    EXPECT_EQ(form.secondary_enabled, c.secondary_enabled) << c.name;
  }
  // Opening applies no rule: the secondaries stay enabled without a primary.
  const HtmlFormatForm opened = MakeHtmlFormatForm({0, 0, 1, 0}, ViewOptions{});
  EXPECT_TRUE(opened.secondary_enabled);
  EXPECT_TRUE(opened.IsChecked(1019));
}

TEST(WritePrefsRulesTest, BrowseRequests) {
  EXPECT_EQ(BrowseRequest(BrowseKind::kText).filter,
            "Text File (*.txt) |*.txt| HTML (*.html;*.htm)|*.html;*.htm| All Files (*.*)|*.*||");
  EXPECT_EQ(BrowseRequest(BrowseKind::kProgram).kind, FileDialogRequest::Kind::kOpen);
  const FileDialogRequest html = BrowseRequest(BrowseKind::kHtml);
  EXPECT_EQ(html.kind, FileDialogRequest::Kind::kSave);
  EXPECT_EQ(html.title, "Browse");
  EXPECT_EQ(html.default_extension, "htm");
  EXPECT_EQ(FindBrowseButton(1008)->edit, 1007);
  // 1003 is the edit that button 1004 fills, so it must not be found as a button.
  EXPECT_EQ(FindBrowseButton(1003), nullptr);
}

TEST(WritePrefsRulesTest, ABrowsedProgramWithABlankIsQuoted) {
  struct Case {
    const char* name;
    BrowseKind kind;
    const char* path;
    const char* text;
  } cases[] = {
      {"program", BrowseKind::kProgram, "/usr/bin/notify-done", "/usr/bin/notify-done"},
      {"program with a blank", BrowseKind::kProgram, "/opt/My Tools/run", "\"/opt/My Tools/run\""},
      {"program with a blank and a quote", BrowseKind::kProgram, "/opt/a\"b c", "/opt/a\"b c"},
      {"page with a blank", BrowseKind::kHtml, "/home/me/My Pages/a.htm",
       "/home/me/My Pages/a.htm"},
      {"list with a blank", BrowseKind::kText, "/home/me/a b.txt", "/home/me/a b.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BrowsedEditText(c.kind, c.path), c.text) << c.name;
  }
}

}  // namespace
}  // namespace vabix
