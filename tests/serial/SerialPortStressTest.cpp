// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "serial/SerialPort.h"
#include "tests/serial/TestOwner.h"
#include "sensor/SensorThread.h"

namespace vemora {
namespace {

using test::CTestOwner;

// Iterations: a thousand keeps the ThreadSanitizer stage to seconds;
// VEMORA_STRESS_ITERATIONS asks for more.
int Iterations() {
    const char* text = std::getenv("VEMORA_STRESS_ITERATIONS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 1000;
}

TEST(SerialPortStress, ReopensAndClosesWhileTheSensorStreamsToASlowOwner) {
    SSensorOptions options;
    options.frameRate = 0;  // as fast as the line takes them
    options.autostart = true;
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    CPortMap map;
    map.Assign(5, sensor.SlavePath());

    const std::size_t fds = test::OpenFds();
    const std::size_t threads = test::Threads();
    CTestOwner owner;
    std::size_t handled = 0;
    std::size_t lost = 0;
    owner.onMessage = [&](const PortMessage& m) {
        lost += m.message == WM_PORT_LOST ? 1 : 0;
        // A slow window: now and then a handler takes its time.
        if (++handled % 512 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (owner.messages.size() > 4096) {
            owner.messages.clear();  // keep memory flat; the counts above are kept
        }
    };
    auto port = std::make_unique<CSerialPort>();
    port->SetPortMap(&map);

    const int iterations = Iterations();
    unsigned state = 12345;
    int opens = 0;
    for (int i = 0; i < iterations; ++i) {
        state = state * 1103515245u + 12345u;
        switch ((state >> 16) % 5) {
            case 0:
            case 1:
                // Re-open, also while a monitor runs and is inside a delivery.
                ASSERT_EQ(port->OpenPort(owner.Owner(), 5, 57600, 'N', 8, 1, 3, 512), TRUE);
                ASSERT_EQ(port->StartMonitor(), TRUE);
                ++opens;
                break;
            case 2:
                port->RequestClose();
                ASSERT_TRUE(owner.ServeUntil([&] { return !port->IsOpen(); }));
                break;
            case 3:
                if (port->IsOpen()) {
                    port->QueueWrite("\xF0\xC0\xB0", 3);
                }
                break;
            default: {
                const std::size_t before = handled;
                owner.ServeUntil([&] { return handled >= before + 200 || !port->IsOpen(); },
                                 std::chrono::milliseconds(2000));
                break;
            }
        }
    }
    port.reset();
    EXPECT_GT(opens, 0);
    EXPECT_GT(handled, 0u);
    EXPECT_TRUE(owner.reports.empty()) << owner.reports.front();
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(test::OpenFds(), fds);
    EXPECT_EQ(test::Threads(), threads);
}

}  // namespace
}  // namespace vemora
