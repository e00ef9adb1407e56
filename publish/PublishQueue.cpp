// SPDX-License-Identifier: MIT
#include "publish/PublishQueue.h"

#include <sys/eventfd.h>

#include <utility>

#include "platform/core/SysCall.h"
#include "platform/core/SysError.h"

namespace vemora {

namespace {

void Signal(int fd) {
    const std::uint64_t one = 1;
    SysWrite(fd, &one, sizeof one);  // non-blocking eventfd
}

}  // namespace

CPublishQueue::CPublishQueue(std::size_t limit) : m_ring(limit) {
    m_wake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_wake.IsValid()) {
        m_error = "cannot make an eventfd: " + SystemErrorText(errno);
    }
}

void CPublishQueue::Push(SPublishMessage&& message) {
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        message.seq = NextSeq();
        // Readings go before events: a station that lost readings still knows which
        // test and port the rest belong to.
        if (!m_ring.PushBack(std::move(message),
                             [](const SPublishMessage& m) { return m.reading; })) {
            ++m_dropped;  // the oldest made room
            ++m_droppedTotal;
        }
        m_bDelivered = false;
        wake = m_bWantWake && !std::exchange(m_bWakePending, true);
    }
    if (wake) {
        Signal(m_wake.Get());
    }
}

void CPublishQueue::SetPort(unsigned port) {
    std::lock_guard lock(m_mutex);
    m_port = port;
}

void CPublishQueue::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    Signal(m_wake.Get());
}

bool CPublishQueue::IsConnected() const {
    std::lock_guard lock(m_mutex);
    return m_bConnected;
}

std::uint64_t CPublishQueue::DroppedTotal() const {
    std::lock_guard lock(m_mutex);
    return m_droppedTotal;
}

bool CPublishQueue::WaitDelivered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout,
                              [this] { return m_bDelivered && m_ring.Empty() && m_dropped == 0; });
}

CPublishQueue::SLook CPublishQueue::Look() {
    std::uint64_t count = 0;
    SysRead(m_wake.Get(), &count, sizeof count);
    std::lock_guard lock(m_mutex);
    m_bWakePending = false;  // read above: the next message signals again
    SLook look;
    look.stop = m_bStop;
    look.empty = m_ring.Empty() && m_dropped == 0;
    look.frontPort = m_ring.Empty() ? 0 : m_ring.Front().port;
    look.lastPort = m_port;
    return look;
}

bool CPublishQueue::WantWake(bool want) {
    std::lock_guard lock(m_mutex);
    m_bWantWake = want;
    return !m_ring.Empty() || m_dropped > 0;
}

void CPublishQueue::SetLinkState(bool connected, bool delivered) {
    std::lock_guard lock(m_mutex);
    if (connected != m_bConnected || delivered != m_bDelivered) {
        m_bConnected = connected;
        m_bDelivered = delivered;
        m_changed.notify_all();
    }
}

CPublishQueue::ETake CPublishQueue::Take(unsigned port, std::size_t max,
                                         std::vector<SPublishMessage>& batch,
                                         std::uint64_t& dropped, std::uint64_t& droppedSeq) {
    // A few at a time: the caller never waits long for the lock, even when the link's
    // thread, below the window's priority, is preempted while holding it.
    std::lock_guard lock(m_mutex);
    if (m_dropped > 0) {
        dropped = std::exchange(m_dropped, 0);
        droppedSeq = NextSeq();
        return ETake::Dropped;
    }
    if (m_ring.Empty()) {
        return ETake::Nothing;
    }
    if (m_ring.Front().port != port) {
        return ETake::OtherPort;
    }
    while (!m_ring.Empty() && m_ring.Front().port == port && batch.size() < max) {
        batch.push_back(m_ring.PopFront());
    }
    return ETake::Messages;
}

void CPublishQueue::CountDropped() {
    std::lock_guard lock(m_mutex);
    ++m_dropped;
    ++m_droppedTotal;
}

void CPublishQueue::PutBack(std::vector<SPublishMessage>& batch, std::size_t from) {
    std::lock_guard lock(m_mutex);
    for (std::size_t k = batch.size(); k > from; --k) {
        if (!m_ring.PushFront(std::move(batch[k - 1]))) {
            m_dropped += k - from;
            m_droppedTotal += k - from;
            break;
        }
    }
}

}  // namespace vemora
