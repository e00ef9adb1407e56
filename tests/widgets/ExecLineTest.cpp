// SPDX-License-Identifier: MIT
#include "widgets/ExecLine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vemora {
namespace {

// Covers the way from a desktop entry to a command: finding the entry in a list of folders,
// reading its Exec line, and turning that line into an argument vector that ends with the link
// target. The first test is a table of Exec lines; the others write entries into a temporary
// folder. The target holds a space, quotes, & and $(...), so any splitting or shell reading of it
// would change the result.
const QString kTarget = QStringLiteral("https://vemora.example/?q=a b&c=\"$(id)\"");

// An empty argv means that no command may result at all, not even the target.
struct CommandCase {
    const char* name;
    const char* exec;
    QStringList argv;  // the target is always the last argument
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.exec;
}

class FallbackCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(FallbackCommandTest, CutsAtThePlaceholderAndAppendsTheTargetAlone) {
    QStringList expected = GetParam().argv;
    // Without a program the target must not be added, since it would then stand first and be taken
    // for the program.
    if (!expected.isEmpty()) {
        expected << kTarget;
    }
    EXPECT_EQ(CExecLine::FallbackCommand(QString::fromUtf8(GetParam().exec), kTarget), expected);
}

// A quoted placeholder decides the cut even after a bare one: run %f --open "%F" x gives run,
// --open and the target. A doubled percent is a plain one, so --p=50%%u becomes --p=50%u and
// nothing is cut. A glued placeholder leaves its prefix as a separate argument before the target.
INSTANTIATE_TEST_SUITE_P(
    ExecLines, FallbackCommandTest,
    ::testing::Values(
        CommandCase{"BarePlaceholder", "webview %u", {"webview"}},
        CommandCase{"BareCutDropsTheTail", "webview --new %U --tail", {"webview", "--new"}},
        CommandCase{"QuotedPlaceholderCutAtTheQuote",
                    "\"/opt/My Web/run\" \"%u\" --tail",
                    {"/opt/My Web/run"}},
        CommandCase{"QuotedWinsOverAnEarlierBareOne", "run %f --open \"%F\" x", {"run", "--open"}},
        CommandCase{"NoPlaceholderKeepsAll", "webview --private", {"webview", "--private"}},
        CommandCase{"OtherFieldCodesDropped", "webview %i --class %c %u", {"webview", "--class"}},
        CommandCase{"EscapedPercentIsNoPlaceholder", "webview --p=50%%u", {"webview", "--p=50%u"}},
        CommandCase{"GluedPlaceholderLeavesThePrefix", "webview --url=%u", {"webview", "--url="}},
        CommandCase{"QuotedEscapes", "\"/opt/a \\\"b\\\"\" %u", {"/opt/a \"b\""}},
        CommandCase{"EmptyLineRunsNothing", "", {}},
        CommandCase{"OnlyThePlaceholderRunsNothing", "%u", {}}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

class DesktopEntryTest : public ::testing::Test {
protected:
    // Creates the folders in the relative path too, so an entry can be placed in a subfolder such
    // as b/vendor.
    QString Write(const QString& relative, const QByteArray& content) {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QTemporaryDir m_dir;
};

// An action group with its own Exec comes first and must be passed over. Spaces around the equals
// sign are dropped, and the escape \s in the file becomes a space.
TEST_F(DesktopEntryTest, ReadsExecOfTheMainGroupOnly) {
    const QString path = Write(QStringLiteral("a/webview.desktop"),
                               "[Desktop Action new]\nExec=webview --new %u\n"
                               "[Desktop Entry]\nName=Web\nExec = webview\\s--flag %u\n"
                               "[Other]\nExec=other\n");
    EXPECT_EQ(CExecLine::ReadExec(path), QStringLiteral("webview --flag %u"));
}

TEST_F(DesktopEntryTest, NoExecOrNoFileGivesNothing) {
    const QString path = Write(QStringLiteral("a/none.desktop"), "[Desktop Entry]\nName=X\n");
    EXPECT_FALSE(CExecLine::ReadExec(path).has_value());
    EXPECT_FALSE(CExecLine::ReadExec(m_dir.filePath(QStringLiteral("missing"))).has_value());
}

TEST_F(DesktopEntryTest, FindsTheEntryInTheFirstFolderThatHasIt) {
    // Folder a is never created, so the search has to pass over a missing folder and go on to b.
    const QString a = m_dir.filePath(QStringLiteral("a"));
    const QString b = m_dir.filePath(QStringLiteral("b"));
    Write(QStringLiteral("b/webview.desktop"), "[Desktop Entry]\nExec=b\n");
    Write(QStringLiteral("b/vendor/tool.desktop"), "[Desktop Entry]\nExec=t\n");
    EXPECT_EQ(CExecLine::FindEntry(QStringLiteral("webview.desktop"), {a, b}),
              QDir(b).filePath(QStringLiteral("webview.desktop")));
    // A dash in the name can stand for a subfolder: vendor-tool.desktop is found as
    // vendor/tool.desktop.
    EXPECT_EQ(CExecLine::FindEntry(QStringLiteral("vendor-tool.desktop"), {a, b}),
              QDir(b).filePath(QStringLiteral("vendor/tool.desktop")));
    EXPECT_FALSE(CExecLine::FindEntry(QStringLiteral("nothing.desktop"), {a, b}).has_value());
    // A name that climbs out of its folder finds nothing, although b holds such an entry.
    EXPECT_FALSE(CExecLine::FindEntry(QStringLiteral("../b/webview.desktop"), {a}).has_value());
}

}  // namespace
}  // namespace vemora
