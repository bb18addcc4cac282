/*
 * Tests the settings page against a session started on a temporary program folder. Each test may
 * write options.ini through ProfileFile, then open() starts a Session on that folder and builds a
 * SettingsPage over it. The test drives controls found by object name and checks four things: the
 * widgets, the session's live ProcessingOptions, the stored file, and the messages caught in place
 * of dialogs. Loading happens only inside open(), so any file must be written before it; calling
 * open() again rebuilds the session and page from the file as it then stands.
 */
#include "ui/settings_page.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "net/proxy_setting.h"
#include "session/session.h"
#include "store/profile_file.h"
#include "ui/message_texts.h"
#include "ui/session_bridge.h"

namespace zantiro::ui {
namespace {

namespace fs = std::filesystem;

// One entry of the settings file as the tests write it: section, key and value, all UTF-8.
struct Key {
  const char* section;
  const char* key;
  const char* value;
};

// Object names and texts are Chinese, and they are matched exactly, so every literal goes through
// UTF-8 decoding.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// A portable program folder (an "options" folder beside it) with the
// settings file the test writes, a started session and its settings page.
class SettingsPageTest : public ::testing::Test {
 protected:
  // options_file sits in an "options" folder inside the program folder, which makes the session
  // treat the program folder as portable while that folder exists.
  fs::path program_dir() const { return dir_ / "app"; }
  fs::path options_file() const { return program_dir() / "options" / "options.ini"; }

  // The empty-error assertion fails the test at the write itself, rather than letting the test go
  // on to load a file that was never saved.
  void write_file(const std::vector<Key>& keys) {
    store::ProfileFile file;
    for (const Key& k : keys) file.set_value(k.section, k.key, k.value);
    ASSERT_EQ(file.save(options_file()).error, "");
  }

  // Home points inside the temporary folder, so a session that is not portable still keeps its
  // files under the test's folder.
  session::SessionOptions options() const {
    session::SessionOptions options;
    options.program_dir = program_dir();
    options.environment.home = (dir_ / "home").string();
    return options;
  }

  // The page is reset first because it is built on a reference to *session_. Replacing the session
  // while the old page still lived would leave that page on a destroyed session. The message
  // shower collects messages into messages_, so no dialog ever opens.
  void open(session::SessionOptions options) {
    page_.reset();
    session_ = std::make_unique<session::Session>(std::move(options), &bridge_);
    const session::StartupResult started = session_->start_up();
    ASSERT_TRUE(started.ok()) << started.error;
    page_ = std::make_unique<SettingsPage>(*session_, bridge_);
    page_->set_message_shower([this](const SettingsPage::Message& m) { messages_.push_back(m); });
  }
  void open() { open(options()); }

  // A missing widget is recorded with its name, then the throw ends the test, since no reference
  // can be returned for it.
  template <class W>
  W& control(const char* name) {
    W* widget = page_->findChild<W*>(q(name));
    EXPECT_NE(widget, nullptr) << name;
    if (!widget) throw std::runtime_error(name);
    return *widget;
  }
  QCheckBox& check(const char* name) { return control<QCheckBox>(name); }
  QLineEdit& edit(const char* name) { return control<QLineEdit>(name); }
  QComboBox& failure_list() { return control<QComboBox>("组合框1"); }
  QRadioButton& radio(const char* name) { return control<QRadioButton>(name); }

  // Saving always goes through a real click on "按钮4", the same path the user takes.
  void save() { QTest::mouseClick(&control<QPushButton>("按钮4"), Qt::LeftButton); }
  std::string stored(const char* section, const char* key) const {
    return store::read_profile_string(options_file(), section, key);
  }
  // The options the session holds right now, as the workers read them; these change without any
  // save.
  model::ProcessingOptions current() const { return session_->options().current(); }

  // Every test starts portable. SettingsFilePlace removes the folder for its case that is not
  // portable.
  void SetUp() override { fs::create_directories(program_dir() / "options"); }

