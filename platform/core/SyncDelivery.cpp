// SPDX-License-Identifier: MIT
#include "platform/core/SyncDelivery.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace vemora {

namespace {

// One call of the monitor thread waiting to be handled on the window thread. It
// lives on the sender's stack; the queue only points at it.
struct Request {
    std::span<const PortMessage> messages;
    const std::string* errorText = nullptr;
    bool done = false;
};

}  // namespace

struct CSyncDelivery::State {
    State(ITarget& t, std::function<void()> w) : target(t), wake(std::move(w)) {}

    ITarget& target;
    std::function<void()> wake;
    const std::thread::id windowThread = std::this_thread::get_id();

    std::mutex lock;
    std::condition_variable windowCv;  // the window thread: work queued or WakeWaiter()
    std::condition_variable senderCv;  // senders: their request was handled or dropped
    std::deque<Request*> queue;
    std::uint64_t wakeGeneration = 0;
    bool detached = false;

    void Deliver(Request& request);
};

CSyncDelivery::CSyncDelivery(ITarget& target, std::function<void()> wakeWindowThread)
    : m_state(std::make_unique<State>(target, std::move(wakeWindowThread))) {}

CSyncDelivery::~CSyncDelivery() {
    Detach();
}

namespace {

void Handle(CSyncDelivery::ITarget& target, const Request& request) {
    if (request.errorText != nullptr) {
        target.ShowErrorReport(*request.errorText);
        return;
    }
    for (const PortMessage& m : request.messages) {
        target.OnPortMessage(m.message, m.wParam, m.lParam);
    }
    target.OnMessagesHandled();
}

}  // namespace

// Queues the request, wakes the window thread and blocks until it was handled or dropped.
void CSyncDelivery::State::Deliver(Request& request) {
    if (std::this_thread::get_id() == windowThread) {
        // Already on the window thread (e.g. a report from OpenPort): queuing would
        // wait for ourselves.
        {
            std::lock_guard guard(lock);
            if (detached) {
                return;
            }
        }
        Handle(target, request);
        return;
    }
    {
        std::lock_guard guard(lock);
        if (detached) {
            return;
        }
        queue.push_back(&request);
    }
    windowCv.notify_all();
    if (wake) {
        wake();
    }
    std::unique_lock guard(lock);
    senderCv.wait(guard, [&] { return request.done; });
}

// Handles one queued request at a time, so a handler may itself call Serve() or
// WaitServing() (they go on with the next requests); the request being handled
// is marked done only when its handler has returned.
void CSyncDelivery::Serve() {
    State& s = *m_state;
    for (;;) {
        Request* request = nullptr;
        {
            std::lock_guard guard(s.lock);
            if (s.queue.empty() || s.detached) {
                return;
            }
            request = s.queue.front();
            s.queue.pop_front();
        }
        Handle(s.target, *request);
        {
            std::lock_guard guard(s.lock);
            request->done = true;
        }
        s.senderCv.notify_all();
    }
}

void CSyncDelivery::Detach() {
    State& s = *m_state;
    {
        std::lock_guard guard(s.lock);
        s.detached = true;
        for (Request* r : s.queue) {
            r->done = true;
        }
        s.queue.clear();
    }
    s.senderCv.notify_all();
    s.windowCv.notify_all();
}

void CSyncDelivery::SendMessages(std::span<const PortMessage> messages) {
    Request request;
    request.messages = messages;
    m_state->Deliver(request);
}

void CSyncDelivery::ReportError(const std::string& text) {
    Request request;
    request.errorText = &text;
    m_state->Deliver(request);
}

void CSyncDelivery::WaitServing(const std::function<bool()>& done) {
    State& s = *m_state;
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard guard(s.lock);
            seen = s.wakeGeneration;
        }
        // Checked after taking the generation, so a WakeWaiter() between the check
        // and the wait below is not missed.
        if (done()) {
            return;
        }
        bool work = false;
        {
            std::unique_lock guard(s.lock);
            s.windowCv.wait(guard, [&] {
                return (!s.queue.empty() && !s.detached) || s.wakeGeneration != seen;
            });
            work = !s.queue.empty() && !s.detached;
        }
        if (work) {
            Serve();
        }
    }
}

void CSyncDelivery::WakeWaiter() {
    State& s = *m_state;
    {
        std::lock_guard guard(s.lock);
        ++s.wakeGeneration;
    }
    s.windowCv.notify_all();
}

}  // namespace vemora
