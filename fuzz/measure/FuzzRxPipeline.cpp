// SPDX-License-Identifier: MIT
// Byte streams with clears, pause clicks, line counts, ticks, odd ports and odd
// wParams interleaved, all taken from the fuzz data. Checks after every step
// that the receive area shows exactly the receive text and that grouping holds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "measure/RxPipeline.h"
#include "measure/RxWindowModel.h"
#include "platform/core/PortRange.h"

namespace {

using vemora::BOOL;
using vemora::CRxPipeline;
using vemora::CRxWindowModel;
using vemora::DWORD;
using vemora::LPARAM;
using vemora::LRESULT;
using vemora::WPARAM;

// Plays a random sequence of operations on one receive pipeline and its window model, and traps
// when a rule is broken. Each round takes an operation byte, which may change state directly or
// prepare a received byte; a prepared byte is then fed through OnPortRxChar and its result
// compared with a prediction. State carries over from round to round, so clears, pauses and line
// counts affect later bytes.
void Require(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// Reads fixed-size values off the front of the fuzz data; zeros once it runs out.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    template <typename T>
    T Take() {
        // Starting from zero matters for a short read: a DWORD with two bytes left gets those two
        // and zeros for the rest. m_pos never passes m_size, so the subtraction cannot wrap.
        T value{};
        const std::size_t n = std::min(sizeof value, m_size - m_pos);
        std::memcpy(&value, m_data + m_pos, n);
        m_pos += n;
        return value;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    CRxWindowModel model(in.Take<std::uint8_t>() % 48);
    CRxPipeline pipeline(model);
    model.SetRxAutoClearCheck(1);

    // Each round consumes at least the operation byte, so the loop ends.
    while (!in.Empty()) {
        const auto op = in.Take<std::uint8_t>();
        const std::string before = pipeline.m_strRxText;
        WPARAM wParam = 0;
        LPARAM lParam = 1;
        bool feed = false;
        // Remainders 0 to 3 fall to the default, so half of all operation values feed an ordinary
        // byte and groups get a chance to fill up.
        switch (op % 8) {
            case 4:
                pipeline.OnButtonRxClear();
                break;
            case 5:
                pipeline.OnButtonRxPause();
                break;
            case 6: {
                // With the top bit of op clear the count is 3995 to 4002, since v & 7 is 0 to 7
                // for negative v too; with it set, any 16-bit value is used, negative ones
                // included.
                const auto v = in.Take<std::int16_t>();
                // Mostly near the limit, where the rules turn.
                model.ForceLineCount((op & 0x80) ? v : 3995 + (v & 7));
                break;
            }
            case 7:
                // The bits above the lowest three choose the rare action: op 7 gives 0, op 15
                // gives 1, op 39 gives 4.
                switch ((op >> 3) % 5) {
                    case 0:
                        model.SetRxAutoClearCheck(in.Take<std::uint8_t>() % 3);
                        break;
                    case 1:
                        model.SetTickCount(in.Take<DWORD>());
                        break;
                    case 2:
                        pipeline.m_dwStartTick = in.Take<DWORD>();
                        break;
                    // An ordinary byte with an arbitrary port; the default case below does the
                    // reverse, an arbitrary wParam on port 1.
                    case 3:
                        wParam = in.Take<std::uint8_t>();
                        lParam = in.Take<LPARAM>();
                        feed = true;
                        break;
                    default:
                        wParam = in.Take<WPARAM>();
                        feed = true;
                        break;
                }
                break;
            default:
                wParam = in.Take<std::uint8_t>();
                feed = true;
                break;
        }
        if (feed) {
            // Predicts acceptance from the arguments alone: the port must lie in the range, ends
            // included, and wParam must fit in a byte.
            const bool accepted = lParam >= static_cast<LPARAM>(vemora::kFirstPort) &&
                                  lParam <= static_cast<LPARAM>(vemora::kLastPort) &&
                                  wParam <= 0xFF;
            // Read before the call, because the prediction depends on the state the byte met.
            const BOOL paused = pipeline.m_bRxPaused;
            const LRESULT result = pipeline.OnPortRxChar(wParam, lParam);
            Require(result == ((accepted && !paused) ? 0 : -1));
            if (result != 0) {
                // A refused byte must leave the receive text as it was.
                Require(pipeline.m_strRxText == before);
            }
            // A group that becomes full has to be dealt with within the same call, so its length
            // must not be seen here.
            Require(pipeline.m_strRxText.size() != CRxPipeline::kGroupLength);
        }
        Require(model.RxAreaText() == pipeline.m_strRxText);
        // Each byte is stored as two digits and a space, FC as "FC ", so any other remainder means
        // a torn entry.
        Require(pipeline.m_strRxText.size() % 3 == 0);
        Require(model.RxPauseCaption() == (pipeline.m_bRxPaused ? CRxPipeline::kCaptionPaused
                                                                : CRxPipeline::kCaptionRunning));
    }
    return 0;
}
