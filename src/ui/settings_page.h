#pragma once
// SettingsPage: the page "配置" with the tab "宝贝采集设置", whose controls are
// the user's download and processing options. The controls are filled from
// the session's settings when the page is made (or load_settings() is
// called), and every change of a control reaches the session at once, since
// workers read the options when they use them; the proxy field reaches it
// when its editing is finished or on "保存配置", never per keystroke. Every
// box has an accessible name (its label as buddy, or its own). DescriptionPictureMode and
// the layout version stay as the session holds them until "保存配置" writes
// the file. The page also says where the settings file lives.
//
// Errors: a failed save is shown with its reason, never as "已经保存！".
// Threads: window thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <functional>

#include "model/settings.h"
#include "session/session.h"
#include "ui/session_bridge.h"

namespace zantiro::ui {

class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  // A message box the page wants shown.
  struct Message {
    QString text;
    QString caption;
    bool warning = false;  // a failure: shown with the warning icon; else no icon
  };
  using MessageShower = std::function<void(const Message&)>;

  SettingsPage(session::Session& session, SessionBridge& bridge, QWidget* parent = nullptr);

  // Fills the controls from session.settings() and decides once whether
  // "只下载淘宝空间图片" can be used; shows the settings file's place.
  void load_settings();
  // "保存配置": writes the controls to the settings file through the session
  // and says how it went.
  void save_settings();
  // The controls as settings; the values a save alone changes come from the
  // session.
  model::Settings settings_from_controls() const;

  // By default a window-modal box that does not wait; tests record instead.
  void set_message_shower(MessageShower shower) { show_message_ = std::move(shower); }

 private:
  // The tab, then each box of it with its heading above its rows.
  void build();
  void build_headings();
  void build_picture_box();  // "宝贝图片选项"
  void build_item_box();     // "宝贝信息选项"
  void build_replace_box();  // "替换设置"
  void build_output_box();   // "生成选项"
  void build_save_row();     // the settings file's place and "保存配置"
  void arrange_tab();
  void controls_changed();
  void proxy_edited();
  void show_default_message(const Message& message);

  session::Session& session_;
  bool loading_ = false;  // filling the controls: their change signals are not changes
  MessageShower show_message_;

  // Containers come before what they hold: members are destroyed in reverse.
  QVBoxLayout page_layout_;
  QTabWidget tabs_;  // 选择夹2
  QWidget tab_;      // "宝贝采集设置"
  QVBoxLayout tab_layout_;
  std::array<QHBoxLayout, 4> heading_rows_;
  std::array<QHBoxLayout, 6> rows_;
  QGridLayout replace_grid_;
  QHBoxLayout save_row_;
  QGroupBox replace_note_frame_;
  QVBoxLayout replace_note_layout_;

  std::array<QLabel, 4> headings_;
  std::array<QFrame, 4> heading_lines_;

  // "宝贝图片选项"
  QCheckBox download_pictures_;  // 选择框6
  QCheckBox taobao_only_;        // 选择框7
  QLabel taobao_only_note_;
  QLabel failure_label_;
  QComboBox failure_handling_;  // 组合框1
  QLabel failure_note_;
  // "宝贝信息选项"
  QLabel price_label_;
  QCheckBox adjust_price_;   // 选择框1
  QLineEdit price_percent_;  // 编辑框4
  QLabel decimals_label_;
  QLineEdit price_decimals_;  // 编辑框6
  QLabel stock_label_;
  QCheckBox uniform_stock_;   // 选择框2
  QLineEdit stock_quantity_;  // 编辑框5
  // "替换设置": rows 替换一 to 替换三
  std::array<QLabel, 3> replace_labels_;
  std::array<QLineEdit, 3> replace_find_;  // 价格1, 价格2, 价格3
  std::array<QLabel, 3> replace_arrows_;
  std::array<QLineEdit, 3> replace_with_;  // 价格11, 价格22, 价格33
  QLabel replace_note_;
  // "生成选项"
  QRadioButton layout4_;  // 单选框1
  QRadioButton layout5_;  // 单选框2
  QLabel proxy_label_;
  QLineEdit proxy_;  // 代理地址

  QLabel file_place_;
  QPushButton save_;  // 按钮4

  QMessageBox message_box_;
};

}  // namespace zantiro::ui
