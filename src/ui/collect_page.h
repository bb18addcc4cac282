#pragma once
// CollectPage (page "采集"): the address box with its mode label and the add
// button, the save path box with "更改", the item list with its count, the
// list buttons and the ListMenu, the three run buttons, and the tab
// "操作记录" with the operation log. Addresses may also be dropped on the page
// or the box (links or text, one or many; each becomes one add). The page
// holds no rule of its own: the mode and placeholder rules are the
// CollectModePresenter's, the save path rules save_path's, the list
// commands ListCommands', the crawl and the run the session's.
//
// The end of a run clicks the hidden `pms` button, whose handler opens the
// SummaryWindow with the run's totals; a stopped run opens nothing. Its
// "重试失败" starts a retry of the failed items into the same package.
// runProgress follows the run's items for the status bar.
//
// A run that never wrote its package (stopped, or the program was killed)
// leaves a journal for its save path. The start button, and the start of
// the program for the save path of the last run started, then ask whether
// to go on with it, start afresh (the abandoned run's leftovers go) or do
// nothing. A start onto a package file that is there asks whether to
// replace it, save elsewhere or do nothing. The questions are modal boxes
// shown on the window thread once the files were looked at, never on a
// worker's behalf.
//
// The file work before a start (the journal, the package a retry appends
// to, the abandoned run's pictures) grows with the list and the package, so
// it is the session's on a thread of its own; meanwhile the page is
// `preparing` and the start button says so. The save path is remembered in
// window.ini for the next start.
//
// Errors: a run that cannot start says why in a message box (an empty list
// says nothing). Message boxes and the save dialog go through Seams so tests
// never block. Threads: window thread only; session events arrive through
// the SessionBridge.

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/run_summary.h"
#include "session/session.h"
#include "text/outcome.h"
#include "ui/item_list_model.h"
#include "ui/list_commands.h"
#include "ui/logic/collect_mode_presenter.h"
#include "ui/logic/dialog_folder.h"
#include "ui/logic/save_path.h"
#include "ui/operation_log_view.h"
#include "ui/session_bridge.h"
#include "ui/summary_window.h"

class QMimeData;
class QSettings;

namespace zantiro::ui {

class CollectPage : public QWidget {
  Q_OBJECT

 public:
  // The answers to the question about an unfinished run.
  enum class ResumeAnswer { resume, start_afresh, cancel };
  // The answers to the question about a package file that is there.
  enum class ReplaceAnswer { replace, save_as, cancel };

  struct Seams {
    // The "更改" dialog; "" when cancelled.
    std::function<QString()> choose_save_path;
    // A message box with an OK button.
    std::function<void(const QString& caption, const QString& text)> show_message;
    // The question about an unfinished run of the save path.
    std::function<ResumeAnswer(const session::UnfinishedRun& unfinished)> ask_resume;
    // The question about the package file at the save path.
    std::function<ReplaceAnswer(const QString& package_path)> ask_replace;
  };

  // The run buttons' states; `preparing`: the files before a start are being read.
  enum class RunState { idle, preparing, running, paused, stopping };

  CollectPage(session::Session& session, SessionBridge& bridge, QWidget* parent = nullptr);
  ~CollectPage() override;

  // Commands 2, 3 and 4 of the command bar: the mode, the label and the box.
  void select_mode(int button);
  void focus_address();
  // Puts `address` in the address box for the current mode (the window's
  // --shop flag after command 4); nothing is added or started.
  void set_address(const QString& address);

  // The add button / Enter in the box: the box's address for the current mode.
  void add_address();
  // Every address found in a dropped text (or list of links); returns how
  // many adds were started (none without a mode).
  int add_dropped(const std::vector<std::string>& addresses);
  // What a drop on the page or the box does with its data: its web links,
  // or else the addresses in its text.
  int drop_addresses(const QMimeData& data);

  void change_save_path();
  void start_run();
  void pause_or_continue();
  void stop_run();
  // "重试失败": the failed items of that package's last run, into it.
  void retry_failures(const QString& package_path);
  // At start-up: the unfinished run of the save path the last run started
  // with, if any, offered for resuming (then it goes on with that path in
  // the box) or starting afresh (its leftovers go). True when its journal is
  // there: the question follows once it is read.
  bool offer_unfinished_run();
  // A list file dropped on the window: imported as "导入列表" imports.
  bool drop_list_file(const QMimeData& data);

