// SPDX-License-Identifier: MIT
#pragma once
// What the window tests share: COM1 on a real pseudo-terminal (the test plays
// the sensor on the master side), message boxes answered and recorded, and
// bounded waits. Every wait ends by itself; none spins.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog/VemoraDlg.h"
#include "platform/core/UniqueFd.h"
#include "platform/qt/EventLoopWait.h"
#include "platform/qt/WinApp.h"
#include "res/resource.h"
#include "serial/PortMap.h"
#include "tests/support/PollIo.h"
#include "tests/support/QtWaits.h"
#include "sensor/PseudoTerminal.h"

namespace vemora::test {

inline constexpr const char* kMissingDevice = "/dev/vemora-test-no-such-device";

struct RecordedBox {
    MessageBoxRequest request;
    bool windowVisible;
    bool lampOpen;
};

// A fixture with COM1 on a pseudo-terminal and the box presenter recording.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        auto pty = CPseudoTerminal::Open(&error);
        ASSERT_TRUE(pty) << error;
        m_pty.emplace(std::move(*pty));
        // Our own slave descriptor, opened before the engine's exclusive open:
        // it reads back the line settings and keeps the line from hanging up.
        m_slave = CUniqueFd(::open(m_pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_GE(m_slave.Get(), 0);
        m_map.Assign(1, m_pty->SlavePath());
        for (unsigned n = 2; n <= 16; ++n) {
            m_map.Assign(n, kMissingDevice);
        }
        AfxGetApp()->SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
            m_boxes.push_back(
                {request, m_dlg && m_dlg->isVisible(), m_dlg && m_dlg->LampShowsOpen()});
            return IDOK;
        });
    }

    void TearDown() override {
        m_dlg.reset();
        AfxGetApp()->m_pMainWnd = nullptr;
        AfxGetApp()->SetMessageBoxPresenter([](const MessageBoxRequest& request) {
            ADD_FAILURE() << "unexpected message box: " << request.text.toStdString();
            return IDOK;
        });
    }

    // Builds the main window (set-up included) without a modal loop.
    CVemoraDlg& MakeDialog(IMonitorSink* sink = nullptr) {
        m_dlg = std::make_unique<CVemoraDlg>(nullptr);
        m_dlg->SetPortMap(&m_map);
        m_dlg->SetMonitorSink(sink);
        AfxGetApp()->m_pMainWnd = m_dlg.get();
        m_dlg->Create();
        return *m_dlg;
    }

    QWidget* Item(int id) const { return m_dlg->GetDlgItem(id); }
    QString Text(int id) const {
        m_dlg->FlushDisplay();
        if (auto* label = qobject_cast<QLabel*>(Item(id))) {
            return label->text();
        }
        if (auto* button = qobject_cast<QPushButton*>(Item(id))) {
            return button->text();
        }
        return {};
    }
    void Click(int id) { qobject_cast<QPushButton*>(Item(id))->click(); }
    // As the operator choosing an item from the list.
    void Choose(int comboId, int index) {
        auto* combo = qobject_cast<QComboBox*>(Item(comboId));
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    int Master() const { return m_pty->MasterFd(); }
    bool Send(const Bytes& bytes) { return WriteAll(Master(), bytes); }
    // Reads what the engine wrote, running the event loop meanwhile: the monitor
    // thread may be waiting for the window thread before it writes.
    Bytes Receive(std::size_t n) {
        Bytes got;
        WaitUntil([&] {
            const Bytes more = ReadUpTo(Master(), n - got.size(), 1);
            got.insert(got.end(), more.begin(), more.end());
            return got.size() >= n;
        });
        return got;
    }
    speed_t LineSpeed() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(m_slave.Get(), &t), 0);
        return ::cfgetospeed(&t);
    }
    // True once the monitor thread hands bytes to the window again: a marker byte
    // sent on the line shows up in the receive text.
    // The receive text stays at a group boundary: the marker is followed by four
    // filler bytes that complete its group.
    bool MonitorDelivers() {
        const bool marked = Send({0x5A}) && WaitUntil([&] {
                                const std::string& t = m_dlg->RxView().Text();
                                return t.size() >= 3 && t.ends_with("5A ");
                            });
        return marked && Send({0, 0, 0, 0}) && WaitUntil([&] { return m_dlg->RxText().empty(); });
    }
    std::vector<QString> BoxTexts() const {
        std::vector<QString> texts;
        for (const RecordedBox& box : m_boxes) {
            texts.push_back(box.request.text.section(QLatin1Char('\n'), 0, 0));
        }
        return texts;
    }

    std::optional<CPseudoTerminal> m_pty;
    CUniqueFd m_slave;
    CPortMap m_map;
    std::vector<RecordedBox> m_boxes;
    std::unique_ptr<CVemoraDlg> m_dlg;
};

}  // namespace vemora::test
