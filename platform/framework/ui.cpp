/*
 * Sends message boxes and dialogs to the host's client site when there is one; without one, the
 * text goes to show_on_screen, else to stderr, and the answer is IDOK.
 */
#include "framework/ui.h"

#include <cstdio>

#include "framework/screen_message.h"

namespace tarn::platform::framework {

int show_message_box(IClientSite* site, const std::string& text, const std::string& caption,
                     std::uint32_t style) {
  if (site != nullptr) return site->ShowMessageBox(text, caption, style);
  if (!show_on_screen(text, caption))
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  return IDOK;
}

int show_dialog(IClientSite* site, const DialogTemplate& dialog) {
  if (site != nullptr) return site->ShowDialog(dialog);
  std::string lines;  // the dialog's texts and button, one per line
  for (const auto& item : dialog.items) {
    // Icons carry no text, so only texts and buttons become indented lines.
    if (item.kind != DialogItem::Kind::Icon) lines += "  " + item.text + "\n";
  }
  if (!show_on_screen(lines, dialog.caption))
    std::fprintf(stderr, "[%s]\n%s", dialog.caption.c_str(), lines.c_str());
  return IDOK;
}

}  // namespace tarn::platform::framework
