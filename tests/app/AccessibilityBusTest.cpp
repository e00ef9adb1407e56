// SPDX-License-Identifier: MIT
// The real program read over the accessibility bus, as a screen reader such as Orca
// reads it: a private session bus, the accessibility bus launcher, `vemora --demo` on
// the X display, and its windows walked over AT-SPI (D-Bus). The real-desktop tier
// only: the trend window is opened with the keyboard and pointer through XTest.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "tests/app/XHands.h"

namespace vemora::test {
namespace {

constexpr int kWaitMs = 20000;
constexpr int kCallMs = 5000;
constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kAccessibleIface = "org.a11y.atspi.Accessible";

// AT-SPI's role numbers (AtspiRole in atspi-constants.h).
constexpr uint kRoleDialog = 16;
constexpr uint kRoleFiller = 20;
constexpr uint kRoleFrame = 23;
constexpr uint kRoleLabel = 29;
constexpr uint kRolePushButton = 43;

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) {
            return done();
        }
        QThread::msleep(100);
    }
    return true;
}

// A child process in a process group of its own, so that what it starts (the
// launcher's accessibility bus and registry) goes with it.
class CChild {
public:
    CChild(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        m_process.setProgram(program);
        m_process.setArguments(args);
        m_process.setProcessEnvironment(env);
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start();
        m_process.waitForStarted(kWaitMs);
    }
    ~CChild() {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        const auto group = static_cast<pid_t>(m_process.processId());
        ::kill(-group, SIGTERM);
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
        ::kill(-group, SIGKILL);  // whatever it started and left behind
    }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    bool IsRunning() const { return m_process.state() == QProcess::Running; }
    qint64 Pid() const { return m_process.processId(); }
    // The first line the child writes, within the deadline.
    QString FirstLine() {
        WaitUntil([&] {
            m_process.waitForReadyRead(100);
            return m_process.canReadLine() || !IsRunning();
        });
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    QString Output() { return QString::fromUtf8(m_process.readAll()); }

private:
    QProcess m_process;
};

// One object on the accessibility bus.
struct SNode {
    QString service;
    QString path;
    uint role = 0;
    QString name;
};

// A screen reader's view: a connection to the accessibility bus and the calls it makes.
class CReader {
public:
    explicit CReader(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("vemora-a11y-reader"))) {}
    ~CReader() { QDBusConnection::disconnectFromBus(QStringLiteral("vemora-a11y-reader")); }
    CReader(const CReader&) = delete;
    CReader& operator=(const CReader&) = delete;

    bool IsConnected() const { return m_bus.isConnected(); }

    QDBusMessage Call(const QString& service, const QString& path, const QString& iface,
                      const QString& method, const QVariantList& args = {}) {
        QDBusMessage msg = QDBusMessage::createMethodCall(service, path, iface, method);
        msg.setArguments(args);
        return m_bus.call(msg, QDBus::Block, kCallMs);
    }
    std::vector<SNode> Children(const SNode& node) {
        std::vector<SNode> result;
        const QDBusMessage reply =
            Call(node.service, node.path, QString::fromLatin1(kAccessibleIface),
                 QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return result;
        }
        const auto arg = reply.arguments().constFirst().value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            SNode child;
            QDBusObjectPath path;
            arg.beginStructure();
            arg >> child.service >> path;
            arg.endStructure();
            child.path = path.path();
            Describe(child);
            result.push_back(child);
        }
        arg.endArray();
        return result;
    }
    // The node and all below it, bounded: a broken tree cannot keep the test walking.
    std::vector<SNode> Tree(const SNode& root) {
        std::vector<SNode> all{root};
        for (std::size_t i = 0; i < all.size() && all.size() < 2000; ++i) {
            for (SNode& child : Children(all[i])) {
                all.push_back(std::move(child));
            }
        }
        return all;
    }
    // The application whose connection belongs to the process pid.
    std::optional<SNode> Application(qint64 pid) {
        const SNode root{QStringLiteral("org.a11y.atspi.Registry"),
                         QStringLiteral("/org/a11y/atspi/accessible/root"),
                         0,
                         {}};
        for (const SNode& app : Children(root)) {
            const QDBusMessage reply = Call(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("GetConnectionUnixProcessID"), {app.service});
            if (!reply.arguments().isEmpty() &&
                reply.arguments().constFirst().toLongLong() == pid) {
                return app;
            }
        }
        return std::nullopt;
    }
    bool Press(const SNode& node) {
        const QDBusMessage reply =
            Call(node.service, node.path, QStringLiteral("org.a11y.atspi.Action"),
                 QStringLiteral("DoAction"), {0});
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    // The node's place on the screen: x, y, width, height.
    std::vector<int> Extents(const SNode& node) {
        const QDBusMessage reply =
            Call(node.service, node.path, QStringLiteral("org.a11y.atspi.Component"),
                 QStringLiteral("GetExtents"), {0u});  // screen
        std::vector<int> box;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const auto arg = reply.arguments().constFirst().value<QDBusArgument>();
            int x = 0, y = 0, w = 0, h = 0;
            arg.beginStructure();
            arg >> x >> y >> w >> h;
            arg.endStructure();
            box = {x, y, w, h};
        }
        return box;
    }

