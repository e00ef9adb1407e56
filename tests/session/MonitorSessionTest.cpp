// SPDX-License-Identifier: MIT
// The monitoring session on real pseudo-terminals: the test's readings and events for the
// sinks, and the reconnect policy (which device is opened again, and when), with the
// device identity given through the session's lookup (pseudo-terminals have no USB).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "measure/BareRxWindow.h"
#include "sensor/PseudoTerminal.h"
#include "serial/EventFd.h"
#include "serial/PortMap.h"
#include "session/MonitorSession.h"
#include "tests/support/FakeDeviceTree.h"
#include "tests/support/PollIo.h"

namespace vemora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const test::Bytes kTemperatureFrame{0xFC, 0xC0, 0x01, 0x6D, 0x00};  // 36.5
const test::Bytes kPulseFrame{0xF0, 0xC0, 0x00, 0x48, 0x00};        // 72

struct SSeen {
    std::string what;  // an event's name, or "reading"
    bool inTest = false;
    DWORD elapsedMs = 0;
    std::string device;
};

class CSink final : public IMonitorSink {
public:
    void OnReading(const SReading& r) override {
        m_seen.push_back({"reading", r.inTest, r.elapsedMs, {}});
    }
    void OnEvent(const SMonitorEvent& e) override {
        m_seen.push_back(
            {std::string(EventName(e.event)), e.inTest, e.elapsedMs, std::string(e.device)});
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const SSeen& s : m_seen) {
            if (s.what != "reading") {
                names.push_back(s.what);
            }
        }
        return names;
    }
    int Count(const std::string& what) const {
        int n = 0;
        for (const SSeen& s : m_seen) {
            n += s.what == what ? 1 : 0;
        }
        return n;
    }
    std::vector<SSeen> m_seen;
};

class CView final : public IMonitorSessionView {
public:
    void ShowErrorReport(const std::string& text) override { m_reports.push_back(text); }
    void OnPortLost() override { ++m_lost; }
    void OnReconnected() override { ++m_reconnected; }
    void OnOtherDevice(const std::string& text) override { m_other.push_back(text); }
    std::vector<std::string> m_reports;
    std::vector<std::string> m_other;
    int m_lost = 0;
    int m_reconnected = 0;
};

// A device a test can take away and bring back: a pseudo-terminal behind a link the session
// opens, with the identity the lookup tells for it.
struct SDevice {
    CPseudoTerminal pty;
    SDeviceIdentity identity;
};

