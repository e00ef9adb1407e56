// SPDX-License-Identifier: MIT
// The receive pipeline and decoder against the oracle (the old decoding from the
// receive area's text, tests/measure/oracle): the same operations on both, and after
// each one the same window operations in the same order, the same labels, receive
// area and receive text, and the same readings told to the sink.

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "measure/RxPipeline.h"
#include "measure/RxWindowModel.h"
#include "tests/measure/oracle/OracleRxPipeline.h"

namespace vemora {
namespace {

// What a window and a sink were asked, in order, with the answers: folded into a hash
// (FNV-1a), so comparing after every step stays cheap in a sanitized build.
class COpLog final : public IReadingSink {
public:
    void OnReading(const SReading& r) override {
        Op('R', static_cast<long long>(r.kind));
        Op(',', r.raw);
        Op(',', std::bit_cast<long long>(r.value));  // to the last bit
        Op(',', static_cast<long long>(r.alarm));
        Op(',', r.inTest ? 1 : 0);
        Op(',', r.elapsedMs);
        Op(',', r.valueText);
        ++readings;
        unstamped += r.time == std::chrono::system_clock::time_point{} ? 1 : 0;
    }
    void Op(char what, std::string_view arg) {
        Mix(static_cast<unsigned char>(what));
        Mix(arg.size());
        for (const char c : arg) {
            Mix(static_cast<unsigned char>(c));
        }
    }
    void Op(char what, long long n) {
        Mix(static_cast<unsigned char>(what));
        Mix(static_cast<unsigned long long>(n));
    }

    std::uint64_t hash = 14695981039346656037ull;
    long long readings = 0;
    long long unstamped = 0;
    long long notices = 0;  // overflow notices shown

private:
    void Mix(unsigned long long v) { hash = (hash ^ v) * 1099511628211ull; }
};

// The model both sides share the logic of; the log takes every call and its answer.
template <typename Interface>
class CLoggedWindow : public Interface {
public:
    explicit CLoggedWindow(int width) : model(width) {}

    int GetRxAutoClearCheck() override {
        log.Op('a', model.GetRxAutoClearCheck());
        return model.GetRxAutoClearCheck();
    }
    int GetRxAreaLineCount() override {
        const int n = model.GetRxAreaLineCount();
        log.Op('l', n);
        return n;
    }
    int GetRxAreaTextLength() override {
        log.Op('n', model.GetRxAreaTextLength());
        return model.GetRxAreaTextLength();
    }
    void SetRxAreaSel(int start, int end, BOOL noScroll) override {
        log.Op('s', start);
        log.Op(',', end);
        log.Op(',', noScroll);
        model.SetRxAreaSel(start, end, noScroll);
    }
    void ReplaceRxAreaSel(std::string_view text, BOOL canUndo) override {
        log.Op('r', text);
        log.Op(',', canUndo);
        model.ReplaceRxAreaSel(text, canUndo);
    }
    void UpdateRxArea(const std::string& text) override {
        log.Op('u', text.size() > 80 ? std::string_view(text).substr(0, 80) : text);
        log.Op(',', static_cast<long long>(text.size()));
        log.notices += text.starts_with("***The Length") ? 1 : 0;
        model.UpdateRxArea(text);
    }
    void SetRxPauseCaption(std::string_view caption) override {
        log.Op('c', caption);
        model.SetRxPauseCaption(caption);
    }
    DWORD GetTickCount() override {
        log.Op('k', model.GetTickCount());
        return model.GetTickCount();
    }
    void ShowText(EDisplaySlot slot, std::string_view text) {
        log.Op('d', static_cast<long long>(slot));
        log.Op(',', text);
        model.SetDisplayText(slot, text);
    }

    CRxWindowModel model;
    COpLog log;
};

class CNewWindow final : public CLoggedWindow<IRxWindow> {
public:
    using CLoggedWindow::CLoggedWindow;
    void SetDisplayText(EDisplaySlot slot, std::string_view text) override { ShowText(slot, text); }
};

class COldWindow final : public CLoggedWindow<oracle::IOracleRxWindow> {
public:
    using CLoggedWindow::CLoggedWindow;
    void SetDisplayText(int id, std::string_view text) override { ShowText(SlotOf(id), text); }

private:
    // The test's statement of which control showed what.
    static EDisplaySlot SlotOf(int id) {
        switch (id) {
            case oracle::IDC_STATIC_RESULT1:
                return EDisplaySlot::Temperature;
            case oracle::IDC_STATIC_RESULT2:
                return EDisplaySlot::Pulse;
            case oracle::IDC_STATIC_TESTTIME:
                return EDisplaySlot::TestTime;
            default:
                EXPECT_EQ(id, oracle::IDC_STATIC_ALARM);
                return EDisplaySlot::Alarm;
        }
    }
};

// One pipeline of each kind, told the same things.
class CTwin {
public:
    explicit CTwin(int width) : m_new(width), m_old(width) {
        m_newPipe.SetReadingSink(&m_new.log);
        m_oldPipe.SetReadingSink(&m_old.log);
    }

