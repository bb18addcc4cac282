/*
 * Builds the collect page: an address row that hands addresses to the session's crawl, a sortable
 * item list with list commands, and run buttons that drive a package run. Session calls complete
 * on other threads, and posted queues each completion back to the window thread, skipping it if
 * the page is gone. A start runs start_run or offer_unfinished_run, then find_unfinished_run, then
 * unfinished_run_found. The user's answer leads to prepare_resume, a discard, or start_fresh_run,
 * and every path ends in run_started. run_state_ gates the buttons and blocks re-entry. Header
 * layout, the save path and the last package path persist in window.ini under the config folder.
 */
#include "ui/collect_page.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QSettings>

#include <initializer_list>
#include <optional>
#include <utility>

#include "text/text_helpers.h"
#include "ui/logic/dropped_addresses.h"
#include "ui/message_texts.h"

namespace zantiro::ui {
namespace {

constexpr const char* kStartCaption = "生成数据包";
constexpr const char* kPauseCaption = "暂停";
constexpr const char* kContinueCaption = "继续";
// Joined to the session's config folder in restore_view; no config folder means no such file is
// used.
constexpr const char* kViewSettingsFile = "window.ini";
constexpr const char* kHeaderStateKey = "item_list/header";
// The save path of the last run started, whose journal start-up looks for.
constexpr const char* kLastPackageKey = "run/last_package";
// The save path box, offered again at the next start.
constexpr const char* kSavePathKey = "run/save_path";

// Session strings are taken as UTF-8.
QString from_utf8(const std::string& text) { return QString::fromStdString(text); }

// The dropped addresses of a drag's data: its links when it carries web
// links, else the addresses in its text.
std::vector<std::string> dropped_addresses(const QMimeData& data) {
  std::vector<std::string> addresses;
  // Only http and https links count here. A local file link such as a dropped .txt is left to
  // dropped_list_file.
  for (const QUrl& url : data.urls()) {
    // Each link whole: a link is one address even with a space in it.
    const std::string address = url.toString().toStdString();
    const bool web =
        url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https");
    if (web && looks_like_address(address)) addresses.push_back(address);
  }
  // Text is used only when no web link was accepted, so a drag carrying both yields only its
  // links.
  if (addresses.empty() && data.hasText())
    addresses = split_dropped_addresses(data.text().toStdString());
  return addresses;
}

// A completion the session calls on its own thread, handed on to the window
// thread as `step(page, args...)`; dropped when the page is gone by then.
template <class... Args, class Step>
auto posted(CollectPage* page, Step step) {
  // The page is held as a QPointer, which turns null when the page is destroyed; the check runs on
  // the window thread just before step. The queued call on the application object is what moves
  // the work onto the window thread.
  return [page = QPointer<CollectPage>(page), step = std::move(step)](Args... args) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [page, step, ... args = std::move(args)] {
          if (page) step(*page, args...);
        },
        Qt::QueuedConnection);
  };
}

// A local list file among dropped links.
QString dropped_list_file(const QMimeData& data) {
  for (const QUrl& url : data.urls()) {
    // The first local file whose name ends in .txt, in any case, is returned; an empty string
    // means the drop holds no list file.
    if (url.isLocalFile() && url.fileName().endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)) {
      return url.toLocalFile();
    }
  }
  return {};
}

}  // namespace