private:
    void Describe(SNode& node) {
        const QDBusMessage role =
            Call(node.service, node.path, QString::fromLatin1(kAccessibleIface),
                 QStringLiteral("GetRole"));
        if (!role.arguments().isEmpty()) {
            node.role = role.arguments().constFirst().toUInt();
        }
        const QDBusMessage name = Call(
            node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), {QString::fromLatin1(kAccessibleIface), QStringLiteral("Name")});
        if (!name.arguments().isEmpty()) {
            node.name = name.arguments().constFirst().value<QDBusVariant>().variant().toString();
        }
    }
    QDBusConnection m_bus;
};

std::optional<SNode> Find(const std::vector<SNode>& nodes,
                          const std::function<bool(const SNode&)>& is) {
    for (const SNode& n : nodes) {
        if (is(n)) {
            return n;
        }
    }
    return std::nullopt;
}

// The private buses and the program on them, all ended when the fixture goes.
class AccessibilityBusTest : public ::testing::Test {
protected:
    void Run(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        env.remove(QStringLiteral("VEMORA_LANG"));  // the language comes from the case alone
        m_session = std::make_unique<CChild>(
            QStringLiteral("dbus-daemon"),
            QStringList{QStringLiteral("--session"), QStringLiteral("--print-address=1"),
                        QStringLiteral("--nofork")},
            env);
        const QString sessionAddress = m_session->FirstLine();
        ASSERT_FALSE(sessionAddress.isEmpty()) << "the session bus did not start";
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);
        m_launcher = std::make_unique<CChild>(QString::fromLatin1(kLauncher), QStringList{}, env);

        // The launcher owns org.a11y.Bus on the session bus once it is ready.
        QDBusConnection session =
            QDBusConnection::connectToBus(sessionAddress, QStringLiteral("vemora-a11y-session"));
        QString a11yAddress;
        WaitUntil([&] {
            const QDBusMessage reply =
                session.call(QDBusMessage::createMethodCall(
                                 QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                 QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                             QDBus::Block, kCallMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                a11yAddress = reply.arguments().constFirst().toString();
            }
            return !a11yAddress.isEmpty() || !m_launcher->IsRunning();
        });
        QDBusConnection::disconnectFromBus(QStringLiteral("vemora-a11y-session"));
        ASSERT_FALSE(a11yAddress.isEmpty()) << "the accessibility bus launcher gave no address";
        m_reader = std::make_unique<CReader>(a11yAddress);
        ASSERT_TRUE(m_reader->IsConnected()) << a11yAddress.toStdString();

        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_vemora = std::make_unique<CChild>(QStringLiteral(VEMORA_EXE),
                                            QStringList{QStringLiteral("--demo")} + args, env);
        ASSERT_TRUE(m_vemora->IsRunning());
        ASSERT_TRUE(WaitUntil([&] {
            m_app = m_reader->Application(m_vemora->Pid());
            return m_app.has_value() && !m_reader->Children(*m_app).empty();
        })) << "vemora never showed a window on the accessibility bus\n"
            << m_vemora->Output().toStdString();
    }
    std::vector<SNode> Windows() { return m_reader->Children(*m_app); }
    std::vector<SNode> Tree() { return m_reader->Tree(*m_app); }

    // In reverse order of start: the program, the reader, the launcher, the session bus.
    void TearDown() override {
        m_vemora.reset();
        m_reader.reset();
        m_launcher.reset();
        m_session.reset();
    }

    std::unique_ptr<CChild> m_session;
    std::unique_ptr<CChild> m_launcher;
    std::unique_ptr<CReader> m_reader;
    std::unique_ptr<CChild> m_vemora;
    std::optional<SNode> m_app;
};

