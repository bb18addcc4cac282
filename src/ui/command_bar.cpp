/*
 * Builds the row of seven command buttons from a fixed table of captions, pictures and tips, and
 * turns both a click and an Alt+number shortcut into commandTriggered with the command's one-based
 * number. All buttons share one minimum width measured from the font. Enter on a focused button
 * goes through the event filter and becomes a click. The constructor and caption() read the same
 * table, indexed by number minus one.
 */
#include "ui/command_bar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QIcon>
#include <QSize>

#include <algorithm>

#include "ui/picture.h"

namespace zantiro::ui {

namespace {

// One entry per command, in button order; the constructor adds the keys to the tip text.
struct CommandLook {
  const char* caption;
  const char* picture;
  const char* tip;
  const char* other_key;  // a key of the main window's for the same command, or ""
};

// Entry i is command i + 1, both here and in caption().
constexpr std::array<CommandLook, CommandBar::kCommands> kLooks = {{
    {"开始页面", ":/commands/start.svg", "回到开始页面：软件介绍与新闻", ""},
    {"单个采集", ":/commands/single_item.svg", "按宝贝地址采集单个宝贝", ""},
    {"列表采集", ":/commands/category_list.svg", "采集店铺中一个分类的宝贝", ""},
    {"店铺采集", ":/commands/shop.svg", "采集整个店铺的所有宝贝", ""},
    {"下载配置", ":/commands/settings.svg", "设置图片、价格、库存、替换与数据包格式", ""},
    {"使用帮助", ":/commands/help.svg", "打开使用帮助", "F1"},
    {"退出系统", ":/commands/exit.svg", "退出程序", "Ctrl+Q"},
}};

// Compared with the one-based number n, so the separator falls between 下载配置 and 使用帮助.
constexpr int kSeparatorAfter = 5;

}  // namespace

CommandBar::CommandBar(QWidget* parent) : QWidget(parent), layout_(this) {
  setObjectName(QStringLiteral("透明标签3"));
  layout_.setContentsMargins(4, 2, 4, 2);
  layout_.setSpacing(5);

  // Sized from the font so the captions fit at any font size and scale.
  const QFontMetrics metrics(font());
  // With a 16-pixel line the icons are 32 pixels square and the width starts at 48; a caption 40
  // pixels wide raises it to 56.
  const int icon_side = metrics.height() * 2;
  int width = icon_side + metrics.height();
  for (const auto& look : kLooks) {
    width = std::max(width,
                     metrics.horizontalAdvance(QString::fromUtf8(look.caption)) + metrics.height());
  }

  for (int i = 0; i < kCommands; ++i) {
    QToolButton& button = buttons_[static_cast<std::size_t>(i)];
    const auto& look = kLooks[static_cast<std::size_t>(i)];
    button.setParent(this);
    button.setObjectName(QStringLiteral("command%1").arg(i + 1));
    button.setText(QString::fromUtf8(look.caption));
    const int n = i + 1;
    QString keys = key(n).toString(QKeySequence::NativeText);
    // For help the tip reads "打开使用帮助 (F1 或 Alt+6)"; an empty other_key leaves only the Alt key.
    if (*look.other_key != '\0') keys = QString::fromUtf8(look.other_key) + QStringLiteral(" 或 ") + keys;
    button.setToolTip(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(look.tip), keys));
    button.setIcon(picture_icon(QString::fromUtf8(look.picture)));
    button.setIconSize(QSize(icon_side, icon_side));
    button.setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Flat until the pointer is over it: the hover look.
    button.setAutoRaise(true);
    // Tab reaches the buttons; a click leaves the focus where the seller was typing.
    button.setFocusPolicy(Qt::TabFocus);
    button.installEventFilter(this);
    button.setMinimumWidth(width);
    // n is captured by value: each button keeps its own number after the loop moves on.
    connect(&button, &QToolButton::clicked, this, [this, n] { emit commandTriggered(n); });
    auto& shortcut = keys_[static_cast<std::size_t>(i)];
    shortcut = std::make_unique<QShortcut>(key(n), this);
    // Fires while the bar's window is active, wherever the focus is inside it.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut.get(), &QShortcut::activated, this, [this, n] { emit commandTriggered(n); });
    layout_.addWidget(&button);
    if (n == kSeparatorAfter) {
      separator_.setParent(this);
      separator_.setFrameShape(QFrame::VLine);
      separator_.setFrameShadow(QFrame::Sunken);
      layout_.addWidget(&separator_);
    }
  }
  layout_.addStretch(1);
}

QToolButton* CommandBar::button(int n) {
  if (n < 1 || n > kCommands) return nullptr;
  return &buttons_[static_cast<std::size_t>(n - 1)];
}

bool CommandBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* press = static_cast<QKeyEvent*>(event);
    const bool enter = press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter;
    // Keypad Enter carries the keypad modifier, so that modifier is masked out; Enter with Ctrl,
    // Shift or Alt is not handled here.
    if (enter && (press->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      for (QToolButton& button : buttons_) {
        if (&button != watched) continue;
        button.click();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Qt's digit keys are consecutive, so n from 1 to 7 gives Alt+1 to Alt+7.
QKeySequence CommandBar::key(int n) { return QKeySequence(Qt::ALT | Qt::Key(Qt::Key_0 + n)); }

QString CommandBar::caption(int n) {
  if (n < 1 || n > kCommands) return {};
  return QString::fromUtf8(kLooks[static_cast<std::size_t>(n - 1)].caption);
}

}  // namespace zantiro::ui
