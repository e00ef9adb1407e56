// SPDX-License-Identifier: MIT
// The application tests' one application object is the program's own class.
#include "app/VemoraApp.h"
#include "tests/support/QtTestMain.h"

int main(int argc, char** argv) {
    return vemora::test::RunWindowTests<vemora::CVemoraApp>(argc, argv);
}
