// SPDX-License-Identifier: MIT
#pragma once
// Lets the window see each reading arrive and passes it on unchanged to whoever
// keeps readings (a record, a trend ...), so watching needs no second path.

#include <functional>
#include <utility>

#include "measure/Reading.h"

namespace vemora {

class CReadingTap final : public IReadingSink {
public:
    explicit CReadingTap(std::function<void(const SReading&)> observer)
        : m_observer(std::move(observer)) {}

    // Told after the observer; null: nobody.
    void SetNext(IReadingSink* next) { m_next = next; }
    void OnReading(const SReading& reading) override;

private:
    std::function<void(const SReading&)> m_observer;
    IReadingSink* m_next = nullptr;
};

}  // namespace vemora