SDeviceIdentity Usb(const std::string& serial, const std::string& stableName = {}) {
    return {serial, "0403", "6001", stableName};
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("vemora-session-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "by-id");
        fs::create_directories(m_folder / "lock");  // apart: its files would wake the watch
        ASSERT_EQ(m_wake.Create(), 0);
        m_session.SetLockDirectory((m_folder / "lock").string());
        m_session.AddSink(&m_sink);
        m_session.SetIdentityLookup([this](const std::string& path) {
            std::error_code ec;
            const auto it = m_identities.find(fs::canonical(path, ec).string());
            return it == m_identities.end() ? SDeviceIdentity() : it->second;
        });
    }
    void TearDown() override {
        m_session.Shutdown(true);
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    std::optional<SDevice> NewDevice(SDeviceIdentity identity = {}) {
        std::string error;
        auto pty = CPseudoTerminal::Open(&error);
        if (!pty || !pty->HoldSlave(&error)) {
            ADD_FAILURE() << error;
            return std::nullopt;
        }
        m_identities[fs::canonical(pty->SlavePath()).string()] = identity;
        return SDevice{std::move(*pty), std::move(identity)};
    }
    // Points the link at path in one step (as udev re-points a by-id name), or removes it.
    void Point(const fs::path& link, const std::string& path) {
        const fs::path temporary = link.string() + ".new";
        fs::remove(temporary);
        if (path.empty()) {
            fs::remove(link);
            return;
        }
        fs::create_symlink(path, temporary);
        fs::rename(temporary, link);
    }
    // Opens COM1 at path as the window's port button does, monitored and told opened.
    bool OpenAt(const std::string& path) {
        m_map.Assign(1, path);
        m_session.SetPortMap(&m_map);
        if (!m_session.Open(SLineSettings{})) {
            return false;
        }
        m_session.Monitor();
        m_session.ShowPort(true);
        return true;
    }
    // The owner's loop, bounded.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds most = 5s) {
        const auto deadline = Clock::now() + most;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd fds[2] = {{m_wake.Fd(), POLLIN, 0}, {m_session.Fd(), POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 50)));
            if (fds[0].revents != 0) {
                m_wake.Reset();
                m_session.Serve();
            }
            if (fds[1].revents != 0) {
                m_session.OnReady();
            }
        }
        return true;
    }
    void PumpFor(std::chrono::milliseconds time) {
        PumpUntil([] { return false; }, time);
    }
    bool Send(const SDevice& device, const test::Bytes& bytes) {
        return test::WriteAll(device.pty.MasterFd(), bytes);
    }
    // What the session wrote to the device (the commands), within a short wait.
    test::Bytes Written(const SDevice& device, std::size_t most = 3, int timeoutMs = 300) {
        test::Bytes got;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < most && Clock::now() < deadline) {
            PumpFor(20ms);
            const test::Bytes more = test::ReadUpTo(device.pty.MasterFd(), most - got.size(), 0);
            got.insert(got.end(), more.begin(), more.end());
        }
        return got;
    }
    bool ReadingCame(std::size_t before) {
        return PumpUntil([&] {
            for (std::size_t i = before; i < m_sink.m_seen.size(); ++i) {
                if (m_sink.m_seen[i].what == "reading") {
                    return true;
                }
            }
            return false;
        });
    }
    // The running device goes away: its line hangs up and its names go.
    void Lose(SDevice& device, const std::vector<fs::path>& links) {
        device.pty.Hangup();
        for (const fs::path& link : links) {
            Point(link, {});
        }
        ASSERT_TRUE(PumpUntil([&] { return m_view.m_lost == 1; }));
    }

    fs::path m_folder;
    std::map<std::string, SDeviceIdentity> m_identities;  // by the device's real path
    CPortMap m_map;
    CBareRxWindow m_window;
    CSink m_sink;
    CView m_view;
    CEventFd m_wake;
    CMonitorSession m_session{m_window, m_view, [this] { m_wake.Signal(); }};
};

const test::Bytes kStart(kStartCommand.begin(), kStartCommand.end());
const test::Bytes kStop(kStopCommand.begin(), kStopCommand.end());

// After 停止测试 readings are no test's: no elapsed time for any sink, though the window's
// minutes still count from the last start; the port's close after the stop has no time.
TEST_F(SessionTest, AfterAStopReadingsAndTheCloseAreOutsideTheTest) {
    auto device = NewDevice();
    ASSERT_TRUE(device);
    ASSERT_TRUE(OpenAt(device->pty.SlavePath()));
    ASSERT_TRUE(m_session.StartTest());
    // The engine drops unread input before it writes: frames go once the command is out.
    ASSERT_EQ(Written(*device, 3, 2000), kStart);
    std::size_t mark = m_sink.m_seen.size();
    ASSERT_TRUE(Send(*device, kTemperatureFrame));
    ASSERT_TRUE(ReadingCame(mark));
    EXPECT_TRUE(m_sink.m_seen.back().inTest);
    PumpFor(20ms);
    ASSERT_TRUE(m_session.StopTest());
    EXPECT_EQ(m_sink.m_seen.back().what, "test-stopped");
    EXPECT_TRUE(m_sink.m_seen.back().inTest) << "the stop is the test's last event";
    EXPECT_NE(m_session.Pipeline().m_dwStartTick, 0u) << "the minutes count from the last start";
    ASSERT_EQ(Written(*device, 3, 2000), kStop);

    mark = m_sink.m_seen.size();
    ASSERT_TRUE(Send(*device, kPulseFrame));
    ASSERT_TRUE(ReadingCame(mark));
    EXPECT_FALSE(m_sink.m_seen.back().inTest);
    EXPECT_EQ(m_sink.m_seen.back().elapsedMs, 0u);
    m_session.Shutdown(true);
    EXPECT_EQ(m_sink.m_seen.back().what, "port-closed");
    EXPECT_FALSE(m_sink.m_seen.back().inTest);
}

