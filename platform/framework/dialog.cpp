/*
 * Shows the dialog modally through the owning control's client site, or with no site when the
 * dialog has no owner.
 */
#include "framework/dialog.h"

#include "framework/ole_control.h"

namespace tarn::platform::framework {

int CDialog::DoModal() {
  return show_dialog(owner_ != nullptr ? owner_->client_site() : nullptr, dialog_);
}

}  // namespace tarn::platform::framework