// Fields start from the session: the dialog folder opens at the packages folder, and the model and
// log view read the session's items and log.
CollectPage::CollectPage(session::Session& session, SessionBridge& bridge, QWidget* parent)
    : QWidget(parent),
      session_(session),
      bridge_(bridge),
      dialog_folder_(session.folders().packages_dir),
      model_(session.items()),
      log_view_(session.log(), bridge) {
  setObjectName(QStringLiteral("采集"));
  build_address_rows();
  build_list_frame();

  log_tabs_.setObjectName(QStringLiteral("选择夹1"));
  log_tabs_.addTab(&log_view_, QStringLiteral("操作记录"));

  page_layout_.addLayout(&address_rows_);
  page_layout_.addWidget(&list_frame_, 2);
  page_layout_.addWidget(&log_tabs_, 1);
  setLayout(&page_layout_);

  // The commands work on view_, so view_ must already be built and carry its model.
  commands_ = std::make_unique<ListCommands>(session_, view_, this);
  commands_->set_dialog_folder(dialog_folder_);
  seams_.choose_save_path = [this] {
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("通用对话框1"));
    dialog.setNameFilter(QStringLiteral("逗号分隔符文件(*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(from_utf8(dialog_folder_.start_folder().string()));
    // A cancelled dialog or one with no file gives an empty string, which every caller reads as no
    // change.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
  };
  seams_.show_message = [this](const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, this);
    box.exec();
  };
  // The question is filled with done, total and start time in that order of arg calls. Escape or
  // closing the box falls to cancel, since only the resume and afresh buttons map elsewhere.
  seams_.ask_resume = [this](const session::UnfinishedRun& unfinished) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kNoticeCaption),
                    QString::fromUtf8(kResumeQuestion)
                        .arg(unfinished.done)
                        .arg(unfinished.total)
                        .arg(from_utf8(unfinished.started)),
                    QMessageBox::NoButton, this);
    box.setInformativeText(from_utf8(unfinished.package_path.string()));
    QPushButton* resume = box.addButton(QString::fromUtf8(kResumeButton), QMessageBox::AcceptRole);
    QPushButton* afresh =
        box.addButton(QString::fromUtf8(kStartAfreshButton), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QString::fromUtf8(kCancelButton), QMessageBox::RejectRole);
    box.setDefaultButton(resume);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == resume) return ResumeAnswer::resume;
    if (box.clickedButton() == afresh) return ResumeAnswer::start_afresh;
    return ResumeAnswer::cancel;
  };
  seams_.ask_replace = [this](const QString& package_path) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kNoticeCaption),
                    QString::fromUtf8(kReplacePackageQuestion), QMessageBox::NoButton, this);
    box.setInformativeText(package_path);
    QPushButton* replace =
        box.addButton(QString::fromUtf8(kReplaceButton), QMessageBox::DestructiveRole);
    QPushButton* save_as = box.addButton(QString::fromUtf8(kSaveAsButton), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QString::fromUtf8(kCancelButton), QMessageBox::RejectRole);
    // Save as is the default, so a bare Enter never replaces the existing package.
    box.setDefaultButton(save_as);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == replace) return ReplaceAnswer::replace;
    if (box.clickedButton() == save_as) return ReplaceAnswer::save_as;
    return ReplaceAnswer::cancel;
  };

  // Connected after commands_ and the seams exist; set_run_state then puts the buttons in their
  // idle state.
  bind_session();
  describe_for_keyboard_and_readers();
  setAcceptDrops(true);
  set_run_state(RunState::idle);
}

CollectPage::~CollectPage() = default;

void CollectPage::build_address_rows() {
  address_label_.setObjectName(QStringLiteral("透明标签1"));
  address_box_.setObjectName(QStringLiteral("编辑框1"));
  add_button_.setObjectName(QStringLiteral("添加到列表"));
  add_button_.setText(QStringLiteral("添加到列表"));
  show_presenter();
  // Drags over the address box are routed to this page's handlers through eventFilter.
  address_box_.installEventFilter(this);
  address_rows_.addWidget(&address_label_, 0, 0);
  address_rows_.addWidget(&address_box_, 0, 1);
  address_rows_.addWidget(&add_button_, 0, 2);
  connect(&add_button_, &QPushButton::clicked, this, &CollectPage::add_address);
  connect(&address_box_, &QLineEdit::returnPressed, this, &CollectPage::add_address);

  save_label_.setObjectName(QStringLiteral("透明标签5"));
  save_label_.setText(QStringLiteral("保存路径："));
  save_box_.setObjectName(QStringLiteral("编辑框3"));
  // Read-only: the path changes only through the dialog, a resumed run or window.ini.
  save_box_.setReadOnly(true);
  change_button_.setObjectName(QStringLiteral("更改"));
  change_button_.setText(QStringLiteral("更改"));
  connect(&change_button_, &QPushButton::clicked, this, &CollectPage::change_save_path);
  address_rows_.addWidget(&save_label_, 1, 0);
  address_rows_.addWidget(&save_box_, 1, 1);
  address_rows_.addWidget(&change_button_, 1, 2);
  address_rows_.setColumnStretch(1, 1);
}

