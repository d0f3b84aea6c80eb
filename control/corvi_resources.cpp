/*
 * Defines the resource data the control reads at run time. The version resource comes from the
 * corvi_version.h macros, and file_version_text turns its file version into text. The about box
 * and property page dialog templates are built from these values.
 */
#include "corvi_resources.h"

#include <cstdio>

#include "corvi_version.h"

namespace corvi {
namespace {

using tarn::platform::framework::DialogItem;
using tarn::platform::framework::DialogTemplate;
using Kind = DialogItem::Kind;

constexpr const char* kDialogFont = "宋体, MS Sans Serif";

}  // namespace

// The file version and the product version both expand from CORVI_VERSION_NUMBERS, so the two
// always agree.
const VersionResource kVersion{
    {CORVI_VERSION_NUMBERS}, {CORVI_VERSION_NUMBERS}, CORVI_VERSION_LANGUAGE,
    CORVI_VERSION_CODE_PAGE, CORVI_COMPANY_NAME,      CORVI_FILE_DESCRIPTION,
    CORVI_INTERNAL_NAME,     CORVI_FILE_NAME,         CORVI_PRODUCT_NAME,
    CORVI_LEGAL_COPYRIGHT,   CORVI_SPECIAL_BUILD};

std::string file_version_text() {
  const int(&v)[4] = kVersion.file_version;
  // The buffer holds four ints of up to 11 characters each, such as -2147483648, plus three dots
  // and the terminator. That is 48 bytes, so snprintf never truncates.
  char text[48];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return text;
}

// The version line calls file_version_text() during static initialization. That is fine because
// kVersion is defined above it in this same file, so it is already initialized.
const DialogTemplate kAboutBoxDialog{
    1,
    DialogTemplate::Style::Modal,
    "关于 Corvi Control",
    260,
    55,
    9,
    kDialogFont,
    {{Kind::Icon, 1, "", 10, 10, 20, 20},
     {Kind::Text, tarn::platform::framework::IDC_STATIC, "Corvi Control 1.0", 40, 10, 170, 8},
     {Kind::Text, tarn::platform::framework::IDC_STATIC, "版本 " + file_version_text(), 40, 25, 170,
      8},
     {Kind::DefaultButton, tarn::platform::framework::IDOK, "确定", 221, 7, 32, 16}}};

const DialogTemplate kPropPageDialog{
    200,
    DialogTemplate::Style::Child,
    "",
    250,
    62,
    9,
    kDialogFont,
    {{Kind::Text, tarn::platform::framework::IDC_STATIC,
      "TODO: 将用于操作 Corvi Control 的属性的控件放置在此对话框上。", 7, 25, 229, 16}}};

}  // namespace corvi
