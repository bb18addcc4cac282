/*
 * Builds the settings tab and keeps it in step with the session. The constructor builds the
 * controls, fills them from session_.settings(), and only then connects their signals, so this
 * first fill sends nothing back. After that, each change rebuilds a whole model::Settings from the
 * controls and hands it to set_settings. The proxy field is the exception: it counts only when its
 * editing ends or on save. The save button writes the controls through save_settings and reports
 * the outcome through show_message_, which by default opens a window-modal box.
 */
#include "ui/settings_page.h"

#include <QFont>
#include <QFontMetrics>
#include <QSizePolicy>

#include <cstddef>
#include <initializer_list>
#include <string>

#include "ui/message_texts.h"

namespace zantiro::ui {

namespace {

// The model keeps its texts as UTF-8 bytes; both overloads turn them into QString so the controls
// show the Chinese texts correctly.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }
QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// Wide enough for a few digits at the current font.
void make_small(QLineEdit& box) {
  // Seven zeros plus two average character widths, measured in the box's own font, so the width
  // follows the font size.
  box.setFixedWidth(box.fontMetrics().horizontalAdvance(QStringLiteral("0000000")) +
                    box.fontMetrics().averageCharWidth() * 2);
}

// A row of controls kept at their natural widths, from the left.
void fill_row(QHBoxLayout& row, std::initializer_list<QWidget*> widgets) {
  for (QWidget* widget : widgets) row.addWidget(widget);
  // The trailing stretch takes all spare width, so the widgets keep their natural widths and stay
  // packed to the left.
  row.addStretch();
}

}  // namespace

// show_message_ is set before anything can call it, and build runs before load_settings because
// loading writes into the controls that build creates.
SettingsPage::SettingsPage(session::Session& session, SessionBridge& /*bridge*/, QWidget* parent)
    : QWidget(parent), session_(session), message_box_(this) {
  show_message_ = [this](const Message& message) { show_default_message(message); };
  build();
  load_settings();

  // Each of these signals leads to controls_changed, which writes the whole settings, not just the
  // field that changed.
  for (QCheckBox* box : {&download_pictures_, &taobao_only_, &adjust_price_, &uniform_stock_}) {
    connect(box, &QCheckBox::toggled, this, &SettingsPage::controls_changed);
  }
  connect(&failure_handling_, &QComboBox::currentIndexChanged, this,
          &SettingsPage::controls_changed);
  for (QLineEdit* box : {&price_percent_, &price_decimals_, &stock_quantity_}) {
    connect(box, &QLineEdit::textChanged, this, &SettingsPage::controls_changed);
  }
  // A proxy half typed would carry every request meanwhile: it counts once
  // its editing is finished (or on "保存配置").
  connect(&proxy_, &QLineEdit::editingFinished, this, &SettingsPage::proxy_edited);
  for (std::size_t row = 0; row < replace_find_.size(); ++row) {
    connect(&replace_find_[row], &QLineEdit::textChanged, this, &SettingsPage::controls_changed);
    connect(&replace_with_[row], &QLineEdit::textChanged, this, &SettingsPage::controls_changed);
  }
  // One of the two always turns on when the other turns off: listening to one is enough.
  connect(&layout4_, &QRadioButton::toggled, this, &SettingsPage::controls_changed);
  connect(&save_, &QPushButton::clicked, this, &SettingsPage::save_settings);
}

// The tab is added and the layouts are attached first; each build_* step then fills its own rows,
// and arrange_tab stacks them in display order last.
void SettingsPage::build() {
  tabs_.setObjectName(QStringLiteral("选择夹2"));
  tabs_.addTab(&tab_, text("宝贝采集设置"));
  page_layout_.addWidget(&tabs_);
  setLayout(&page_layout_);
  tab_.setLayout(&tab_layout_);
  build_headings();
  build_picture_box();
  build_item_box();
  build_replace_box();
  build_output_box();
  build_save_row();
  arrange_tab();
}

void SettingsPage::build_headings() {
  // The index order here (pictures, item, replace, output) is the same order arrange_tab uses for
  // heading_rows_.
  const std::array<const char*, 4> heading_texts = {"宝贝图片选项", "宝贝信息选项", "替换设置",
                                                    "生成选项"};
  for (std::size_t i = 0; i < headings_.size(); ++i) {
    headings_[i].setText(text(heading_texts[i]));
    QFont bold = headings_[i].font();
    bold.setBold(true);
    headings_[i].setFont(bold);
    heading_lines_[i].setFrameShape(QFrame::HLine);
    heading_lines_[i].setFrameShadow(QFrame::Sunken);
    heading_lines_[i].setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    heading_rows_[i].addWidget(&headings_[i]);
    // The rule gets stretch 1, so it fills the rest of the row after the bold title.
    heading_rows_[i].addWidget(&heading_lines_[i], 1);
  }
}

void SettingsPage::build_picture_box() {
  // "宝贝图片选项"
  download_pictures_.setObjectName(QStringLiteral("选择框6"));
  download_pictures_.setText(text("下载描述图片"));
  taobao_only_.setObjectName(QStringLiteral("选择框7"));
  taobao_only_.setText(text("只下载淘宝空间图片"));
  taobao_only_note_.setText(text("（只有“下载描述图片”选择时才有效）"));
  failure_label_.setText(text("描述图片下载失败处理方式："));
  failure_handling_.setObjectName(QStringLiteral("组合框1"));
  for (const char* entry : model::kFailureHandlingEntries) failure_handling_.addItem(text(entry));
  // Nothing is chosen at first, so currentText stays empty until the user or load_settings picks
  // an entry.
  failure_handling_.setCurrentIndex(-1);
  failure_note_.setText(text("（建议选择带删除的选项）"));
  // rows_ 0 and 1 belong to the picture box, 2 and 3 to the item box, and 4 and 5 to the output
  // box.
  fill_row(rows_[0], {&download_pictures_, &taobao_only_, &taobao_only_note_});
  failure_label_.setBuddy(&failure_handling_);
  fill_row(rows_[1], {&failure_label_, &failure_handling_, &failure_note_});
}

void SettingsPage::build_item_box() {
  // "宝贝信息选项"; the boxes start with the texts a missing file replaces.
  price_label_.setText(text("宝贝价格："));
  adjust_price_.setObjectName(QStringLiteral("选择框1"));
  adjust_price_.setText(text("价格调整"));
  price_percent_.setObjectName(QStringLiteral("编辑框4"));
  price_percent_.setText(QStringLiteral("100"));
  decimals_label_.setText(text("％ 保留小数位"));
  price_decimals_.setObjectName(QStringLiteral("编辑框6"));
  price_decimals_.setText(QStringLiteral("0"));
  stock_label_.setText(text("宝贝库存："));
  uniform_stock_.setObjectName(QStringLiteral("选择框2"));
  uniform_stock_.setText(text("库存统一为"));
  stock_quantity_.setObjectName(QStringLiteral("编辑框5"));
  stock_quantity_.setText(QStringLiteral("100"));
  for (QLineEdit* box : {&price_percent_, &price_decimals_, &stock_quantity_}) make_small(*box);
  // The labels beside these boxes name other things (a check box, a unit):
  // each box says what it holds.
  price_percent_.setAccessibleName(text("价格调整百分比"));
  price_decimals_.setAccessibleName(text("保留小数位"));
  stock_quantity_.setAccessibleName(text("库存统一数量"));
  fill_row(rows_[2],
           {&price_label_, &adjust_price_, &price_percent_, &decimals_label_, &price_decimals_});
  fill_row(rows_[3], {&stock_label_, &uniform_stock_, &stock_quantity_});
}

void SettingsPage::build_replace_box() {
  // "替换设置"
  const std::array<const char*, 3> row_texts = {"替换一：", "替换二：", "替换三："};
  const std::array<const char*, 3> find_names = {"价格1", "价格2", "价格3"};
  const std::array<const char*, 3> with_names = {"价格11", "价格22", "价格33"};
  // One row index serves the label text, both object names, the grid row, and
  // settings.replacements[row] in load_settings and settings_from_controls.
  for (std::size_t row = 0; row < replace_find_.size(); ++row) {
    const int grid_row = static_cast<int>(row);
    replace_labels_[row].setText(text(row_texts[row]));
    replace_find_[row].setObjectName(text(find_names[row]));
    replace_arrows_[row].setText(QStringLiteral("-->"));
    replace_with_[row].setObjectName(text(with_names[row]));
    replace_labels_[row].setBuddy(&replace_find_[row]);
    replace_find_[row].setAccessibleName(text(row_texts[row]) + text("查找"));
    replace_with_[row].setAccessibleName(text(row_texts[row]) + text("替换为"));
    replace_grid_.addWidget(&replace_labels_[row], grid_row, 0);
    replace_grid_.addWidget(&replace_find_[row], grid_row, 1);
    replace_grid_.addWidget(&replace_arrows_[row], grid_row, 2);
    replace_grid_.addWidget(&replace_with_[row], grid_row, 3);
  }
  // The find and replace fields share spare width equally, while the label and arrow columns stay
  // narrow.
  replace_grid_.setColumnStretch(1, 1);
  replace_grid_.setColumnStretch(3, 1);
  replace_note_.setText(
      text("说明： 替换只是简单的替换，比如QQ、手机号等\n       替换的对象是 "
           "宝贝标题跟宝贝描述信息里面的内容"));
  replace_note_layout_.addWidget(&replace_note_);
  replace_note_frame_.setLayout(&replace_note_layout_);
}

void SettingsPage::build_output_box() {
  // "生成选项"
  layout4_.setObjectName(QStringLiteral("单选框1"));
  layout4_.setText(text("生成淘宝助理4.X数据"));
  layout5_.setObjectName(QStringLiteral("单选框2"));
  layout5_.setText(text("生成淘宝助理5.X数据"));
  fill_row(rows_[4], {&layout4_, &layout5_});
  proxy_label_.setText(text("代理服务器："));
  proxy_label_.setBuddy(&proxy_);
  proxy_.setObjectName(text("代理地址"));
  proxy_.setPlaceholderText(text("留空则使用系统的 http_proxy 设置，例如 socks5://127.0.0.1:1080"));
  rows_[5].addWidget(&proxy_label_);
  // Stretch 1 lets the proxy field take the rest of the row.
  rows_[5].addWidget(&proxy_, 1);
}

void SettingsPage::build_save_row() {
  file_place_.setObjectName(QStringLiteral("配置文件位置"));
  file_place_.setTextInteractionFlags(Qt::TextSelectableByMouse);
  file_place_.setWordWrap(true);
  save_.setObjectName(QStringLiteral("按钮4"));
  save_.setText(text("保存配置"));
  save_row_.addWidget(&file_place_, 1);
  // The button stays at the row's bottom edge when a long wrapped path makes the label taller.
  save_row_.addWidget(&save_, 0, Qt::AlignBottom);
}

// Each heading stands above the rows of its box.
void SettingsPage::arrange_tab() {
  tab_layout_.addLayout(&heading_rows_[0]);
  tab_layout_.addLayout(&rows_[0]);
  tab_layout_.addLayout(&rows_[1]);
  tab_layout_.addLayout(&heading_rows_[1]);
  tab_layout_.addLayout(&rows_[2]);
  tab_layout_.addLayout(&rows_[3]);
  tab_layout_.addLayout(&heading_rows_[2]);
  tab_layout_.addLayout(&replace_grid_);
  tab_layout_.addWidget(&replace_note_frame_);
  tab_layout_.addLayout(&heading_rows_[3]);
  tab_layout_.addLayout(&rows_[4]);
  tab_layout_.addLayout(&rows_[5]);
  // This stretch pushes the save row to the bottom of the tab.
  tab_layout_.addStretch();
  tab_layout_.addLayout(&save_row_);
}

void SettingsPage::load_settings() {
  const model::Settings settings = session_.settings();
  // loading_ makes controls_changed and proxy_edited ignore the signals these setters raise, so a
  // half-filled set of controls is never written back.
  loading_ = true;
  download_pictures_.setChecked(settings.download_description_pictures);
  taobao_only_.setChecked(settings.taobao_pictures_only);
  // Decided here only: a later click on "下载描述图片" leaves it as it is.
  taobao_only_.setEnabled(settings.taobao_pictures_only_enabled);
  // An empty stored value, or one that findText does not find among the entries (it returns -1),
  // leaves the combo box with no selection.
  failure_handling_.setCurrentIndex(
      settings.failure_handling.empty()
          ? -1
          : failure_handling_.findText(text(settings.failure_handling)));
  adjust_price_.setChecked(settings.adjust_price);
  price_percent_.setText(text(settings.price_percent));
  price_decimals_.setText(text(settings.price_decimals));
  uniform_stock_.setChecked(settings.uniform_stock);
  stock_quantity_.setText(text(settings.stock_quantity));
  for (std::size_t row = 0; row < replace_find_.size(); ++row) {
    replace_find_[row].setText(text(settings.replacements[row].find));
    replace_with_[row].setText(text(settings.replacements[row].replace));
  }
  (settings.layout4_checked ? layout4_ : layout5_).setChecked(true);
  proxy_.setText(text(settings.proxy));
  loading_ = false;

  const std::filesystem::path file = session_.options_file();
  // A file other than the folders' default means it was given explicitly; otherwise the label says
  // whether the default is the portable one or the XDG one.
  const char* place = file != session_.folders().options_file() ? "配置文件（指定）："
                      : session_.folders().portable ? "配置文件（便携，程序目录旁）："
                                                    : "配置文件（XDG 配置目录）：";
  file_place_.setText(text(place) + QString::fromStdString(file.string()));
}

model::Settings SettingsPage::settings_from_controls() const {
  // Starting from the session's settings keeps the fields this page does not edit, such as
  // taobao_pictures_only_enabled.
  model::Settings settings = session_.settings();
  settings.download_description_pictures = download_pictures_.isChecked();
  settings.taobao_pictures_only = taobao_only_.isChecked();
  // This is an empty string while no entry is chosen.
  settings.failure_handling = failure_handling_.currentText().toStdString();
  settings.adjust_price = adjust_price_.isChecked();
  settings.price_percent = price_percent_.text().toStdString();
  settings.price_decimals = price_decimals_.text().toStdString();
  settings.uniform_stock = uniform_stock_.isChecked();
  settings.stock_quantity = stock_quantity_.text().toStdString();
  for (std::size_t row = 0; row < replace_find_.size(); ++row) {
    settings.replacements[row].find = replace_find_[row].text().toStdString();
    settings.replacements[row].replace = replace_with_[row].text().toStdString();
  }
  settings.layout4_checked = layout4_.isChecked();
  settings.proxy = proxy_.text().toStdString();
  return settings;
}

void SettingsPage::controls_changed() {
  if (loading_) return;
  model::Settings settings = settings_from_controls();
  // The proxy as the session holds it: the field applies when its editing ends.
  settings.proxy = session_.settings().proxy;
  session_.set_settings(settings);
}

void SettingsPage::proxy_edited() {
  // Unlike controls_changed, this takes the proxy field's current text.
  if (!loading_) session_.set_settings(settings_from_controls());
}

void SettingsPage::save_settings() {
  // Saving takes the proxy field as typed, even if its editing has not ended.
  const store::SaveSettingsResult result = session_.save_settings(settings_from_controls());
  // The save can succeed or fail and still carry the prompt to choose a failure handling, so the
  // prompt is checked apart from the result.
  const bool prompt = result.message == kChooseFailureHandlingMessage;
  if (!result.ok()) {
    // One box for both: the prompt still matters after a failed write.
    QString failure = text(kSaveFailedPrefix) + text(result.error);
    if (prompt) failure = text(kChooseFailureHandlingMessage) + QLatin1Char('\n') + failure;
    // Example: a failed write with the prompt shows the prompt, then a new line, then
    // kSaveFailedPrefix and the reason, under kInformationCaption with a warning icon.
    show_message_({failure, text(prompt ? kInformationCaption : kNoticeCaption), true});
  } else if (prompt) {
    show_message_({text(kChooseFailureHandlingMessage), text(kInformationCaption), false});
  } else {
    // The plain success case: kSavedMessage under kNoticeCaption, with no icon.
    show_message_({text(kSavedMessage), text(kNoticeCaption), false});
  }
}

// The same member box is reused for every message, so a new message replaces the caption, text and
// icon of the one before.
void SettingsPage::show_default_message(const Message& message) {
  message_box_.setWindowTitle(message.caption);
  message_box_.setText(message.text);
  message_box_.setIcon(message.warning ? QMessageBox::Warning : QMessageBox::NoIcon);
  message_box_.setStandardButtons(QMessageBox::Ok);
  // Window-modal without a nested event loop: nothing waits for the answer.
  message_box_.open();
}

}  // namespace zantiro::ui