    void Feed(WPARAM w, LPARAM l = 1) {
        m_new.log.Op('>', static_cast<long long>(m_newPipe.OnPortRxChar(w, l)));
        m_old.log.Op('>', static_cast<long long>(m_oldPipe.OnPortRxChar(w, l)));
    }
    void FeedFrame(unsigned kind, unsigned raw, unsigned last) {
        for (const unsigned b : {kind, 0xC0u, raw >> 8, raw & 0xFF, last & 0xFF}) {
            Feed(b);
        }
    }
    void Clear() {
        m_newPipe.OnButtonRxClear();
        m_oldPipe.OnButtonRxClear();
    }
    void Pause() {
        m_newPipe.OnButtonRxPause();
        m_oldPipe.OnButtonRxPause();
    }
    void SetCheck(int check) {
        m_new.model.SetRxAutoClearCheck(check);
        m_old.model.SetRxAutoClearCheck(check);
    }
    void ForceLines(std::optional<int> lines) {
        m_new.model.ForceLineCount(lines);
        m_old.model.ForceLineCount(lines);
    }
    void SetTick(DWORD tick) {
        m_new.model.SetTickCount(tick);
        m_old.model.SetTickCount(tick);
    }
    void SetStart(DWORD tick) {
        m_newPipe.m_dwStartTick = tick;
        m_oldPipe.m_dwStartTick = tick;
    }
    // The window's data exchange: the receive area copied back into the receive text.
    void CopyBack() {
        m_newPipe.m_strRxText = m_new.model.RxAreaText();
        m_oldPipe.m_strRxText = m_old.model.RxAreaText();
    }
    // The window writes a receive text of its own and shows it.
    void WriteText(const std::string& text) {
        m_newPipe.m_strRxText = text;
        m_new.model.UpdateRxArea(text);
        m_oldPipe.m_strRxText = text;
        m_old.model.UpdateRxArea(text);
    }
    void DecodeText(std::string_view group) {
        m_newPipe.DecodeSensorFrame(group);
        m_oldPipe.DecodeSensorFrame(group);
    }

