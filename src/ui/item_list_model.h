#pragma once
// ItemListModel: the table model of the item list view: the session's rows
// in four columns ("名称", "价格", "宝贝地址", "ID"), read from the list on
// demand, never copied. It is the list's ItemListListener: removals and
// resets made on the window thread are announced to the view as they happen;
// appends (which arrive from crawl threads) are counted into one posted
// catch-up, so a burst of thousands of rows costs the window one insert.
// The model keeps its own visible row count and reads beyond it nothing.
//
// Errors: none (a row that vanished reads as empty text). Threads: create,
// use and destroy it on the window thread; the listener members may be
// called from any thread. The destructor detaches it from the list.

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <atomic>
#include <cstddef>

#include "session/item_list.h"

namespace zantiro::ui {

class ItemListModel : public QAbstractTableModel, public session::ItemListListener {
  Q_OBJECT

 public:
  enum Column { kName = 0, kPrice = 1, kAddress = 2, kId = 3, kColumnCount = 4 };

  explicit ItemListModel(session::ItemList& items, QObject* parent = nullptr);
  ~ItemListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Shows rows appended since the last catch-up (posted after appends; tests
  // and the benchmark may call it directly).
  void catch_up();

  // ItemListListener.
  void rows_appended(std::size_t first, std::size_t count) override;
  void rows_about_to_be_removed(std::size_t first, std::size_t count) override;
  void rows_removed(std::size_t first, std::size_t count) override;
  void about_to_reset() override;
  void reset() override;

 signals:
  // The visible row count changed (rows shown, removed or reset).
  void countChanged(int rows);

 private:
  bool on_own_thread() const;
  void post_catch_up();
  void full_reset();

  session::ItemList& items_;
  int visible_ = 0;
  // Rows of a removal that are visible (the rest were not shown yet).
  int removing_visible_ = 0;
  bool resetting_ = false;
  std::atomic<bool> catch_up_posted_{false};
  std::atomic<bool> reset_posted_{false};
};

// Sorts the view without touching the list's order (a run reads the rows by
// position): prices and ids compare as numbers when both sides are numbers.
class ItemListSortModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

}  // namespace zantiro::ui