void CollectPage::build_list_frame() {
  list_frame_.setObjectName(QStringLiteral("图片框1"));
  // The view shows the sorting proxy, so its indexes are proxy indexes, not model rows.
  sorted_.setSourceModel(&model_);
  view_.setObjectName(QStringLiteral("超级列表框1"));
  view_.setModel(&sorted_);
  view_.setSelectionBehavior(QAbstractItemView::SelectRows);
  view_.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_.setWordWrap(false);
  view_.setAlternatingRowColors(true);
  // A fixed row height: the view never measures 20,000 rows.
  view_.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Row height is one and a half font heights, e.g. a 16 px font gives 24 px rows.
  view_.verticalHeader()->setDefaultSectionSize(fontMetrics().height() +
                                                fontMetrics().height() / 2);
  view_.verticalHeader()->hide();
  // Tab goes on to the list buttons instead of from cell to cell.
  view_.setTabKeyNavigation(false);
  QHeaderView* header = view_.horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  // The name takes the width the others leave; they are as wide as their
  // longest usual value (measured on a sample: the view never measures
  // 20,000 rows). A width set by hand comes back from window.ini below.
  const auto sample_width = [&](const char* sample) {
    return header->fontMetrics().horizontalAdvance(QString::fromUtf8(sample)) +
           3 * header->fontMetrics().averageCharWidth();
  };
  header->resizeSection(ItemListModel::kPrice, sample_width("99999.99"));
  header->resizeSection(ItemListModel::kAddress, sample_width("宝贝地址"));
  header->resizeSection(ItemListModel::kId, sample_width("999999999999"));
  header->setSectionResizeMode(ItemListModel::kName, QHeaderView::Stretch);
  // Unsorted until a header is clicked; a third click goes back to list order.
  header->setSortIndicatorClearable(true);
  // Section -1 means no column shows a sort indicator at first.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  // Runs after the default widths, so stored widths override them. It also runs before the resize
  // and sort signals are connected, so restoring writes nothing back. view_settings_ is created
  // here and read just below.
  restore_view();
  // The path of the last start, else a fresh name.
  std::string save_path = session_.default_save_path().string();
  if (view_settings_) {
    const QString remembered = view_settings_->value(QString::fromUtf8(kSavePathKey)).toString();
    if (!remembered.isEmpty()) save_path = remembered.toStdString();
  }
  // Shown, not written back: a start that changes nothing writes no file.
  save_box_.setText(from_utf8(save_path));
  // save_parts_ is kept in step with the box text; show_save_path updates both together.
  save_parts_ = split_save_path(save_path);
  // Enabled last: enabling sorting sorts at once by the current indicator, which is now set or
  // restored.
  view_.setSortingEnabled(true);
  connect(header, &QHeaderView::sectionResized, this, &CollectPage::remember_view);
  connect(header, &QHeaderView::sortIndicatorChanged, this, &CollectPage::remember_view);

  count_caption_.setObjectName(QStringLiteral("透明标签2"));
  count_caption_.setText(QStringLiteral("宝贝数："));
  count_label_.setObjectName(QStringLiteral("透明标签4"));
  count_label_.setText(QString::number(model_.rowCount()));
  // The label starts at the model's row count and then follows countChanged.
  connect(&model_, &ItemListModel::countChanged, this,
          [this](int rows) { count_label_.setText(QString::number(rows)); });

  const auto name_button = [](QPushButton& button, const char* name, const char* caption) {
    button.setObjectName(QString::fromUtf8(name));
    button.setText(QString::fromUtf8(caption));
  };
  name_button(delete_button_, "按钮6", "删除");
  name_button(clear_button_, "按钮7", "清空");
  name_button(import_button_, "导入列表", "导入列表");
  name_button(export_button_, "按钮8", "导出列表");
  name_button(dedupe_button_, "去除重复宝贝", "去除重复宝贝");
  run_line_.setObjectName(QStringLiteral("画板4"));
  run_line_.setFrameShape(QFrame::HLine);
  run_line_.setFrameShadow(QFrame::Sunken);
  name_button(start_button_, "开始", "生成数据包");
  name_button(pause_button_, "暂停按钮", kPauseCaption);
  name_button(stop_button_, "停止按钮", "停止");
  // Hidden: the end of a run clicks it to open the summary window.
  summary_button_.setObjectName(QStringLiteral("pms"));
  summary_button_.hide();

  // The list on the left; its count, the list buttons and the run buttons
  // in a column on the right.
  frame_layout_.setContentsMargins(0, 0, 0, 0);
  frame_layout_.addWidget(&count_caption_, 0, 1);
  frame_layout_.addWidget(&count_label_, 0, 2);
  // Ten widgets fill rows 1 to 10 in column 1, and row 11 takes the spare height. The view spans
  // all twelve rows in column 0.
  int row = 1;
  for (QWidget* widget : std::initializer_list<QWidget*>{
           &delete_button_, &clear_button_, &import_button_, &export_button_, &dedupe_button_,
           &run_line_, &start_button_, &pause_button_, &stop_button_, &summary_button_}) {
    frame_layout_.addWidget(widget, row++, 1, 1, 2);
  }
  frame_layout_.setRowStretch(row, 1);
  frame_layout_.addWidget(&view_, 0, 0, row + 1, 1);
  frame_layout_.setColumnStretch(0, 1);
  list_frame_.setLayout(&frame_layout_);
}

