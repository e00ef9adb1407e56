// SPDX-License-Identifier: MIT
#pragma once
// The owner side of the port engine for a real window: carries the monitor
// thread's notifications and error reports to the window thread and blocks the
// monitor thread until they have been handled there.
//
// Calls made on the window thread itself (the thread that constructed the
// object) are handled at once. A handler may call Serve() or WaitServing(): they
// go on with later requests, and the request being handled counts as done only
// when its handler returns, so a handler must never wait for the end of the
// thread whose message it is handling. The object must outlive every sender.

#include <functional>
#include <memory>
#include <string>

#include "platform/core/PortOwner.h"

namespace vemora {

class CSyncDelivery final : public IPortOwner {
public:
    // The window side; every call runs on the window thread.
    class ITarget {
    public:
        virtual ~ITarget() = default;
        virtual LRESULT OnPortMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
        virtual void ShowErrorReport(const std::string& text) = 0;
        // After the messages of one hand-over were handled: a point to show them.
        virtual void OnMessagesHandled() {}
    };

    // `wakeWindowThread` is called on the monitor thread when work is pending and
    // must make the window thread call Serve() soon (a queued call in the event
    // loop). It may be empty when the window thread itself waits in WaitServing.
    CSyncDelivery(ITarget& target, std::function<void()> wakeWindowThread);
    ~CSyncDelivery() override;
    CSyncDelivery(const CSyncDelivery&) = delete;
    CSyncDelivery& operator=(const CSyncDelivery&) = delete;

    // Window thread: handles what is pending, then returns.
    void Serve();
    // Window thread: the window is gone. Pending and later calls are dropped
    // (their senders return at once); WaitServing goes on working.
    void Detach();

    void SendMessages(std::span<const PortMessage> messages) override;
    void ReportError(const std::string& text) override;
    void WaitServing(const std::function<bool()>& done) override;
    void WakeWaiter() override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace vemora
