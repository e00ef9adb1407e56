// SPDX-License-Identifier: MIT
#pragma once
// A bench runs with nobody at the screen: a box the program would show is printed on
// stderr and answered at once, so a run never waits for a click.

#include <cstdio>

#include "platform/qt/WinApp.h"

namespace vemora::bench {

inline void PrintBoxesOnStderr(CWinApp& app) {
    app.SetMessageBoxPresenter([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", r.text.toUtf8().constData());
        return IDOK;
    });
}

}  // namespace vemora::bench