// A start refused on a closed port starts no test for the sinks.
TEST_F(SessionTest, AStartRefusedOnAClosedPortLeavesReadingsOutsideATest) {
    auto device = NewDevice();
    ASSERT_TRUE(device);
    EXPECT_FALSE(m_session.StartTest());
    EXPECT_NE(m_session.Pipeline().m_dwStartTick, 0u);
    ASSERT_TRUE(OpenAt(device->pty.SlavePath()));
    const std::size_t mark = m_sink.m_seen.size();
    ASSERT_TRUE(Send(*device, kTemperatureFrame));
    ASSERT_TRUE(ReadingCame(mark));
    EXPECT_FALSE(m_sink.m_seen.back().inTest);
    EXPECT_EQ(m_sink.Count("test-started"), 0);
}

// A hub glitch swaps the numbers: the lost sensor's path now leads to another device. It is
// not opened and gets no command; the sinks and the face hear of it once.
TEST_F(SessionTest, AnotherDeviceAtTheLostPathIsToldAndNotOpened) {
    const fs::path link = m_folder / "ttyUSB0";
    auto bedA = NewDevice(Usb("BED-A"));
    ASSERT_TRUE(bedA);
    Point(link, bedA->pty.SlavePath());
    m_session.SetReconnect(true);
    ASSERT_TRUE(OpenAt(link.string()));
    ASSERT_TRUE(m_session.StartTest());
    Lose(*bedA, {link});
    ASSERT_TRUE(m_session.WaitingForDevice());

    auto bedB = NewDevice(Usb("BED-B"));
    ASSERT_TRUE(bedB);
    Point(link, bedB->pty.SlavePath());
    ASSERT_TRUE(PumpUntil([&] { return !m_view.m_other.empty(); }));
    PumpFor(300ms);
    EXPECT_TRUE(Written(*bedB).empty()) << "no start command for another bed's sensor";
    EXPECT_FALSE(m_session.Port().IsOpen());
    EXPECT_TRUE(m_session.WaitingForDevice());
    EXPECT_EQ(m_sink.Count("other-device"), 1);
    EXPECT_EQ(m_sink.Count("port-reconnected"), 0);
    EXPECT_NE(m_view.m_other.front().find("BED-B"), std::string::npos) << m_view.m_other.front();
}

// The lost sensor comes back at another number while yet another device takes its old one:
// it is found through its stable name, opened there, and the test goes on.
TEST_F(SessionTest, TheLostDeviceIsFoundAtAnotherNumberThroughItsStableName) {
    const fs::path usb0 = m_folder / "ttyUSB0";
    const fs::path usb1 = m_folder / "ttyUSB1";
    const fs::path byId = m_folder / "by-id" / "usb-Vemora_BED-A-if00";
    auto first = NewDevice(Usb("BED-A", byId.string()));
    ASSERT_TRUE(first);
    Point(usb0, first->pty.SlavePath());
    Point(byId, first->pty.SlavePath());
    m_session.SetReconnect(true);
    ASSERT_TRUE(OpenAt(usb0.string()));
    ASSERT_TRUE(m_session.StartTest());
    Lose(*first, {usb0, byId});

    auto stranger = NewDevice(Usb("BED-B"));
    auto back = NewDevice(Usb("BED-A", byId.string()));
    ASSERT_TRUE(stranger && back);
    Point(usb0, stranger->pty.SlavePath());
    Point(usb1, back->pty.SlavePath());
    Point(byId, back->pty.SlavePath());
    ASSERT_TRUE(PumpUntil([&] { return m_view.m_reconnected == 1; }));
    EXPECT_EQ(Written(*back, 3, 2000), kStart) << "the running test resumes on the same sensor";
    EXPECT_TRUE(Written(*stranger).empty());
    EXPECT_EQ(m_sink.m_seen.back().what, "port-reconnected");
    EXPECT_EQ(m_sink.m_seen.back().device, byId.string());
    const std::size_t mark = m_sink.m_seen.size();
    ASSERT_TRUE(Send(*back, kTemperatureFrame));
    ASSERT_TRUE(ReadingCame(mark));
    EXPECT_TRUE(m_sink.m_seen.back().inTest);
}

