// SPDX-License-Identifier: MIT
#pragma once
// The toolkit's own identifiers: the dialog end codes, which are also the ids of the
// buttons that end a dialog, and the id of controls nobody addresses.

namespace vemora {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_STATIC = -1;

}  // namespace vemora