void CollectPage::bind_session() {
  ListCommands& commands = *commands_;
  connect(&delete_button_, &QPushButton::clicked, &commands, &ListCommands::delete_selected);
  connect(&clear_button_, &QPushButton::clicked, &commands, &ListCommands::clear_list);
  connect(&import_button_, &QPushButton::clicked, &commands, &ListCommands::import_list);
  connect(&export_button_, &QPushButton::clicked, &commands, &ListCommands::export_list);
  connect(&dedupe_button_, &QPushButton::clicked, &commands, &ListCommands::remove_duplicates);
  // A list file being read or written: its buttons wait for it.
  connect(&commands, &ListCommands::listFileBusyChanged, this, [this](bool busy) {
    import_button_.setEnabled(!busy);
    export_button_.setEnabled(!busy);
  });
  connect(&start_button_, &QPushButton::clicked, this, &CollectPage::start_run);
  connect(&pause_button_, &QPushButton::clicked, this, &CollectPage::pause_or_continue);
  connect(&stop_button_, &QPushButton::clicked, this, &CollectPage::stop_run);
  connect(&summary_button_, &QPushButton::clicked, this, &CollectPage::open_summary);
  connect(&commands, &ListCommands::logged, &log_view_, &OperationLogView::show_new_lines);
  connect(&summary_window_, &SummaryWindow::retryRequested, this, &CollectPage::retry_failures);
  connect(&bridge_, &SessionBridge::jobFinished, this, &CollectPage::on_job_finished);
  connect(&bridge_, &SessionBridge::itemFinished, this, &CollectPage::on_item_finished);
}

void CollectPage::show_presenter() {
  const QString label = from_utf8(presenter_.address_label());
  address_label_.setText(label);
  // The label without its colon names the box for a screen reader.
  address_box_.setAccessibleName(label.chopped(1));
  address_box_.setPlaceholderText(from_utf8(std::string(presenter_.placeholder())));
  // Written only when it differs, so a box that already matches keeps its cursor and selection.
  if (address_box_.text() != from_utf8(presenter_.address_text())) {
    address_box_.setText(from_utf8(presenter_.address_text()));
  }
}

