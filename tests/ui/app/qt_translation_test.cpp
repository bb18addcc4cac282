// Qt's own texts in Chinese: the translation the start loads, from beside the
// program first (a portable copy or the package's share folder), else from
// Qt's own folder.

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "ui/window_program.h"

namespace zantiro::ui {
namespace {

namespace fs = std::filesystem;

fs::path qt_translation() {
  return fs::path(QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()) /
         "qtbase_zh_CN.qm";
}

struct TranslationCase {
  const char* name;
  // Lays out the program folder; returns the file the start must load.
  std::function<fs::path(const fs::path& program_dir)> lay_out;
};

class QtTranslation : public ::testing::TestWithParam<TranslationCase> {
 protected:
  void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_P(QtTranslation, MakesQtsOwnButtonsChinese) {
  if (!fs::exists(qt_translation())) {
    GTEST_SKIP() << qt_translation() << " is missing: install qt6-translations-l10n";
  }
  testing::TempDir dir{"zantiro-translation"};
  const fs::path program_dir = dir / "usr" / "bin";
  fs::create_directories(program_dir);
  const fs::path expected = GetParam().lay_out(program_dir);
  {
    QTranslator translator;
    const std::string loaded = install_qt_translation(translator, program_dir);
    EXPECT_EQ(fs::weakly_canonical(loaded), fs::weakly_canonical(expected));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
  }
  // Gone with its translator: the next case starts from Qt's English.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

fs::path copy_into(const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy_file(qt_translation(), folder / "qtbase_zh_CN.qm");
  return folder / "qtbase_zh_CN.qm";
}

INSTANTIATE_TEST_SUITE_P(
    Places, QtTranslation,
    ::testing::Values(
        TranslationCase{"BesideTheProgram",
                        [](const fs::path& program) {
                          copy_into(program / ".." / "share" / "zantiro" / "translations");
                          return copy_into(program / "translations");
                        }},
        TranslationCase{"InThePackagesShareFolder",
                        [](const fs::path& program) {
                          return copy_into(program / ".." / "share" / "zantiro" / "translations");
                        }},
        TranslationCase{"InQtsOwnFolder", [](const fs::path&) { return qt_translation(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::ui