  // Members are destroyed in reverse order: page_, then session_, then bridge_, then dir_. So the
  // page goes before the session, and the session before the bridge it reports to.
  testing::TempDir dir_{"zantiro-settings-page"};
  SessionBridge bridge_;
  std::unique_ptr<session::Session> session_;
  std::unique_ptr<SettingsPage> page_;
  std::vector<SettingsPage::Message> messages_;
};

// --- load -----------------------------------------------------------------------

struct LoadCase {
  const char* name;
  std::vector<Key> file;  // empty: no file at all
  bool download;
  bool taobao_only_enabled;
  const char* failure_text;  // "" when no entry is selected
  // The description_picture_mode expected in the options. The "fall" key maps to it directly: "1"
  // gives 1, and an absent or unknown value gives 3.
  int picture_mode;
  // Whether "单选框1" is checked. ["SAVE","type"]="4" gives true and layout_version 4; otherwise the
  // version is 5.
  bool layout4;
  int layout_version;
  const char* price;
};

// gtest prints each parameter by its case name alone, rather than dumping the key vectors.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoad : public SettingsPageTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, ControlsAndHeldValues) {
  const LoadCase& c = GetParam();
  // Writing nothing leaves no file at all, which is the NoFile case.
  if (!c.file.empty()) write_file(c.file);
  open();
  EXPECT_EQ(check("选择框6").isChecked(), c.download);
  // "选择框7" is enabled exactly when the loaded download value checks "选择框6".
  EXPECT_EQ(check("选择框7").isEnabled(), c.taobao_only_enabled);
  EXPECT_EQ(failure_list().currentText(), q(c.failure_text));
  EXPECT_EQ(radio("单选框1").isChecked(), c.layout4);
  EXPECT_EQ(radio("单选框2").isChecked(), !c.layout4);
  EXPECT_EQ(edit("编辑框4").text(), q(c.price));
  EXPECT_EQ(current().description_picture_mode, c.picture_mode);
  EXPECT_EQ(current().layout_version, c.layout_version);
}

// The case names become the test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        // A first start: the number boxes keep their starting texts.
        LoadCase{"NoFile", {}, false, false, "重新下载 仍失败删除", 3, false, 5, "100"},
        // A failure mode outside 1 to 3 takes the default.
        LoadCase{"UnknownFailureEntryTakesTheDefault",
                 {{"DL_PIC", "fall", "7"}, {"PR_INFO", "price", "90"}},
                 false,
                 false,
                 "重新下载 仍失败删除",
                 3,
                 false,
                 5,
                 "90"},
        LoadCase{"Layout4AndKeep",
                 {{"DL_PIC", "download", "真"}, {"DL_PIC", "fall", "1"}, {"SAVE", "type", "4"}},
                 true,
                 true,
                 "保持不变",
                 1,
                 true,
                 4,
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With no file, the boxes show "100", "0" and "100", and the options hold the same texts.
TEST_F(SettingsPageTest, StartingNumberBoxesAfterLoadOfNoFileEmptyOnesForAMissingKey) {
  open();
  EXPECT_EQ(edit("编辑框4").text(), QStringLiteral("100"));
  EXPECT_EQ(edit("编辑框6").text(), QStringLiteral("0"));
  EXPECT_EQ(edit("编辑框5").text(), QStringLiteral("100"));
  EXPECT_EQ(current().price_percent, "100");
  EXPECT_EQ(current().stock_quantity, "100");

  // A file that exists but lacks the keys empties those boxes, as ever.
  write_file({{"DL_PIC", "download", "假"}});
  // The reopen reads the file just written. It has none of the number keys, so every box comes up
  // empty.
  open();
  EXPECT_EQ(edit("编辑框4").text(), QString());
  EXPECT_EQ(edit("编辑框6").text(), QString());
  EXPECT_EQ(edit("编辑框5").text(), QString());
  // Only download is in the file, and its value leaves "选择框6" unchecked like the other three
  // boxes.
  for (const char* name : {"选择框6", "选择框7", "选择框1", "选择框2"}) {
    EXPECT_FALSE(check(name).isChecked()) << name;
  }
}

// The enabled state of "选择框7" follows the loaded value only. Clicking "选择框6" afterwards flips its
// check but leaves "选择框7" as it was: disabled after "假", enabled after "真".
TEST_F(SettingsPageTest, TaobaoOnlyEnabledStateIsDecidedAtLoadOnly) {
  write_file({{"DL_PIC", "download", "假"}});
  open();
  check("选择框6").click();
  EXPECT_TRUE(check("选择框6").isChecked());
  EXPECT_FALSE(check("选择框7").isEnabled());

  write_file({{"DL_PIC", "download", "真"}});
  open();
  check("选择框6").click();
  EXPECT_FALSE(check("选择框6").isChecked());
  EXPECT_TRUE(check("选择框7").isEnabled());
}

// --- changes reach the workers at once -------------------------------------------

TEST_F(SettingsPageTest, ControlChangesReachTheOptionsWithoutSaving) {
  // With "fall" loaded as 3, list index 1 later saves as "2": the stored mode is the index plus
  // one.
  write_file({{"DL_PIC", "download", "真"}, {"DL_PIC", "fall", "3"}});
  open();
  check("选择框7").click();
  check("选择框1").click();
  edit("编辑框4").setText(QStringLiteral("120"));
  check("选择框2").click();
  edit("编辑框5").setText(QStringLiteral("7"));
  radio("单选框1").click();
  failure_list().setCurrentIndex(1);

  // Every control change reaches the options at once.
  const model::ProcessingOptions now = current();
  EXPECT_TRUE(now.taobao_pictures_only);
  EXPECT_TRUE(now.adjust_price);
  EXPECT_EQ(now.price_percent, "120");
  EXPECT_TRUE(now.uniform_stock);
  EXPECT_EQ(now.stock_quantity, "7");
  EXPECT_TRUE(now.layout4_checked);
  // Held apart until a save.
  EXPECT_EQ(now.layout_version, 5);
  // The picture mode stays at the loaded 3 until the save.
  EXPECT_EQ(now.description_picture_mode, 3);
  // No message is shown and no SAVE type is written before the save.
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(stored("SAVE", "type"), "");

  // The save applies the held values. The radio gives layout 4, and list index 1 gives mode 2 both
  // in the options and in the file.
  save();
  EXPECT_EQ(current().layout_version, 4);
  EXPECT_EQ(current().description_picture_mode, 2);
  EXPECT_EQ(stored("SAVE", "type"), "4");
  EXPECT_EQ(stored("DL_PIC", "fall"), "2");
}

// The proxy counts once its editing is finished: a half-typed one would
// carry every request meanwhile. The other controls still apply at once.
TEST_F(SettingsPageTest, ProxyAppliesWhenItsEditingIsFinishedNotPerKeystroke) {
  open();
  // The proxy is process-wide, so the test clears it here and again at the end. That keeps its
  // value from leaking between tests.
  net::set_process_proxy("");
  QLineEdit& proxy = edit("代理地址");
  // Keystrokes alone leave both the process proxy and the session's settings untouched.
  QTest::keyClicks(&proxy, QStringLiteral("127.0.0.1:31"));
  EXPECT_EQ(net::process_proxy(), "");
  check("选择框1").click();  // another control while the proxy is half typed
  EXPECT_TRUE(current().adjust_price);
  EXPECT_EQ(net::process_proxy(), "");
  EXPECT_EQ(session_->settings().proxy, "");

  QTest::keyClicks(&proxy, QStringLiteral("28"));
  // Return ends the editing, and only then does the typed address reach both the process and the
  // session settings.
  QTest::keyClick(&proxy, Qt::Key_Return);
  EXPECT_EQ(net::process_proxy(), "127.0.0.1:3128");
  EXPECT_EQ(session_->settings().proxy, "127.0.0.1:3128");

  // A save takes the field as it stands, finished or not.
  proxy.setText(QStringLiteral("socks5://127.0.0.1:1080"));
  // setText does not end the editing, so the earlier proxy still holds.
  EXPECT_EQ(net::process_proxy(), "127.0.0.1:3128");
  save();
  EXPECT_EQ(net::process_proxy(), "socks5://127.0.0.1:1080");
  EXPECT_EQ(stored("NET", "proxy"), "socks5://127.0.0.1:1080");
  net::set_process_proxy("");
}

// --- access ---------------------------------------------------------------------

// What a screen reader calls a box: its accessible name, or for a list box
// (whose name on Linux is its current entry) the label that names it.
QString spoken_name(QWidget& widget) {
  QAccessibleInterface* box = QAccessible::queryAccessibleInterface(&widget);
  // The placeholder makes a widget without an interface fail the comparison with a readable value.
  if (box == nullptr) return QStringLiteral("<no interface>");
  if (box->role() == QAccessible::ComboBox) {
    // Only the first label in a Label relation is taken. A list box with none yields an empty
    // name.
    for (const auto& [label, relation] : box->relations(QAccessible::Label)) {
      (void)relation;
      return label->text(QAccessible::Name);
    }
    return QString();
  }
  return box->text(QAccessible::Name);
}

TEST_F(SettingsPageTest, EveryBoxHasAnAccessibleName) {
  open();
  const std::vector<std::pair<const char*, const char*>> names = {
      {"组合框1", "描述图片下载失败处理方式："},
      {"编辑框4", "价格调整百分比"},
      {"编辑框6", "保留小数位"},
      {"编辑框5", "库存统一数量"},
      {"价格1", "替换一：查找"},
      {"价格11", "替换一：替换为"},
      {"价格2", "替换二：查找"},
      {"价格22", "替换二：替换为"},
      {"价格3", "替换三：查找"},
      {"价格33", "替换三：替换为"},
      {"代理地址", "代理服务器："},
      {"选择框6", "下载描述图片"},
      {"选择框1", "价格调整"},
      {"单选框1", "生成淘宝助理4.X数据"},
  };
  // Each widget must exist before its name is compared, so a renamed object fails by its name.
  for (const auto& [object, name] : names) {
    QWidget* widget = page_->findChild<QWidget*>(q(object));
    ASSERT_NE(widget, nullptr) << object;
    EXPECT_EQ(spoken_name(*widget).toStdString(), name) << object;
  }
}

// --- save -----------------------------------------------------------------------

TEST_F(SettingsPageTest, RoundTripThroughTheControls) {
  open();
  check("选择框6").click();
  edit("编辑框4").setText(QStringLiteral("85"));
  edit("编辑框6").setText(QStringLiteral("2"));
  edit("编辑框5").setText(QStringLiteral("30"));
  edit("价格2").setText(QStringLiteral("A"));
  edit("价格22").setText(QStringLiteral("B"));
  edit("价格3").setText(q("联系QQ"));
  edit("价格33").setText(QStringLiteral("D"));
  // The spaces around the address are dropped: the file and the reopened box both hold it trimmed.
  edit("代理地址").setText(QStringLiteral(" socks5://10.0.0.1:1080 "));
  save();

  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, q(kSavedMessage));
  EXPECT_EQ(messages_[0].caption, q("提示"));
  EXPECT_FALSE(messages_[0].warning);
  // Row two's replacement lives under "to3", row three's under "to2".
  EXPECT_EQ(stored("REPLACE", "2"), "A");
  EXPECT_EQ(stored("REPLACE", "to3"), "B");
  EXPECT_EQ(stored("REPLACE", "3"), "联系QQ");
  EXPECT_EQ(stored("REPLACE", "to2"), "D");
  EXPECT_EQ(stored("DL_PIC", "download"), "真");
  // "编辑框6" is stored under PR_INFO price_num.
  EXPECT_EQ(stored("PR_INFO", "price_num"), "2");
  EXPECT_EQ(stored("NET", "proxy"), "socks5://10.0.0.1:1080");

  // Reopening reads the saved file and also sets the process proxy from it.
  open();
  EXPECT_EQ(edit("代理地址").text(), QStringLiteral("socks5://10.0.0.1:1080"));
  EXPECT_EQ(net::process_proxy(), "socks5://10.0.0.1:1080");
  EXPECT_TRUE(check("选择框6").isChecked());
  EXPECT_TRUE(check("选择框7").isEnabled());
  EXPECT_EQ(edit("编辑框4").text(), QStringLiteral("85"));
  EXPECT_EQ(edit("编辑框6").text(), QStringLiteral("2"));
  EXPECT_EQ(edit("编辑框5").text(), QStringLiteral("30"));
  EXPECT_EQ(edit("价格2").text(), QStringLiteral("A"));
  EXPECT_EQ(edit("价格22").text(), QStringLiteral("B"));
  EXPECT_EQ(edit("价格3").text(), q("联系QQ"));
  EXPECT_EQ(edit("价格33").text(), QStringLiteral("D"));
  // "价格1" was never filled, so it comes back empty.
  EXPECT_EQ(edit("价格1").text(), QString());
}

// With no failure entry, the save warns and stores only the check boxes. "选择框1" is stored as
// p_type "真", but the price stays "50" rather than "80". The type stays "4" despite "单选框2", and
// the held layout and mode stay 4 and 2.
TEST_F(SettingsPageTest, NoFailureEntrySavesOnlyTheCheckBoxes) {
  write_file({{"DL_PIC", "fall", "2"}, {"PR_INFO", "price", "50"}, {"SAVE", "type", "4"}});
  open();
  // A file can no longer leave the list without an entry; a program can.
  failure_list().setCurrentIndex(-1);
  check("选择框1").click();
  edit("编辑框4").setText(QStringLiteral("80"));
  radio("单选框2").click();
  save();

  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, q("请设置图片下载失败处理方式"));
  EXPECT_EQ(messages_[0].caption, q("信息："));
  EXPECT_EQ(stored("PR_INFO", "p_type"), "真");
  EXPECT_EQ(stored("PR_INFO", "price"), "50");
  EXPECT_EQ(stored("SAVE", "type"), "4");
  EXPECT_EQ(current().layout_version, 4);
  EXPECT_EQ(current().description_picture_mode, 2);
}