struct SLanguageCase {
    const char* label;
    QStringList args;
    const char* title;
    const char* start;
    const char* portLabel;
    const char* temperature;  // how the temperature reading begins
    const char* pulse;
};

void PrintTo(const SLanguageCase& c, std::ostream* os) {
    *os << c.label;
}

const SLanguageCase kLanguages[] = {
    {"Chinese", {}, "温度脉率传感器", "开始测试", "串口", "体温：", "当前脉率："},
    {"English",
     {QStringLiteral("--lang"), QStringLiteral("en")},
     "Temperature and Pulse Sensor",
     "Start",
     "Port",
     "Temperature: ",
     "Pulse: "},
};

class LanguageOnTheBus : public AccessibilityBusTest,
                         public ::testing::WithParamInterface<SLanguageCase> {};

// The window's title, a button, a label and both readings once the demo sensor
// streams, each in the language asked for; in English nothing read is Chinese.
TEST_P(LanguageOnTheBus, AScreenReaderReadsTheMainWindowInTheLanguage) {
    const SLanguageCase& c = GetParam();
    Run(c.args);
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<SNode> windows = Windows();
    EXPECT_TRUE(Find(windows, [&](const SNode& n) { return n.name == U(c.title); })) << c.title;

    const std::optional<SNode> start = Find(
        Tree(), [&](const SNode& n) { return n.role == kRolePushButton && n.name == U(c.start); });
    ASSERT_TRUE(start) << "no button " << c.start;
    EXPECT_TRUE(Find(
        Tree(), [&](const SNode& n) { return n.role == kRoleLabel && n.name == U(c.portLabel); }))
        << "no label " << c.portLabel;

    ASSERT_TRUE(m_reader->Press(*start));
    std::vector<SNode> tree;
    const auto reads = [&](const char* prefix) {
        return Find(tree,
                    [&](const SNode& n) {
                        return n.role == kRoleLabel && n.name.startsWith(U(prefix));
                    })
            .has_value();
    };
    EXPECT_TRUE(WaitUntil([&] {
        tree = Tree();
        return reads(c.temperature) && reads(c.pulse);
    })) << "no readings beginning "
        << c.temperature << " and " << c.pulse;

    if (c.args.isEmpty()) {
        return;
    }
    static const QRegularExpression kHan(
        QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    for (const SNode& n : tree) {
        EXPECT_FALSE(n.name.contains(kHan)) << n.name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageOnTheBus, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.label); });

// Opened from the window menu, the trend window is a window to a screen reader
// (a frame or a dialog), not a filler as a bare top-level widget is.
TEST_F(AccessibilityBusTest, TheTrendWindowIsAWindow) {
    Run({});
    if (HasFatalFailure()) {
        return;
    }
    const std::optional<SNode> main =
        Find(Windows(), [](const SNode& n) { return n.name == U("温度脉率传感器"); });
    ASSERT_TRUE(main);
    const std::vector<int> box = m_reader->Extents(*main);
    ASSERT_EQ(box.size(), 4u);

    // The window menu opens on a right click on the window's background (its margin);
    // its last item opens the trend window.
    CXHands hands;
    ASSERT_TRUE(hands.IsOpen());
    hands.RightClick(box[0] + 3, box[1] + 3);
    ASSERT_TRUE(WaitUntil([&] { return hands.PopupShown(); })) << "the window menu did not open";
    hands.PressUp();
    hands.PressReturn();

    std::optional<SNode> trend;
    ASSERT_TRUE(WaitUntil([&] {
        trend = Find(Windows(), [](const SNode& n) { return n.name == U("趋势图"); });
        return trend.has_value();
    })) << "the trend window did not open";
    EXPECT_TRUE(trend->role == kRoleFrame || trend->role == kRoleDialog)
        << "role " << trend->role << (trend->role == kRoleFiller ? " (filler)" : "");
}

}  // namespace
}  // namespace vemora::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        const char* missing = nullptr;
        if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY")) {
            missing = "an X display with the xcb platform (bash tests/with-xvfb.sh)";
        } else if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            missing = "dbus-daemon (package dbus)";
        } else if (!QFileInfo(QString::fromLatin1(vemora::test::kLauncher)).isExecutable()) {
            missing = "/usr/libexec/at-spi-bus-launcher (package at-spi2-core)";
        }
        if (missing != nullptr) {
            std::fprintf(stderr, "skipped: the accessibility bus test needs %s\n", missing);
            return 77;
        }
    }
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
