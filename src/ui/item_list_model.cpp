/*
 * A table model over the session's ItemList, read by row position. It shows only visible_ rows and
 * changes that count solely through begin/end calls on its own thread. Appends set an atomic flag
 * and post a single catch_up. Removals and resets made on the window thread are bracketed around
 * the list's own change. The same events from another thread post a full_reset instead. catch_up
 * and full_reset clear their flags first so later events post again. ItemListSortModel sorts the
 * view and compares prices and ids numerically.
 */
#include "ui/item_list_model.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <limits>

namespace zantiro::ui {
namespace {

// Qt counts rows in int. For example, a size of 3,000,000,000 becomes 2,147,483,647.
int clamp_to_int(std::size_t n) {
  return static_cast<int>(std::min<std::size_t>(n, std::numeric_limits<int>::max()));
}

QString field(const model::ItemRow& row, int column) {
  switch (column) {
    case ItemListModel::kName:
      return QString::fromStdString(row.name);
    case ItemListModel::kPrice:
      return QString::fromStdString(row.price);
    case ItemListModel::kAddress:
      return QString::fromStdString(row.address);
    case ItemListModel::kId:
      return QString::fromStdString(row.id);
    default:
      // Columns outside 0..3 read as empty text.
      return {};
  }
}

}  // namespace

ItemListModel::ItemListModel(session::ItemList& items, QObject* parent)
    : QAbstractTableModel(parent), items_(items) {
  items_.set_listener(this);
  // Rows already in the list are shown from the start, without an insert.
  visible_ = clamp_to_int(items_.size());
}

ItemListModel::~ItemListModel() {
  // Waits for a listener call running on another thread; none comes after.
  items_.set_listener(nullptr);
}

int ItemListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : visible_;
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
  // Rows at or past visible_ read nothing, even when the list already holds them.
  if (!index.isValid() || index.row() >= visible_) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  return field(items_.row(static_cast<std::size_t>(index.row())), index.column());
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Rows are numbered from 1: section 0 shows 1.
  if (orientation == Qt::Vertical) return section + 1;
  switch (section) {
    case kName:
      return QStringLiteral("名称");
    case kPrice:
      return QStringLiteral("价格");
    case kAddress:
      return QStringLiteral("宝贝地址");
    case kId:
      return QStringLiteral("ID");
    default:
      return {};
  }
}

bool ItemListModel::on_own_thread() const { return QThread::currentThread() == thread(); }

void ItemListModel::catch_up() {
  // The flag is cleared before the size is read, so an append arriving during this call posts
  // another catch-up instead of being lost.
  catch_up_posted_ = false;
  const int size = clamp_to_int(items_.size());
  if (size < visible_) {
    // The list shrank behind the model's back (changed on another thread).
    full_reset();
    return;
  }
  if (size == visible_) return;
  // With visible_ 10 and size 15, rows 10 to 14 are inserted.
  beginInsertRows(QModelIndex(), visible_, size - 1);
  visible_ = size;
  endInsertRows();
  emit countChanged(visible_);
}

void ItemListModel::full_reset() {
  reset_posted_ = false;
  beginResetModel();
  visible_ = clamp_to_int(items_.size());
  endResetModel();
  emit countChanged(visible_);
}

void ItemListModel::post_catch_up() {
  // exchange returns the previous value, so only the first append after a catch-up posts one;
  // later appends see true and stop here.
  if (catch_up_posted_.exchange(true)) return;
  QMetaObject::invokeMethod(this, &ItemListModel::catch_up, Qt::QueuedConnection);
}

void ItemListModel::rows_appended(std::size_t, std::size_t) {
  // Even on the own thread the insert waits for the event loop: appends come
  // in bursts, and one insert per burst keeps the view cheap.
  post_catch_up();
}

void ItemListModel::rows_about_to_be_removed(std::size_t first, std::size_t count) {
  removing_visible_ = 0;
  // A removal from another thread gets no begin call; rows_removed then posts a full reset. A
  // removal starting at or past visible_ touches only unshown rows.
  if (!on_own_thread() || first >= static_cast<std::size_t>(visible_)) return;
  // With first 8, count 5 and visible_ 10: last = min(13, 10) - 1 = 9, so rows 8 to 9 go and
  // removing_visible_ is 2.
  const int last = clamp_to_int(std::min(first + count, static_cast<std::size_t>(visible_))) - 1;
  removing_visible_ = last - static_cast<int>(first) + 1;
  beginRemoveRows(QModelIndex(), static_cast<int>(first), last);
}

void ItemListModel::rows_removed(std::size_t, std::size_t) {
  if (!on_own_thread()) {
    if (!reset_posted_.exchange(true)) {
      QMetaObject::invokeMethod(this, &ItemListModel::full_reset, Qt::QueuedConnection);
    }
    return;
  }
  if (removing_visible_ == 0) return;
  // Rows not shown yet sit behind every shown row, so they stay unshown.
  visible_ -= removing_visible_;
  removing_visible_ = 0;
  endRemoveRows();
  emit countChanged(visible_);
}

void ItemListModel::about_to_reset() {
  if (!on_own_thread()) return;
  // This records that beginResetModel ran, so reset() calls endResetModel only as its pair.
  resetting_ = true;
  beginResetModel();
}

void ItemListModel::reset() {
  // A reset from another thread, or one without a matching about_to_reset here, posts full_reset,
  // which makes both calls itself.
  if (!on_own_thread() || !resetting_) {
    if (!reset_posted_.exchange(true)) {
      QMetaObject::invokeMethod(this, &ItemListModel::full_reset, Qt::QueuedConnection);
    }
    return;
  }
  resetting_ = false;
  visible_ = clamp_to_int(items_.size());
  endResetModel();
  emit countChanged(visible_);
}

bool ItemListSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // This is the display text the source model gives through the proxy.
  const QString a = left.data().toString();
  const QString b = right.data().toString();
  if (left.column() == ItemListModel::kPrice || left.column() == ItemListModel::kId) {
    bool a_number = false;
    bool b_number = false;
    const double x = a.toDouble(&a_number);
    const double y = b.toDouble(&b_number);
    // "9" sorts before "12.5". Equal numbers fall through to the text comparison.
    if (a_number && b_number && x != y) return x < y;
    // Numbers before texts, so the empty prices of single items gather at one end.
    if (a_number != b_number) return a_number;
  }
  return a.localeAwareCompare(b) < 0;
}

}  // namespace zantiro::ui