// COM1 by the n-th-device rule; after a hub glitch the numbers are swapped and no stable
// name exists: the lost sensor is found among the devices present by its USB identity (its
// serial number) and opened where it is now, not as whatever COM1 now names.
TEST_F(SessionTest, WithoutAStableNameTheLostDeviceIsFoundByItsIdentity) {
    test::CFakeDeviceTree tree;
    const auto plug = [&](const std::string& name, const std::string& pty) {
        fs::create_directories(fs::path(tree.Tree().sysClassTty) / name);
        Point(tree.Dev(name), pty);
    };
    const auto unplug = [&](const std::string& name) {
        fs::remove_all(fs::path(tree.Tree().sysClassTty) / name);
        Point(tree.Dev(name), {});
    };
    auto first = NewDevice(Usb("BED-A"));
    ASSERT_TRUE(first);
    plug("ttyUSB0", first->pty.SlavePath());
    m_map = CPortMap(tree.Tree());  // no path given: COM1 is the first device present
    m_session.SetPortMap(&m_map);
    m_session.SetReconnect(true);
    ASSERT_TRUE(m_session.Open(SLineSettings{}));
    m_session.Monitor();
    m_session.ShowPort(true);
    ASSERT_EQ(m_session.Port().LastDevicePath(), tree.Dev("ttyUSB0"));
    ASSERT_TRUE(m_session.StartTest());
    first->pty.Hangup();
    unplug("ttyUSB0");
    ASSERT_TRUE(PumpUntil([&] { return m_view.m_lost == 1; }));

    auto stranger = NewDevice(Usb("BED-B"));
    auto back = NewDevice(Usb("BED-A"));
    ASSERT_TRUE(stranger && back);
    plug("ttyUSB1", back->pty.SlavePath());
    plug("ttyUSB0", stranger->pty.SlavePath());
    ASSERT_TRUE(PumpUntil([&] { return m_view.m_reconnected == 1; }));
    EXPECT_EQ(m_sink.m_seen.back().what, "port-reconnected");
    EXPECT_EQ(m_sink.m_seen.back().device, tree.Dev("ttyUSB1"));
    EXPECT_EQ(Written(*back, 3, 2000), kStart);
    EXPECT_TRUE(Written(*stranger).empty());
}

// The device is back but busy for a second (another program holds its lock): nothing in
// /dev changes when the lock goes, so the session looks again by the clock.
TEST_F(SessionTest, AReturningDeviceHeldBusyIsOpenedWithinTheBackOff) {
    const fs::path link = m_folder / "sensor";
    auto first = NewDevice();
    ASSERT_TRUE(first);
    Point(link, first->pty.SlavePath());
    m_session.SetReconnect(true);
    ASSERT_TRUE(OpenAt(link.string()));
    Lose(*first, {link});

    auto back = NewDevice();
    ASSERT_TRUE(back);
    CUniqueFd holder = test::OpenLine(back->pty.SlavePath());
    ASSERT_TRUE(holder.IsValid());
    ASSERT_EQ(::flock(holder.Get(), LOCK_EX | LOCK_NB), 0);
    Point(link, back->pty.SlavePath());
    PumpFor(1000ms);
    EXPECT_EQ(m_view.m_reconnected, 0);
    holder.Reset();  // the lock goes; no event in /dev says so
    const auto released = Clock::now();
    ASSERT_TRUE(PumpUntil([&] { return m_view.m_reconnected == 1; }, 6s));
    EXPECT_LT(Clock::now() - released, 4500ms) << "tried again at 1 s, then 2 s";
    EXPECT_EQ(m_sink.Count("port-reconnected"), 1);
}

// 停止测试 during the outage ends the test (told at once); the returning sensor gets no
// start command and its readings are no test's.
TEST_F(SessionTest, AStopDuringTheOutageHoldsWhenTheDeviceReturns) {
    const fs::path link = m_folder / "sensor";
    auto first = NewDevice();
    ASSERT_TRUE(first);
    Point(link, first->pty.SlavePath());
    m_session.SetReconnect(true);
    ASSERT_TRUE(OpenAt(link.string()));
    ASSERT_TRUE(m_session.StartTest());
    Lose(*first, {link});
    EXPECT_FALSE(m_session.StopTest()) << "refused: the port is not open";
    EXPECT_EQ(m_sink.Names().back(), "test-stopped");
    EXPECT_FALSE(m_session.TestRunning());

    auto back = NewDevice();
    ASSERT_TRUE(back);
    Point(link, back->pty.SlavePath());
    ASSERT_TRUE(PumpUntil([&] { return m_view.m_reconnected == 1; }));
    EXPECT_TRUE(Written(*back, 3, 500).empty()) << "no start command after the stop";
    const std::size_t mark = m_sink.m_seen.size();
    ASSERT_TRUE(Send(*back, kPulseFrame));
    ASSERT_TRUE(ReadingCame(mark));
    EXPECT_FALSE(m_sink.m_seen.back().inTest);
}

}  // namespace
}  // namespace vemora