  const CollectModePresenter& presenter() const { return presenter_; }
  const SavePathParts& save_parts() const { return save_parts_; }
  RunState run_state() const { return run_state_; }
  Seams& seams() { return seams_; }
  ListCommands& list_commands() { return *commands_; }
  ItemListModel& item_model() { return model_; }
  QTableView& item_view() { return view_; }
  OperationLogView& log_view() { return log_view_; }
  SummaryWindow& summary_window() { return summary_window_; }
  const DialogFolder& dialog_folder() const { return dialog_folder_; }

 signals:
  // Items done of the run's total: (0, total) at a start, then one per
  // finished item.
  void runProgress(int done, int total);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void build_address_rows();
  void build_list_frame();
  void bind_session();
  // An add's first page is in: the add button waits for every such add.
  void first_fetch_returned();
  void show_presenter();
  void set_run_state(RunState state);
  // The run buttons and the progress after a start, or the reason it was
  // refused in a message box (and the page idle again); true when the run
  // started.
  bool run_started(const session::StartResult& started, const std::filesystem::path& package_path);
  // The steps of a start, each on the window thread after the file work
  // before it: the unfinished run of `path` was looked for, asked about and
  // its answer carried out (a resume starts with `path` in the box, a start
  // afresh discards it first; a failure is shown and ends the start). A
  // fresh start then asks about a package that is there. `fresh`: the start
  // button's start (else only the question at start-up).
  void unfinished_run_found(const std::filesystem::path& path, bool fresh,
                            const std::optional<session::UnfinishedRun>& found);
  void unfinished_run_discarded(const std::filesystem::path& path, bool fresh,
                                const text::Outcome& discarded);
  void start_fresh_run(const std::filesystem::path& path);
  void start_prepared(const std::filesystem::path& path,
                      const std::shared_ptr<session::Session::PreparedStart>& prepared);
  // What a path chosen in the save dialog makes of the box.
  void change_chosen_save_path(const QString& chosen);
  void show_save_path(const std::string& text, const SavePathParts& parts);
  // The list buttons' accessible names, the tab order and the log's name.
  void describe_for_keyboard_and_readers();
  void on_job_finished(const session::JobResult& result);
  void on_item_finished(int index, bool succeeded, int done, int total);
  // The `pms` button's handler.
  void open_summary();
  void remember_view();
  void restore_view();

  session::Session& session_;
  SessionBridge& bridge_;
  CollectModePresenter presenter_;
  SavePathParts save_parts_;
  Seams seams_;
  RunState run_state_ = RunState::idle;
  // Adds whose first fetch has not come back (the add button waits for them).
  int adds_in_flight_ = 0;
  // The totals of the last run that ended by itself, for open_summary.
  model::RunSummary finished_summary_;
  std::unique_ptr<QSettings> view_settings_;
  DialogFolder dialog_folder_;

  // Parents are declared before the widgets they hold: members go in reverse.
  // Layouts come before the widgets they arrange.
  QVBoxLayout page_layout_;
  QGridLayout address_rows_;
  QLabel address_label_;
  QLineEdit address_box_;
  QPushButton add_button_;
  QLabel save_label_;
  QLineEdit save_box_;
  QPushButton change_button_;
  QFrame list_frame_;
  QGridLayout frame_layout_;
  ItemListModel model_;
  ItemListSortModel sorted_;
  QTableView view_;
  QLabel count_caption_;
  QLabel count_label_;
  QPushButton delete_button_;
  QPushButton clear_button_;
  QPushButton import_button_;
  QPushButton export_button_;
  QPushButton dedupe_button_;
  QFrame run_line_;
  QPushButton start_button_;
  QPushButton pause_button_;
  QPushButton stop_button_;
  QPushButton summary_button_;
  QTabWidget log_tabs_;
  OperationLogView log_view_;
  std::unique_ptr<ListCommands> commands_;
  // A window of its own, outside the page's children: its labels carry the
  // same names as some of the page's.
  SummaryWindow summary_window_;
};

}  // namespace zantiro::ui
