// SPDX-License-Identifier: MIT
#pragma once
// A queue of at most `capacity` items in one block allocated up front: pushing onto a
// full ring drops the oldest item (or the oldest expendable one). No allocation per item, so a
// caller that queues on a busy thread pays a copy and nothing more.

#include <cstddef>
#include <utility>
#include <vector>

namespace vemora {

template <typename T>
class CBoundedRing {
public:
    explicit CBoundedRing(std::size_t capacity) : m_items(capacity > 0 ? capacity : 1) {}

    std::size_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    bool Full() const { return m_count == m_items.size(); }
    T& Front() { return m_items[m_head]; }

    // False when the oldest item had to go to make room: the newest takes its place.
    bool PushBack(T&& item) {
        if (Full()) {
            m_items[m_head] = std::move(item);
            m_head = Next(m_head);
            return false;
        }
        const std::size_t at = m_head + m_count;
        m_items[at >= m_items.size() ? at - m_items.size() : at] = std::move(item);
        ++m_count;
        return true;
    }
    // On a full ring the oldest item that is expendable goes (the new one itself when none
    // in the ring is and it is), else the oldest; false then. Items before the one that
    // goes move up by one, so a few kept items at the front cost a few moves.
    template <typename Expendable>
    bool PushBack(T&& item, Expendable expendable) {
        if (!Full()) {
            return PushBack(std::move(item));
        }
        std::size_t k = 0;
        std::size_t at = m_head;
        while (k < m_count && !expendable(m_items[at])) {
            at = Next(at);
            ++k;
        }
        if (k == m_count) {
            if (expendable(item)) {
                return false;
            }
            return PushBack(std::move(item));  // the oldest goes
        }
        for (; k > 0; --k) {
            const std::size_t before = at == 0 ? m_items.size() - 1 : at - 1;
            m_items[at] = std::move(m_items[before]);
            at = before;
        }
        m_head = Next(m_head);
        --m_count;
        PushBack(std::move(item));
        return false;
    }
    // False (and the item not taken) when the ring is full.
    bool PushFront(T&& item) {
        if (Full()) {
            return false;
        }
        m_head = (m_head == 0 ? m_items.size() : m_head) - 1;
        m_items[m_head] = std::move(item);
        ++m_count;
        return true;
    }
    T PopFront() {
        T item = std::move(m_items[m_head]);
        m_head = Next(m_head);
        --m_count;
        return item;
    }

private:
    // No division: a queue on the caller's every reading keeps to a compare.
    std::size_t Next(std::size_t i) const { return i + 1 == m_items.size() ? 0 : i + 1; }

    std::vector<T> m_items;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

}  // namespace vemora
