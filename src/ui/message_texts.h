#pragma once
// The texts and captions of the window's message boxes and of the summary
// window, in one place so a widget and its test use the same words. Plain
// constants without Qt; any thread.

#include "store/settings_file.h"

namespace zantiro::ui {

inline constexpr const char* kNoticeCaption = "提示";
inline constexpr const char* kInformationCaption = "信息：";
inline constexpr const char* kFriendlyNoticeCaption = "温馨提示：";

// "更改": the chosen file name has nothing before its first ".".
inline constexpr const char* kCheckFileNameMessage = "请检查文件名是否正确！";
// The run button with an empty save path box.
inline constexpr const char* kCheckSavePathMessage = "请检查保存的文件名是否正确！";

// "保存配置": the first under kInformationCaption, the second under kNoticeCaption.
inline constexpr const char* kChooseFailureHandlingMessage = store::kChooseFailureHandlingMessage;
inline constexpr const char* kSavedMessage = store::kSavedMessage;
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

}  // namespace zantiro::ui