TEST_F(SettingsPageTest, FailedSaveShowsWhyAndNeverSaved) {
  // A plain file where the settings folder should be: nothing can be written there.
  const fs::path blocker = dir_ / "blocker";
  { std::ofstream(blocker) << "x"; }
  session::SessionOptions opts = options();
  // The options file sits under a plain file, so writing it fails however the folders are made.
  opts.options_file = blocker / "options.ini";
  open(opts);
  save();

  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].warning);
  // The warning is the failure prefix followed by a reason, and never the success text.
  EXPECT_TRUE(messages_[0].text.startsWith(q(kSaveFailedPrefix)))
      << messages_[0].text.toStdString();
  EXPECT_GT(messages_[0].text.size(), q(kSaveFailedPrefix).size());
  EXPECT_FALSE(messages_[0].text.contains(q(kSavedMessage)));
}

// --- where the file lives --------------------------------------------------------

struct PlaceCase {
  const char* name;
  bool portable_folder;  // an "options" folder beside the program
  bool given_file;       // a settings file named by the caller
  const char* word;      // what the line says of the place
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class SettingsFilePlace : public SettingsPageTest,
                          public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(SettingsFilePlace, NamesTheFileAndItsKind) {
  // Removing the options folder makes the session fall back to XDG folders.
  if (!GetParam().portable_folder) fs::remove_all(program_dir() / "options");
  session::SessionOptions opts = options();
  if (GetParam().given_file) opts.options_file = dir_ / "mine.ini";
  open(opts);
  // This guards the case itself: the label is checked only once the portable flag matches what the
  // case set up.
  ASSERT_EQ(session_->folders().portable, GetParam().portable_folder);
  // The label must hold both the options file's path and the word for its kind.
  const QString place = control<QLabel>("配置文件位置").text();
  EXPECT_TRUE(place.contains(QString::fromStdString(session_->options_file().string())))
      << place.toStdString();
  EXPECT_TRUE(place.contains(q(GetParam().word))) << place.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFilePlace,
                         ::testing::Values(PlaceCase{"Portable", true, false, "便携"},
                                           PlaceCase{"Xdg", false, false, "XDG"},
                                           PlaceCase{"GivenFile", true, true, "指定"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::ui