void CollectPage::describe_for_keyboard_and_readers() {
  save_box_.setAccessibleName(QStringLiteral("保存路径"));
  view_.setAccessibleName(QStringLiteral("宝贝列表"));
  count_label_.setAccessibleName(QStringLiteral("宝贝数"));
  log_view_.setAccessibleName(QStringLiteral("操作记录"));
  summary_button_.setAccessibleName(QStringLiteral("运行结果"));
  // Top to bottom, as the page reads.
  QWidget* order[] = {&address_box_,   &add_button_,    &save_box_,     &change_button_,
                      &view_,          &delete_button_, &clear_button_, &import_button_,
                      &export_button_, &dedupe_button_, &start_button_, &pause_button_,
                      &stop_button_,   &log_view_};
  // Each widget is chained to the next, giving 13 tab-order links for 14 widgets.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void CollectPage::select_mode(int button) {
  // The typed text is stored first, so show_presenter does not replace it with stale text when the
  // mode changes.
  presenter_.set_address_text(address_box_.text().toStdString());
  if (presenter_.select_mode(button)) show_presenter();
}

void CollectPage::set_address(const QString& address) {
  presenter_.set_address_text(address.toStdString());
  show_presenter();
}

void CollectPage::focus_address() {
  address_box_.setFocus(Qt::ShortcutFocusReason);
  address_box_.selectAll();
}

