// SPDX-License-Identifier: MIT
#include "tests/support/QtTestMain.h"

// Runs the linked tests with CWinApp as their one application object.
int main(int argc, char** argv) {
    return vemora::test::RunWindowTests<vemora::CWinApp>(argc, argv);
}
