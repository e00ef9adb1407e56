// SPDX-License-Identifier: MIT
#pragma once
// The publisher's caller-side queue: what OnReading and OnEvent hand over, numbered as it
// comes, in a ring allocated up front (readings go before events when it is full, and
// the loss is counted), and an eventfd that wakes the link's thread only when that
// thread said it could act on a new message now. The link's thread takes a few messages
// per lock, and tells back whether it is connected and everything acknowledged.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "measure/Reading.h"
#include "platform/core/UniqueFd.h"
#include "publish/BoundedRing.h"

namespace vemora {

// The facts and the time, formatted later on the link's thread.
struct SPublishMessage {
    std::chrono::system_clock::time_point time;
    std::uint64_t seq = 0;
    double value = 0.0;
    std::array<char, 12> valueText{};  // the decoder's text, kept without allocating
    std::uint8_t valueLength = 0;
    DWORD elapsedMs = 0;
    unsigned port = 0;
    bool reading = false;
    bool inTest = false;
    SReading::EKind kind = SReading::EKind::Temperature;
    SReading::EAlarm alarm = SReading::EAlarm::None;
    EMonitorEvent event = EMonitorEvent::PortOpened;
    std::unique_ptr<std::string> device;  // events only: readings allocate nothing
};

class CPublishQueue {
public:
    explicit CPublishQueue(std::size_t limit);
    CPublishQueue(const CPublishQueue&) = delete;
    CPublishQueue& operator=(const CPublishQueue&) = delete;

    // Empty unless the eventfd could not be made.
    const std::string& Error() const { return m_error; }
    int WakeFd() const { return m_wake.Get(); }

    // The callers' side.
    void Push(SPublishMessage&& message);
    // The port of the last port event, which readings go under.
    void SetPort(unsigned port);
    // Read on the callers' own thread, the only one that sets it.
    unsigned CallerPort() const { return m_port; }
    void Stop();
    bool IsConnected() const;
    std::uint64_t DroppedTotal() const;
    bool WaitDelivered(std::chrono::milliseconds timeout);

    // The link's thread.
    struct SLook {
        bool stop = false;
        bool empty = true;       // no message and no drop to tell
        unsigned frontPort = 0;  // of the oldest message; 0 when none
        unsigned lastPort = 0;   // of the last port event
    };
    // Clears the wake-up first: a message queued after this signals again.
    SLook Look();
    // Whether a new message should wake the thread; true when something waits already.
    bool WantWake(bool want);
    void SetLinkState(bool connected, bool delivered);

    enum class ETake { Nothing, Dropped, OtherPort, Messages };
    // What to send next on port: the count of dropped messages (with its seq) first, then
    // up to max messages of that port; OtherPort when the oldest is for another port.
    ETake Take(unsigned port, std::size_t max, std::vector<SPublishMessage>& batch,
               std::uint64_t& dropped, std::uint64_t& droppedSeq);
    // A message that will never go out.
    void CountDropped();
    // batch[from...] back to the front, in order; what no longer fits is counted dropped.
    void PutBack(std::vector<SPublishMessage>& batch, std::size_t from);

private:
    std::uint64_t NextSeq() { return ++m_lastSeq; }  // under m_mutex

    std::string m_error;
    CUniqueFd m_wake;  // eventfd: something was queued, or stop

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    CBoundedRing<SPublishMessage> m_ring;
    std::uint64_t m_dropped = 0;  // not yet announced
    std::uint64_t m_droppedTotal = 0;
    std::uint64_t m_lastSeq = 0;  // of this run's messages, numbered as they are queued
    unsigned m_port = 1;          // of the last port event; COM1 is opened first
    bool m_bStop = false;
    bool m_bConnected = false;
    bool m_bDelivered = true;
    bool m_bWakePending = false;  // the eventfd is signalled and not yet read
    bool m_bWantWake = true;      // the thread would act on a new message now
};

}  // namespace vemora
