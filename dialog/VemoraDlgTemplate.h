// SPDX-License-Identifier: MIT
#pragma once
// The main window's template IDD_VEMORA_DIALOG: caption, size, font, styles and
// every control in template (= tab) order.

#include "platform/qt/DialogTemplate.h"

namespace vemora {

DialogTemplate VemoraDlgTemplate();

}  // namespace vemora
