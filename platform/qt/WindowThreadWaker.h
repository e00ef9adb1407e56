// SPDX-License-Identifier: MIT
#pragma once
// Lives on the window thread; any thread may ask it to run a call there soon,
// as a queued call in the window thread's event loop. Requests made while one
// is still pending are folded into it.

#include <QObject>
#include <atomic>
#include <functional>

namespace vemora {

class CWindowThreadWaker : public QObject {
    Q_OBJECT
public:
    // `call` runs on this object's thread once per wake (folded).
    explicit CWindowThreadWaker(std::function<void()> call, QObject* parent = nullptr);

    // Any thread.
    void Wake();
    // The number of queued calls made so far (for tests and the bench).
    unsigned long WakeCount() const { return m_wakes.load(); }

private:
    std::function<void()> m_call;
    std::atomic<bool> m_pending{false};
    std::atomic<unsigned long> m_wakes{0};
};

}  // namespace vemora
