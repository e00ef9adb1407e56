// SPDX-License-Identifier: MIT
#include "widgets/DesktopLauncher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>

#include "tests/support/XdgSandbox.h"

namespace vemora {
namespace {

// Checks which launch codes the desktop launcher reports and what the programs it starts receive.
// Two tables cover the plain mappings from errno and from the opener's exit status; the other
// tests work with files, scripts and desktop entries in a temporary folder. A started program runs
// on its own, so its result is awaited by bounded polling. The scripts write under a .tmp name and
// rename it when done, so a result file that exists is complete. The last group launches from a
// deliberately careless parent and checks what the child inherited.
struct ErrnoCase {
    int error;
    int code;
};

// Found by GoogleTest through the argument's namespace, so a failure names the errno value instead
// of dumping the struct's bytes.
void PrintTo(const ErrnoCase& c, std::ostream* os) {
    *os << "errno " << c.error;
}

class CodeForErrnoTest : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(CodeForErrnoTest, MapsTheReasonOntoALaunchCode) {
    EXPECT_EQ(CDesktopLauncher::CodeForErrno(GetParam().error), GetParam().code);
}

// Several reasons share a code: EACCES, EPERM and EISDIR all count as access denied. 0 and EINVAL
// both give SE_ERR_NOASSOC.
INSTANTIATE_TEST_SUITE_P(
    Reasons, CodeForErrnoTest,
    ::testing::Values(ErrnoCase{ENOENT, ERROR_FILE_NOT_FOUND},
                      ErrnoCase{ENOTDIR, ERROR_PATH_NOT_FOUND},
                      ErrnoCase{EACCES, SE_ERR_ACCESSDENIED}, ErrnoCase{EPERM, SE_ERR_ACCESSDENIED},
                      ErrnoCase{EISDIR, SE_ERR_ACCESSDENIED}, ErrnoCase{ENOMEM, SE_ERR_OOM},
                      ErrnoCase{EAGAIN, LAUNCH_OUT_OF_RESOURCES},
                      ErrnoCase{EMFILE, LAUNCH_OUT_OF_RESOURCES},
                      ErrnoCase{ENOEXEC, ERROR_BAD_FORMAT}, ErrnoCase{0, SE_ERR_NOASSOC},
                      ErrnoCase{EINVAL, SE_ERR_NOASSOC}));

TEST(CodeForOpenerExit, MapsXdgOpensStatusOntoALaunchCode) {
    // Statuses 2, 3 and 5 have codes of their own. 1, 4, 6 and 255 share SE_ERR_ASSOCINCOMPLETE,
    // so an unusual status still reads as a failure.
    const struct {
        int status;
        int code;
    } cases[] = {{0, LAUNCH_SUCCEEDED},       {1, SE_ERR_ASSOCINCOMPLETE},
                 {2, ERROR_FILE_NOT_FOUND},   {3, SE_ERR_NOASSOC},
                 {4, SE_ERR_ASSOCINCOMPLETE}, {5, SE_ERR_ACCESSDENIED},
                 {6, SE_ERR_ASSOCINCOMPLETE}, {255, SE_ERR_ASSOCINCOMPLETE}};
    for (const auto& c : cases) {
        EXPECT_EQ(CDesktopLauncher::CodeForOpenerExit(c.status), c.code) << "status " << c.status;
    }
}

class DesktopLauncherTest : public ::testing::Test {
protected:
    // The permissions come last, because a file limited to reading could not be opened for the
    // write. EXPECT is used since a fatal assertion cannot stand in a function that returns a
    // value.
    QString MakeFile(const QString& name, QFileDevice::Permissions permissions) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        file.setPermissions(permissions);
        return path;
    }
    // The folder and everything the scripts leave in it are removed with the fixture.
    QTemporaryDir m_dir;
    CDesktopLauncher m_launcher;
};

// Each case fails before anything is started.
TEST_F(DesktopLauncherTest, StartFailuresNameTheirReason) {
    // Readable but not executable, so the file is found and the refusal comes from its
    // permissions.
    const QString plain = MakeFile(QStringLiteral("plain"), QFileDevice::ReadOwner);
    // A missing file and a missing folder are different answers here, although the system reports
    // ENOENT for both. The second row therefore needs more than CodeForErrno(), which maps ENOENT
    // to ERROR_FILE_NOT_FOUND. The third row uses a plain file as a folder.
    const struct {
        QString program;
        int code;
    } cases[] = {
        {m_dir.filePath(QStringLiteral("missing")), ERROR_FILE_NOT_FOUND},
        {m_dir.filePath(QStringLiteral("no/such/dir/run")), ERROR_PATH_NOT_FOUND},
        {plain + QStringLiteral("/run"), ERROR_PATH_NOT_FOUND},
        {plain, SE_ERR_ACCESSDENIED},
        {m_dir.path(), SE_ERR_ACCESSDENIED},
        {QStringLiteral("vemora-no-such-program-anywhere"), ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_launcher.StartDetached(c.program, {QStringLiteral("x")}), c.code)
            << c.program.toStdString();
    }
}

TEST_F(DesktopLauncherTest, StartsAProgramWithItsArgumentsUntouched) {
    // The script writes its arguments one per line, so splitting would show.
    const QString script = m_dir.filePath(QStringLiteral("record"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The output name comes from $0, so the script needs no path written into it. The quoted
        // "$@" keeps an argument with spaces on one line.
        file.write(
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out.tmp\"\n"
            "mv \"$0.out.tmp\" \"$0.out\"\n");
        // Closed before the launch, because Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // The space, the semicolon and $(id) would be split or run if a shell saw this text unquoted.
    const QString target = QStringLiteral("https://vemora.example/?a=1;b=$(id) c");
    ASSERT_EQ(m_launcher.StartDetached(script, {QStringLiteral("--new"), target}),
              LAUNCH_SUCCEEDED);
    QFile result(script + QStringLiteral(".out"));
    for (int i = 0; i < 500 && !result.exists(); ++i) {  // bounded: up to 5 s
        QThread::msleep(10);
    }
    ASSERT_TRUE(result.open(QIODevice::ReadOnly)) << "the program did not run";
    // Two arguments give two lines, the second being the whole target with its space.
    EXPECT_EQ(QString::fromUtf8(result.readAll()), QStringLiteral("--new\n") + target + u'\n');
}

TEST_F(DesktopLauncherTest, AMissingLocalFileIsReportedWithoutOpeningAnything) {
    // The folder exists and just the file is missing. Below, the folder "none" is missing too,
    // which gives the path code.
    EXPECT_EQ(m_launcher.OpenWithDesktop(m_dir.filePath(QStringLiteral("gone.html"))),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_launcher.OpenWithDesktop(m_dir.filePath(QStringLiteral("none/gone.html"))),
              ERROR_PATH_NOT_FOUND);
}

TEST_F(DesktopLauncherTest, TheHtmlHandlerComesFromXdgMimeAndItsDesktopEntry) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) {
        GTEST_SKIP() << "xdg-mime is not installed";
    }
    const QString config = m_dir.filePath(QStringLiteral("config"));
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QDir().mkpath(config);
    QDir().mkpath(data + QStringLiteral("/applications"));
    // Makes the test's own entry the default for text/html, so the expected answer does not depend
    // on the machine's browser.
    QFile list(config + QStringLiteral("/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\ntext/html=vemora-test-web.desktop\n");
    list.close();
    QFile entry(data + QStringLiteral("/applications/vemora-test-web.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // xdg-mime only answers with an entry whose program exists.
    entry.write("[Desktop Entry]\nType=Application\nName=Web\nExec=true --x %u\n");
    entry.close();

    // The environment belongs to the whole process, so the old values are kept for the tests that
    // follow. The order must match names below, since both arrays are walked with one index.
    const QByteArray saved[] = {qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_DATA_HOME"),
                                qgetenv("XDG_DATA_DIRS"), qgetenv("XDG_CONFIG_DIRS"),
                                qgetenv("XDG_CURRENT_DESKTOP")};
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    // The system-wide folders are redirected as well as the user's, or an installed default could
    // answer.
    qputenv("XDG_CONFIG_DIRS", config.toLocal8Bit());
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    qputenv("XDG_DATA_DIRS", data.toLocal8Bit());
    // With a desktop named here, settings specific to that desktop could take part in the answer.
    qunsetenv("XDG_CURRENT_DESKTOP");
    // The answer is kept and compared after the restore, so a mismatch cannot leave the changed
    // environment behind.
    const std::optional<QString> exec = m_launcher.HtmlHandlerExec();
    const char* names[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
                           "XDG_CURRENT_DESKTOP"};
    for (int i = 0; i < 5; ++i) {
        // A null value means the variable was not set, which differs from set but empty, so it is
        // removed again.
        if (saved[i].isNull()) {
            qunsetenv(names[i]);
        } else {
            qputenv(names[i], saved[i]);
        }
    }
    // The line comes back with its %u still in place; cutting at the placeholder is a separate
    // step.
    EXPECT_EQ(exec, QStringLiteral("true --x %u"));
}

// What a program we start inherits: it writes down where its standard input and output
// lead, its blocked signals, and where each of its descriptors leads.
QByteArray InheritanceProbe(const QString& outPath) {
    const QByteArray out = outPath.toUtf8();
    // $$ stays the script's own process id inside $(...), so the links read are the script's
    // descriptors and not those of the subshell, whose output is a pipe. The result is four lines:
    // input, output, blocked mask and all descriptor targets joined by spaces. The path goes into
    // single quotes and so must not contain one.
    return "in=$(readlink /proc/$$/fd/0)\n"
           "out=$(readlink /proc/$$/fd/1)\n"
           "blk=$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status)\n"
           "fds=$(for f in /proc/$$/fd/*; do readlink \"$f\"; done | tr '\\n' ' ')\n"
           "printf '%s\\n' \"$in\" \"$out\" \"$blk\" \"$fds\" > '" +
           out + ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n";
}

// The parent at its worst: a descriptor without close-on-exec and SIGTERM blocked in this
// thread (as the window's stop signals once were); put back afterwards.
class CCarelessParent {
public:
    // The raw open() is given no O_CLOEXEC, so the descriptor would survive into a started
    // program. The signal mask is also inherited through fork and exec, so a launcher that did not
    // reset it would pass the blocked SIGTERM on.
    explicit CCarelessParent(const QString& markerPath) {
        QFile(markerPath).open(QIODevice::WriteOnly);
        m_marker = ::open(markerPath.toLocal8Bit().constData(), O_RDONLY);
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &term, &m_oldMask);
    }
    // Puts the saved mask back instead of unblocking SIGTERM, which may have been blocked before.
    ~CCarelessParent() {
        ::pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
        ::close(m_marker);
    }
    // A copy would close the same descriptor twice.
    CCarelessParent(const CCarelessParent&) = delete;
    CCarelessParent& operator=(const CCarelessParent&) = delete;

private:
    int m_marker = -1;
    sigset_t m_oldMask{};
};

// The probe's lines, once it has run (bounded: up to 10 s).
QStringList ProbeLines(const QString& outPath) {
    QFile result(outPath);
    for (int i = 0; i < 1000 && !result.exists(); ++i) {
        QThread::msleep(10);
    }
    // An empty list tells the caller that the probe never wrote its file.
    if (!result.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The text ends with a newline, so the split gives the four lines and an empty fifth element.
    return QString::fromUtf8(result.readAll()).split(u'\n');
}

void ExpectACleanStart(const QStringList& lines, const QString& markerPath) {
    // Guards the indexes below, since a probe that never ran gives an empty list.
    ASSERT_GE(lines.size(), 4) << "the program did not run";
    EXPECT_EQ(lines[0], QStringLiteral("/dev/null")) << "standard input";
    EXPECT_EQ(lines[1], QStringLiteral("/dev/null")) << "standard output";
    // The kernel prints the mask in hexadecimal with signal n at bit n - 1. A SIGTERM (15) left
    // blocked would read 4000, and a clean start reads 0.
    EXPECT_EQ(lines[2].toULongLong(nullptr, 16), 0u) << "blocked: " << lines[2].toStdString();
    // A descriptor's link gives the path of its file, so an inherited marker would appear here by
    // name.
    EXPECT_FALSE(lines[3].contains(markerPath)) << "descriptors: " << lines[3].toStdString();
}

// Detached starts the probe script itself; DesktopOpener opens a page and reaches the probe as its
// registered HTML handler.
enum class StartBy { Detached, DesktopOpener };

class ChildStartTest : public DesktopLauncherTest, public ::testing::WithParamInterface<StartBy> {};

// With --record - our standard output is the record: a child's lines would become rows,
// and a child that kept the record's descriptor would keep its lock.
TEST_P(ChildStartTest, GetsNoInputNoOutputNoDescriptorOfOursAndACleanSignalMask) {
    const QString outPath = m_dir.filePath(QStringLiteral("probe.out"));
    const QString marker = m_dir.filePath(QStringLiteral("ours.csv"));
    // Created just for the opener's case, but declared out here so that the handler stays
    // registered until the probe has been read.
    std::optional<test::CXdgSandbox> sandbox;
    QString program;
    if (GetParam() == StartBy::DesktopOpener) {
        if (const QString why = test::CXdgSandbox::Unavailable(); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        sandbox.emplace();
        sandbox->SetHandler(QStringLiteral("text/html"), InheritanceProbe(outPath));
    } else {
        program = m_dir.filePath(QStringLiteral("probe"));
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script gets its interpreter line here, while SetHandler() above is given the body
        // alone.
        file.write("#!/bin/sh\n" + InheritanceProbe(outPath));
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // The page has to exist, because OpenWithDesktop() answers a missing local file without
    // opening anything.
    const QString page = m_dir.filePath(QStringLiteral("page.html"));
    {
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<!DOCTYPE html>\n<html><body>Vemora</body></html>\n");
    }
    {
        // The careless state lasts for the launch alone. Its destructor also runs when the
        // assertion below leaves the test early.
        CCarelessParent parent(marker);
        const int code = GetParam() == StartBy::Detached ? m_launcher.StartDetached(program, {})
                                                         : m_launcher.OpenWithDesktop(page);
        ASSERT_EQ(code, LAUNCH_SUCCEEDED);
    }
    ExpectACleanStart(ProbeLines(outPath), marker);
}

INSTANTIATE_TEST_SUITE_P(Ways, ChildStartTest,
                         ::testing::Values(StartBy::Detached, StartBy::DesktopOpener),
                         [](const auto& info) {
                             return std::string(info.param == StartBy::Detached ? "Detached"
                                                                                : "DesktopOpener");
                         });

}  // namespace
}  // namespace vemora