    // Compares what both did so far; labels and texts in whole when full.
    ::testing::AssertionResult Same(bool full) {
        if (m_new.log.hash != m_old.log.hash) {
            return ::testing::AssertionFailure() << "the window operations or readings differ";
        }
        if (!full) {
            return ::testing::AssertionSuccess();
        }
        for (const auto slot : {EDisplaySlot::Temperature, EDisplaySlot::Pulse,
                                EDisplaySlot::TestTime, EDisplaySlot::Alarm}) {
            if (m_new.model.DisplayText(slot) != m_old.model.DisplayText(slot)) {
                return ::testing::AssertionFailure() << "label " << static_cast<int>(slot);
            }
        }
        if (m_newPipe.m_dwElapsed != m_oldPipe.m_dwElapsed ||
            m_newPipe.m_bRxPaused != m_oldPipe.m_bRxPaused ||
            m_new.model.RxPauseCaption() != m_old.model.RxPauseCaption() ||
            m_newPipe.m_strRxText != m_oldPipe.m_strRxText ||
            m_new.model.RxAreaText() != m_old.model.RxAreaText()) {
            return ::testing::AssertionFailure() << "receive text, area, pause or elapsed time";
        }
        if (m_new.log.unstamped != 0) {
            return ::testing::AssertionFailure() << m_new.log.unstamped << " readings unstamped";
        }
        return ::testing::AssertionSuccess();
    }
    long long Readings() const { return m_new.log.readings; }
    long long Notices() const { return m_new.log.notices; }

private:
    CNewWindow m_new;
    COldWindow m_old;
    CRxPipeline m_newPipe{m_new};
    oracle::COracleRxPipeline m_oldPipe{m_old};
};

std::string Hex(unsigned b, bool lower) {
    char buf[4];
    std::snprintf(buf, sizeof buf, lower ? "%02x " : "%02X ", b & 0xFF);
    return buf;
}

// Every reading of both kinds, in and outside a test, as bytes and as a group of text
// (also in lowercase digits, which only the text path can meet).
TEST(DecodingDifferentialTest, EveryReadingOfEachFrameKind) {
    CTwin twin(60);
    twin.SetTick(5000000);
    long long frames = 0;
    for (const unsigned kind : {0xFCu, 0xF0u}) {
        for (const DWORD start : {DWORD{0}, DWORD{4000000}}) {
            twin.SetStart(start);
            for (unsigned raw = 0; raw <= 0xFFFF; ++raw) {
                twin.FeedFrame(kind, raw, raw * 7);
                const bool lower = raw % 2 == 1;
                twin.DecodeText(Hex(kind, false) + "C0 " + Hex(raw >> 8, lower) + Hex(raw, lower) +
                                "00 ");
                ASSERT_TRUE(twin.Same(raw % 256 == 0)) << "kind " << kind << " raw " << raw;
                frames += 2;
            }
        }
    }
    ASSERT_TRUE(twin.Same(true));
    // Readings of more than four digits are shown as nothing and told to nobody.
    EXPECT_EQ(twin.Readings(), frames * 10000 / 65536);
}

// Random streams: frames, near-frames and noise, with pauses, clears, auto-clears at
// the line limit (counted and forced), moving ticks, tests started and ended, the
// window's copy-back, texts the window wrote, bad ports and values that are no byte.
TEST(DecodingDifferentialTest, RandomStreamsWithPausesAndAutoClears) {
    unsigned seed = 20261231;
    if (const char* given = std::getenv("VEMORA_DIFFERENTIAL_SEED"); given != nullptr) {
        seed = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    }
    std::printf("seed %u (VEMORA_DIFFERENTIAL_SEED repeats a run)\n", seed);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    const auto below = [&random](unsigned n) {
        return std::uniform_int_distribution<unsigned>(0, n - 1)(random);
    };
    const auto rawValue = [&] {
        switch (below(4)) {
            case 0:
                return below(130);  // the alarm's turns
            case 1:
                return 9990 + below(20);  // the longest shown
            case 2:
                return 990 + below(20);  // the pulse's decimal point
            default:
                return below(0x10000);
        }
    };
    constexpr long long kBytes = 3'000'000;
    long long fed = 0;
    long long readings = 0;
    long long notices = 0;
    int streams = 0;
    while (fed < kBytes) {
        CTwin twin(static_cast<int>(below(4) == 0 ? 0 : 6 + below(80)));
        twin.SetCheck(static_cast<int>(below(3)));
        DWORD tick = random();
        twin.SetTick(tick);
        const long long length = 1000 + below(100000);
        long long op = 0;
        for (long long n = 0; n < length; ++op) {
            const unsigned pick = below(10000);
            if (pick < 9770) {
                const unsigned kind = below(8) == 0 ? below(256) : below(2) ? 0xFC : 0xF0;
                const unsigned second = below(16) == 0 ? below(256) : 0xC0;
                const unsigned raw = rawValue();
                for (const unsigned b : {kind, second, raw >> 8, raw & 0xFF, below(256)}) {
                    twin.Feed(b);
                }
                n += 5;
            } else if (pick < 9800) {
                // Noise: the groups slip out of step with the frames until a clear.
                twin.Feed(below(3) == 0 ? below(256) : below(2) ? 0xC0 : 0xFC);
                ++n;
            } else if (pick < 9820) {
                // A pause: what comes meanwhile is dropped, mostly until the second click.
                twin.Pause();
                for (unsigned i = below(12); i > 0; --i) {
                    twin.Feed(below(256));
                }
                if (below(8) != 0) {
                    twin.Pause();
                }
            } else if (pick < 9920) {
                twin.Clear();
            } else if (pick < 9935) {
                twin.SetCheck(static_cast<int>(below(3)));
            } else if (pick < 9955) {
                twin.ForceLines(below(4) == 0 ? std::nullopt
                                              : std::optional<int>(3995 + below(11)));
            } else if (pick < 9965) {
                twin.SetStart(below(3) == 0 ? 0 : tick - below(200000));
            } else if (pick < 9972) {
                twin.CopyBack();
            } else if (pick < 9990) {
                // Mostly the start of a frame's text (either case, a character changed),
                // so the bytes that follow complete a group of the window's text.
                const unsigned raw = rawValue();
                const bool lower = below(2) == 0;
                std::string text = Hex(below(2) ? 0xFC : 0xF0, false) + "C0 " +
                                   Hex(raw >> 8, lower) + Hex(raw, lower) + Hex(below(256), lower);
                if (below(4) == 0) {
                    static constexpr char kChars[] = "FC0 1Aax";
                    text[below(15)] = kChars[below(sizeof kChars - 1)];
                }
                twin.WriteText(text.substr(0, below(4) == 0 ? below(15) : 3 * below(5)));
            } else if (pick < 9991) {
                // A long receive text: the counted line limit's turn.
                twin.WriteText(std::string(3 * (3990 + below(20)), 'A'));
            } else if (pick < 9996) {
                twin.Feed(below(2) ? 0x100 + below(0x1000) : below(256),
                          below(2) ? 17 + below(3) : -static_cast<LPARAM>(below(3)));
            } else {
                tick += below(2) ? below(5) : below(200000);
                twin.SetTick(tick);
            }
            if (pick >= 9800 || op % 64 == 0) {
                tick += below(3);
                twin.SetTick(tick);
            }
            ASSERT_TRUE(twin.Same(op % 256 == 0))
                << "seed " << seed << " stream " << streams << " operation " << op;
        }
        ASSERT_TRUE(twin.Same(true)) << "seed " << seed << " stream " << streams;
        fed += length;
        readings += twin.Readings();
        notices += twin.Notices();
        ++streams;
    }
    std::printf("%d streams, %lld bytes, %lld readings, %lld overflow notices, no difference\n",
                streams, fed, readings, notices);
    // The streams reached what they are for.
    EXPECT_GT(readings, kBytes / 40);
    EXPECT_GT(notices, 10);
}

}  // namespace
}  // namespace vemora