bool CollectPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &address_box_) {
    // Returning true keeps the line edit from handling these drags itself; drops are decided by
    // dropEvent alone.
    switch (event->type()) {
      case QEvent::DragEnter:
        dragEnterEvent(static_cast<QDragEnterEvent*>(event));
        return true;
      case QEvent::DragMove:
        // Moves are always accepted; whether the drag is taken at all was decided on enter.
        static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
        return true;
      case QEvent::Drop:
        dropEvent(static_cast<QDropEvent*>(event));
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CollectPage::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void CollectPage::dropEvent(QDropEvent* event) {
  // A list file wins: when one is found, addresses in the same drop are not added. Otherwise the
  // drop is accepted only if at least one add started.
  if (drop_list_file(*event->mimeData()) || drop_addresses(*event->mimeData()) > 0) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

int CollectPage::drop_addresses(const QMimeData& data) {
  return add_dropped(dropped_addresses(data));
}

bool CollectPage::drop_list_file(const QMimeData& data) {
  const QString file = dropped_list_file(data);
  if (file.isEmpty()) return false;
  // Through the import command with the dropped file as its choice, so the
  // file gets the same checks and messages as one chosen in its dialog.
  ListCommands::Seams& seams = commands_->seams();
  // The import dialog seam is swapped for one that returns the dropped file, then restored after
  // import_list returns, so later imports show the dialog again.
  std::function<QString()> dialog =
      std::exchange(seams.choose_import_file, [file] { return file; });
  commands_->import_list();
  seams.choose_import_file = std::move(dialog);
  return true;
}

void CollectPage::add_address() {
  const std::string address = address_box_.text().toStdString();
  // Blank: nothing to add and nothing to log. No mode chosen: the crawl would
  // not know what the address names.
  if (text::trim(address).empty() || presenter_.mode() == CollectMode::none) return;
  // The box keeps what was typed: the address is fetched as it stands.
  add_dropped({address});
}

// Blank entries are skipped and each other entry starts one session add. For example, three
// addresses with one blank start two adds, raise adds_in_flight_ by 2 and disable the add button.
// With no mode nothing starts and 0 is returned.
int CollectPage::add_dropped(const std::vector<std::string>& addresses) {
  if (presenter_.mode() == CollectMode::none) return 0;
  int started = 0;
  for (const std::string& address : addresses) {
    if (text::trim(address).empty()) continue;
    // Called on the add's thread; the page may be gone by the time the
    // posted call runs on the window thread.
    session_.add(presenter_.mode(), address,
                 posted(this, [](CollectPage& page) { page.first_fetch_returned(); }));
    ++started;
  }
  if (started > 0) {
    adds_in_flight_ += started;
    add_button_.setEnabled(false);
  }
  return started;
}

void CollectPage::first_fetch_returned() {
  // Kept from going below zero because on_job_finished may already have reset the count when late
  // callbacks arrive.
  if (adds_in_flight_ > 0) --adds_in_flight_;
  if (adds_in_flight_ == 0) add_button_.setEnabled(true);
}

void CollectPage::change_save_path() {
  const QString chosen = seams_.choose_save_path();
  if (!chosen.isEmpty()) change_chosen_save_path(chosen);
}

void CollectPage::change_chosen_save_path(const QString& chosen) {
  // The dialog reopens where this file was chosen.
  dialog_folder_.chosen(std::filesystem::path(chosen.toStdString()));
  const SavePathChoice choice = choose_save_path(chosen.toStdString());
  show_save_path(choice.box_text, choice.parts);
  if (choice.name_error) {
    seams_.show_message(QString::fromUtf8(kNoticeCaption),
                        QString::fromUtf8(kCheckFileNameMessage));
  }
}

void CollectPage::show_save_path(const std::string& text, const SavePathParts& parts) {
  save_box_.setText(from_utf8(text));
  save_parts_ = parts;
  // Written to window.ini at once, so the next start offers this path.
  if (view_settings_) view_settings_->setValue(QString::fromUtf8(kSavePathKey), from_utf8(text));
}

void CollectPage::start_run() {
  if (run_state_ != RunState::idle) return;
  const QString path = save_box_.text();
  if (path.isEmpty()) {
    // An empty path with an empty list is ignored silently; with items it asks the user to check
    // the path.
    if (session_.items().size() == 0) return;
    seams_.show_message(QString::fromUtf8(kNoticeCaption),
                        QString::fromUtf8(kCheckSavePathMessage));
    return;
  }
  const std::filesystem::path package(path.toStdString());
  // Preparing disables the start button until the lookup's callback arrives.
  set_run_state(RunState::preparing);
  // fresh is true: finding no unfinished run goes straight on to a new run.
  session_.find_unfinished_run(package, posted<std::optional<session::UnfinishedRun>>(
                                            this, [package](CollectPage& page, const auto& found) {
                                              page.unfinished_run_found(package, true, found);
                                            }));
}

void CollectPage::retry_failures(const QString& package_path) {
  // Called from the summary window's retry request, and only while no run is under way.
  if (run_state_ != RunState::idle || package_path.isEmpty()) return;
  const std::filesystem::path package(package_path.toStdString());
  set_run_state(RunState::preparing);
  session_.prepare_retry(package, posted<std::shared_ptr<session::Session::PreparedStart>>(
                                      this, [package](CollectPage& page, const auto& prepared) {
                                        page.start_prepared(package, prepared);
                                      }));
}

bool CollectPage::offer_unfinished_run() {
  if (run_state_ != RunState::idle || !view_settings_) return false;
  const QString last = view_settings_->value(QString::fromUtf8(kLastPackageKey)).toString();
  if (last.isEmpty()) return false;
  const std::filesystem::path package(last.toStdString());
  // A quick check before the thread lookup; false tells the caller that no question will be shown.
  if (!session_.unfinished_run_recorded(package)) return false;
  set_run_state(RunState::preparing);
  session_.find_unfinished_run(package, posted<std::optional<session::UnfinishedRun>>(
                                            this, [package](CollectPage& page, const auto& found) {
                                              // fresh is false: an offer that finds nothing
                                              // returns to idle instead of starting a run.
                                              page.unfinished_run_found(package, false, found);
                                            }));
  return true;
}

void CollectPage::unfinished_run_found(const std::filesystem::path& path, bool fresh,
                                       const std::optional<session::UnfinishedRun>& found) {
  if (!found) {
    if (fresh) {
      start_fresh_run(path);
    } else {
      set_run_state(RunState::idle);
    }
    return;
  }
  switch (seams_.ask_resume(*found)) {
    case ResumeAnswer::resume: {
      // The run goes on under its own path, whatever the box held.
      const std::string shown = path.string();
      show_save_path(shown, split_save_path(shown));
      session_.prepare_resume(path, posted<std::shared_ptr<session::Session::PreparedStart>>(
                                        this, [path](CollectPage& page, const auto& prepared) {
                                          page.start_prepared(path, prepared);
                                        }));
      return;
    }
    case ResumeAnswer::start_afresh:
      // The answer completes in unfinished_run_discarded, which starts the new run only for a
      // fresh start.
      session_.discard_unfinished_run_async(
          path, posted<text::Outcome>(
                    this, [path, fresh](CollectPage& page, const text::Outcome& discarded) {
                      page.unfinished_run_discarded(path, fresh, discarded);
                    }));
      return;
    case ResumeAnswer::cancel:
      break;
  }
  set_run_state(RunState::idle);
}

void CollectPage::unfinished_run_discarded(const std::filesystem::path& path, bool fresh,
                                           const text::Outcome& discarded) {
  // A failed discard starts nothing, so the unfinished run stays.
  if (!discarded.ok()) {
    set_run_state(RunState::idle);
    seams_.show_message(QString::fromUtf8(kNoticeCaption),
                        QString::fromUtf8(kDiscardFailedPrefix) + from_utf8(discarded.error));
    return;
  }
  if (fresh) {
    start_fresh_run(path);
  } else {
    set_run_state(RunState::idle);
  }
}

void CollectPage::start_fresh_run(const std::filesystem::path& path) {
  // An empty list writes no package and returns quietly to idle.
  if (session_.items().size() == 0) {
    set_run_state(RunState::idle);
    return;
  }
  std::filesystem::path package = path;
  std::error_code ignored;
  // The error_code form never throws; an unreadable path counts as no existing file and is not
  // asked about.
  if (std::filesystem::is_regular_file(package, ignored)) {
    switch (seams_.ask_replace(from_utf8(package.string()))) {
      case ReplaceAnswer::replace:
        break;
      case ReplaceAnswer::save_as: {
        const QString chosen = seams_.choose_save_path();
        if (chosen.isEmpty()) {
          set_run_state(RunState::idle);
          return;
        }
        change_chosen_save_path(chosen);
        // The chosen name may leave the box empty after a name error; then no run starts.
        if (save_box_.text().isEmpty()) {
          set_run_state(RunState::idle);
          return;
        }
        // The dialog has asked about replacing a file there already.
        package = std::filesystem::path(save_box_.text().toStdString());
        break;
      }
      case ReplaceAnswer::cancel:
        set_run_state(RunState::idle);
        return;
    }
  }
  // run_started handles every outcome, including putting the state back to idle.
  run_started(session_.start_run(package), package);
}

void CollectPage::start_prepared(const std::filesystem::path& path,
                                 const std::shared_ptr<session::Session::PreparedStart>& prepared) {
  run_started(session_.start_prepared(*prepared), path);
}

bool CollectPage::run_started(const session::StartResult& started,
                              const std::filesystem::path& package_path) {
  // Every failure first returns to idle; the cases below only add messages.
  if (!started.ok()) set_run_state(RunState::idle);
  switch (started.kind) {
    case session::StartError::none:
      set_run_state(RunState::running);
      // The last run's totals are no longer the news.
      summary_window_.hide();
      // The package path is stored and synced at once, so offer_unfinished_run can find it even
      // after a kill.
      if (view_settings_) {
        view_settings_->setValue(QString::fromUtf8(kLastPackageKey),
                                 from_utf8(package_path.string()));
        // Read by the next start, which may follow a kill.
        view_settings_->sync();
      }
      // The progress starts at 0 of the run's total; on_item_finished carries it on.
      emit runProgress(0, session_.run_summary().total);
      return true;
    // These two end silently.
    case session::StartError::empty_list:
    case session::StartError::busy:
      return false;
    case session::StartError::empty_path:
      seams_.show_message(QString::fromUtf8(kNoticeCaption),
                          QString::fromUtf8(kCheckSavePathMessage));
      return false;
    case session::StartError::no_picture_folder:
    case session::StartError::no_credentials:
    case session::StartError::no_failed_list:
    case session::StartError::no_package:
    case session::StartError::no_journal:
      seams_.show_message(QString::fromUtf8(kNoticeCaption), from_utf8(started.text));
      return false;
  }
  // Reached only for a kind outside the listed cases.
  return false;
}

void CollectPage::pause_or_continue() {
  if (run_state_ == RunState::running) {
    session_.run().pause();
    set_run_state(RunState::paused);
  } else if (run_state_ == RunState::paused) {
    session_.run().resume();
    set_run_state(RunState::running);
  }
}

void CollectPage::stop_run() {
  if (run_state_ != RunState::running && run_state_ != RunState::paused) return;
  session_.run().stop();
  // The run's threads leave within a moment; a start before its finished
  // event would be refused as busy, so the start button waits for it.
  set_run_state(session_.run().running() ? RunState::stopping : RunState::idle);
}

void CollectPage::on_job_finished(const session::JobResult& result) {
  // A crawl job's end re-enables adding and touches neither the run state nor the summary.
  if (result.kind == session::JobKind::crawl) {
    // Every add started so far has ended; a missed fetch call cannot keep
    // the button disabled.
    adds_in_flight_ = 0;
    add_button_.setEnabled(true);
    return;
  }
  // The run's last lines (the package written or not) come before its summary.
  log_view_.show_new_lines();
  // A stopped run shows no summary. Otherwise the summary is stored before the hidden button is
  // clicked, so open_summary shows this run.
  if (result.outcome != session::JobOutcome::stopped) {
    finished_summary_ = result.summary;
    summary_button_.click();
  }
  set_run_state(RunState::idle);
}

void CollectPage::on_item_finished(int, bool, int done, int total) {
  emit runProgress(done, total);
}

void CollectPage::open_summary() { summary_window_.show_summary(finished_summary_); }

void CollectPage::set_run_state(RunState state) {
  run_state_ = state;
  // In preparing and stopping, start, pause and stop are all disabled; only preparing changes the
  // start caption.
  const bool going = state == RunState::running || state == RunState::paused;
  start_button_.setEnabled(state == RunState::idle);
  start_button_.setText(
      QString::fromUtf8(state == RunState::preparing ? kPreparingCaption : kStartCaption));
  pause_button_.setEnabled(going);
  stop_button_.setEnabled(going);
  // Other states leave the pause caption as it was last set.
  if (state == RunState::running) pause_button_.setText(QString::fromUtf8(kPauseCaption));
  if (state == RunState::paused) pause_button_.setText(QString::fromUtf8(kContinueCaption));
}

void CollectPage::restore_view() {
  // Beside the settings file, but not in it: options.ini keeps its own format.
  if (session_.folders().config_dir.empty()) return;
  const std::filesystem::path file = session_.folders().config_dir / kViewSettingsFile;
  view_settings_ = std::make_unique<QSettings>(from_utf8(file.string()), QSettings::IniFormat);
  const QByteArray state = view_settings_->value(QString::fromUtf8(kHeaderStateKey)).toByteArray();
  // An empty stored state keeps the default widths set in build_list_frame.
  if (!state.isEmpty()) view_.horizontalHeader()->restoreState(state);
}

void CollectPage::remember_view() {
  // Called on each resize and each sort change, so window.ini always holds the latest header
  // layout.
  if (!view_settings_) return;
  view_settings_->setValue(QString::fromUtf8(kHeaderStateKey),
                           view_.horizontalHeader()->saveState());
}

}  // namespace zantiro::ui
