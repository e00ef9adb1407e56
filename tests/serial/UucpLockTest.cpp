// SPDX-License-Identifier: MIT
#include "serial/UucpLock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vemora {
namespace {

// Checks how CUucpLock names, takes over and releases lock files, using real files in a fresh
// temporary directory for each test. The name table calls FileName alone. The other tests plant a
// lock file first, then call Acquire and compare the outcome and the bytes on disk with what the
// current process would write. The last one also reads the directory's inotify events to see how a
// stale file was replaced.
struct NameCase {
    const char* name;
    const char* path;
    const char* file;
};

class LockNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(LockNameTest, NamesTheFileAfterThePathBelowDev) {
    EXPECT_EQ(CUucpLock::FileName(GetParam().path), GetParam().file);
}

// Below /dev the prefix is dropped and further slashes become underscores, so /dev/pts/3 gives
// pts_3. Elsewhere only the leading slash goes, so /tmp/x/ttyS1 keeps its tmp_x_ part.
INSTANTIATE_TEST_SUITE_P(Paths, LockNameTest,
                         ::testing::Values(NameCase{"UsbAdapter", "/dev/ttyUSB0", "LCK..ttyUSB0"},
                                           NameCase{"PseudoTerminal", "/dev/pts/3", "LCK..pts_3"},
                                           NameCase{"OutsideDev", "/tmp/x/ttyS1",
                                                    "LCK..tmp_x_ttyS1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A PID no process has any more: a child that has been reaped.
pid_t GonePid() {
    // The wait matters: an exited child keeps its PID as a zombie until it is reaped, and would
    // still look alive.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

class LockFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vemora-uucp-XXXXXX";
        // mkdtemp writes the final name into its argument, so the pattern has to be a writable
        // array.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_lock = m_dir + "/" + CUucpLock::FileName("/dev/ttyVEMORA");
    }
    void TearDown() override {
        ::unlink(m_lock.c_str());
        ::rmdir(m_dir.c_str());
    }
    void Put(const std::string& content) const {
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before Acquire reads it.
        std::ofstream(m_lock, std::ios::binary) << content;
    }
    std::string Content() const {
        std::ifstream in(m_lock, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string Ours() {
        char text[16];
        // Ten columns, right-aligned, plus a newline: PID 1234 becomes six spaces, the digits and
        // the newline.
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
        return text;
    }
    std::size_t Entries() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir)) {
            ++n;
        }
        return n;
    }

    std::string m_dir;
    std::string m_lock;
};

struct ContentCase {
    const char* name;
    std::string content;  // what another program left; PID 1 is always alive
    bool held;
};

class LockContent : public LockFolder, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(LockContent, ALiveHolderInEitherFormatKeepsTheDeviceAndAStaleOneIsTakenOver) {
    Put(GetParam().content);
    CUucpLock lock;
    pid_t holder = -1;
    int why = -1;
    const auto outcome = lock.Acquire(m_dir, "/dev/ttyVEMORA", &holder, &why);
    if (GetParam().held) {
        EXPECT_EQ(outcome, CUucpLock::Outcome::HeldByOther);
        EXPECT_EQ(holder, 1);
        EXPECT_EQ(Content(), GetParam().content);
    } else {
        EXPECT_EQ(outcome, CUucpLock::Outcome::Taken);
        EXPECT_EQ(Content(), Ours());
    }
    // Also runs after a refused Acquire, where it must leave the other holder's file: one entry
    // remains.
    lock.Release();
    EXPECT_EQ(Entries(), GetParam().held ? 1u : 0u);  // no temporary file of ours stays
}

std::string Binary(int pid) {
    // The explicit length keeps the zero bytes of a small PID, which would end a C string early.
    return std::string(reinterpret_cast<const char*>(&pid), sizeof pid);
}

// AsciiFourBytes is as long as a four-byte binary PID, so length alone cannot tell the formats
// apart.
INSTANTIATE_TEST_SUITE_P(Formats, LockContent,
                         ::testing::Values(ContentCase{"AsciiPadded", "         1\n", true},
                                           ContentCase{"AsciiFourBytes", "  1\n", true},
                                           ContentCase{"AsciiShort", "1\n", true},
                                           ContentCase{"Binary", Binary(1), true},
                                           ContentCase{"StaleAscii",
                                                       std::to_string(GonePid()) + "\n", false},
                                           ContentCase{"StaleBinary", Binary(GonePid()), false},
                                           ContentCase{"Garbage", "not a pid at all\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The stale file is replaced in one step: its name never goes missing, so a third
// opener can never find no lock and make its own meanwhile.
TEST_F(LockFolder, AStaleLockIsReplacedWithoutTheNameEverMissing) {
    // Planted before the watch exists, so its own creation is not among the events.
    Put(std::to_string(GonePid()) + "\n");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, m_dir.c_str(), IN_DELETE | IN_MOVED_FROM | IN_CREATE), 0);
    CUucpLock lock;
    pid_t holder = -1;
    int why = -1;
    ASSERT_EQ(lock.Acquire(m_dir, "/dev/ttyVEMORA", &holder, &why), CUucpLock::Outcome::Taken);
    EXPECT_EQ(Content(), Ours());
    alignas(inotify_event) char events[4096];
    // With no events queued the non-blocking read returns -1 and the loop below is skipped.
    const ssize_t got = ::read(watch, events, sizeof events);
    ::close(watch);
    const std::string name = CUucpLock::FileName("/dev/ttyVEMORA");
    for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        if (e->len > 0 && name == e->name) {
            EXPECT_FALSE(e->mask & (IN_DELETE | IN_MOVED_FROM)) << "the lock's name went missing";
        }
        // Records vary in length because len counts the name's null padding.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
}

}  // namespace
}  // namespace vemora
