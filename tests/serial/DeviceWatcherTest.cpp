// SPDX-License-Identifier: MIT
#include "serial/DeviceWatcher.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "sensor/PseudoTerminal.h"
#include "sensor/SensorThread.h"

namespace vemora {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 5000;

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

// Waits until the watcher finds the device, taking every wake-up in between.
bool WaitPresent(CDeviceWatcher& watcher) {
    for (int wakes = 0; wakes < 100; ++wakes) {
        if (!Readable(watcher.Fd(), kWaitMs)) {
            return false;
        }
        if (watcher.Check()) {
            return true;
        }
    }
    return false;
}

class DeviceWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vemora-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    fs::path m_folder;
};

// The sensor model hangs up, its link goes, and a new pseudo-terminal comes behind the
// link: the watcher wakes for it. (It also wakes for any pseudo-terminal made meanwhile, since
// it watches the link target's folder.)
TEST_F(DeviceWatcherTest, WakesWhenALinkComesBack) {
    SSensorOptions options;
    options.hangupAfterSeconds = 0.2;
    options.comeBackAfter = 1.0;
    options.link = (m_folder / "sensor").string();
    CSensorThread sensor(options);
    ASSERT_TRUE(sensor.IsOk()) << sensor.Error();
    ASSERT_TRUE(CDeviceWatcher::IsPresent(options.link));

    CDeviceWatcher watcher;
    ASSERT_TRUE(watcher.Watch({options.link}, nullptr));
    EXPECT_TRUE(watcher.Check());
    // Gone: the link is removed with the line.
    while (CDeviceWatcher::IsPresent(options.link)) {
        ASSERT_TRUE(Readable(watcher.Fd(), kWaitMs));
        watcher.Check();
    }
    EXPECT_FALSE(watcher.Check());
    ASSERT_TRUE(WaitPresent(watcher));
    EXPECT_TRUE(sensor.WaitForComebacks(1, std::chrono::milliseconds(kWaitMs)));
}

// A stable-name folder that is not there yet (it goes with the last device in it): the
// watcher follows the folder's creation and then the name made in it.
TEST_F(DeviceWatcherTest, FollowsAFolderThatAppearsFirst) {
    auto pty = CPseudoTerminal::Open(nullptr);
    ASSERT_TRUE(pty.has_value());
    const fs::path byId = m_folder / "by-id";
    const fs::path name = byId / "usb-sensor-if00";

    CDeviceWatcher watcher;
    ASSERT_TRUE(watcher.Watch({"/nonexistent-folder/ttyX", name.string()}, nullptr));
    EXPECT_FALSE(watcher.Check());
    // Nothing changed, so nothing wakes it: watching adds no events of its own.
    EXPECT_FALSE(Readable(watcher.Fd(), 100));
    fs::create_directory(byId);
    ASSERT_TRUE(Readable(watcher.Fd(), kWaitMs));
    EXPECT_FALSE(watcher.Check());
    fs::create_symlink(pty->SlavePath(), name);
    ASSERT_TRUE(WaitPresent(watcher));
}

// A plain file at the path is no device; Stop ends the watch.
TEST_F(DeviceWatcherTest, OnlyACharacterDeviceCounts) {
    const fs::path path = m_folder / "ttyFake";
    CDeviceWatcher watcher;
    ASSERT_TRUE(watcher.Watch({path.string()}, nullptr));
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    ASSERT_TRUE(Readable(watcher.Fd(), kWaitMs));
    EXPECT_FALSE(watcher.Check());
    watcher.Stop();
    EXPECT_FALSE(watcher.IsWatching());
    EXPECT_EQ(watcher.Fd(), -1);
    EXPECT_FALSE(watcher.Check());
}

}  // namespace
}  // namespace vemora
