#pragma once
// The texts and captions of the window's message boxes and of the summary
// window, in one place so a widget and its test use the same words. Plain
// constants without Qt; any thread.

#include "model/settings.h"

namespace zantiro::ui {

inline constexpr const char* kNoticeCaption = "提示";
inline constexpr const char* kInformationCaption = "信息：";
inline constexpr const char* kFriendlyNoticeCaption = "温馨提示：";

// "更改": the chosen file name has nothing before its first ".".
inline constexpr const char* kCheckFileNameMessage = "请检查文件名是否正确！";
// The run button with an empty save path box.
inline constexpr const char* kCheckSavePathMessage = "请检查保存的文件名是否正确！";

// "保存配置": the first under kInformationCaption, the second under kNoticeCaption.
inline constexpr const char* kChooseFailureHandlingMessage = model::kChooseFailureHandlingMessage;
inline constexpr const char* kSavedMessage = model::kSavedMessage;
// A save that could not write the file, followed by the reason.
inline constexpr const char* kSaveFailedPrefix = "配置没有保存：";

// The list commands.
inline constexpr const char* kListExportedMessage =
    "宝贝列表已经成功导出！";  // kInformationCaption
inline constexpr const char* kListImportedMessage =
    "已经成功导入宝贝列表！";  // kFriendlyNoticeCaption

// The summary window at the end of a run; each total follows its prefix in decimal.
inline constexpr const char* kSummaryCaption = "复制完成！";
inline constexpr const char* kSummaryHeading = "复制已经完成：";
inline constexpr const char* kSummaryTotalPrefix = "下载总数： ";
inline constexpr const char* kSummarySucceededPrefix = "成功下载： ";
inline constexpr const char* kSummaryFailedPrefix = "下载失败： ";
// Below the totals when the package could not be written, with the reason,
// and where the collected lines were kept instead.
inline constexpr const char* kSummaryPackageFailedPrefix = "数据包写入失败：";
inline constexpr const char* kSummaryRescuedPrefix = "数据已另存到：";
// When items failed: where their list was written, and the two buttons.
inline constexpr const char* kSummaryFailedListPrefix = "失败列表：";
inline constexpr const char* kViewFailuresCaption = "查看失败";
inline constexpr const char* kRetryFailuresCaption = "重试失败";

// The window "查看失败" opens.
inline constexpr const char* kFailureListCaption = "下载失败的宝贝";
inline constexpr const char* kFailureIdHeader = "ID";
inline constexpr const char* kFailureNameHeader = "名称";
inline constexpr const char* kFailureReasonHeader = "失败原因";
inline constexpr const char* kFailureListPathPrefix = "失败列表文件：";
inline constexpr const char* kFailureListNotWritten = "失败列表文件没有写成";
inline constexpr const char* kCopySelectedRowsCaption = "复制选中行";

// A run of the save path that never wrote its package: its items done, its
// total and when it began fill the three places, under kNoticeCaption.
inline constexpr const char* kResumeQuestion =
    "上次的下载没有完成：已完成 %1/%2 个宝贝（开始于 %3）。\n是否继续上次的下载？";
inline constexpr const char* kResumeButton = "继续";
inline constexpr const char* kStartAfreshButton = "重新开始";
inline constexpr const char* kCancelButton = "取消";
// Starting afresh could not remove what the abandoned run left, and why.
inline constexpr const char* kDiscardFailedPrefix = "上次的下载没有清除：";

// The log line of "去除重复宝贝", before the number of rows removed.
inline constexpr const char* kDuplicatesRemovedPrefix = "去除重复宝贝：删除了 ";
inline constexpr const char* kDuplicatesRemovedSuffix = " 个重复的宝贝";

// The start button while the files before a start are read or cleared.
inline constexpr const char* kPreparingCaption = "正在准备…";
// A start onto a package file that is there (its path below), under kNoticeCaption.
inline constexpr const char* kReplacePackageQuestion = "数据包已经存在，是否覆盖？";
inline constexpr const char* kReplaceButton = "覆盖";
inline constexpr const char* kSaveAsButton = "另存为…";
// The summary window's "打开文件夹", and what it says when no program opens
// the folder (the folder follows).
inline constexpr const char* kOpenFolderCaption = "打开文件夹";
inline constexpr const char* kFolderNotOpenedMessage = "没有程序能打开文件夹：";
// The start page's "使用说明" when no program opens the help page (its address follows).
inline constexpr const char* kHelpNotOpenedMessage = "没有程序能打开使用说明：";

}  // namespace zantiro::ui
