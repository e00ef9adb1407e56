// SPDX-License-Identifier: MIT
#pragma once
// A desktop configuration of the test's own for the real xdg-open and xdg-mime: the
// handlers are desktop entries in temporary folders, chosen in a temporary
// mimeapps.list; the system's entries, a desktop environment's own opener and the
// well-known browsers stay out. The environment is restored when the sandbox goes.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <utility>
#include <vector>

namespace vemora::test {

class CXdgSandbox {
public:
    CXdgSandbox() {
        QDir().mkpath(Config());
        QDir().mkpath(Data() + QStringLiteral("/applications"));
        Set("XDG_CONFIG_HOME", Config());
        Set("XDG_CONFIG_DIRS", Config());
        Set("XDG_DATA_HOME", Data());
        Set("XDG_DATA_DIRS", Data());
        // Unknown to xdg-open: without a handler of ours it tries this and gives up.
        Set("BROWSER", QStringLiteral("vemora-test-no-browser"));
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                 "LXQT_SESSION_CONFIG", "DBUS_SESSION_BUS_ADDRESS"}) {
            Set(name, std::nullopt);
        }
    }
    ~CXdgSandbox() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second.isNull()) {
                qunsetenv(it->first);
            } else {
                qputenv(it->first, it->second);
            }
        }
    }
    CXdgSandbox(const CXdgSandbox&) = delete;
    CXdgSandbox& operator=(const CXdgSandbox&) = delete;

    // Why the real opener cannot be tried here, or empty when it can: it needs a display
    // (a real desktop: xdg-open takes an X or a Wayland one) and xdg-utils.
    static QString Unavailable() {
        if (const QString platform = QGuiApplication::platformName();
            platform != QStringLiteral("xcb") && platform != QStringLiteral("wayland")) {
            return QStringLiteral("the desktop's opener needs a real display (xcb or wayland)");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) {
            return QStringLiteral("xdg-utils is not installed");
        }
        return {};
    }

    // Makes a shell script the handler of mimeType (x-scheme-handler/https, text/html);
    // it gets the target as "$1". Several handlers go into one list.
    void SetHandler(const QString& mimeType, const QByteArray& script) {
        const QString name = QStringLiteral("vemora-test-%1").arg(m_handlers.size());
        const QString program = m_dir.filePath(name);
        Write(program, "#!/bin/sh\n" + script);
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        Write(Data() + QStringLiteral("/applications/") + name + QStringLiteral(".desktop"),
              "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() +
                  "\nExec=" + program.toUtf8() + " %u\n");
        m_handlers.push_back(mimeType + u'=' + name + QStringLiteral(".desktop"));
        QByteArray list = "[Default Applications]\n";
        for (const QString& line : m_handlers) {
            list += line.toUtf8() + '\n';
        }
        Write(Config() + QStringLiteral("/mimeapps.list"), list);
    }

    // A file in the sandbox, for handlers to leave what they saw.
    QString FilePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QString Config() const { return m_dir.filePath(QStringLiteral("config")); }
    QString Data() const { return m_dir.filePath(QStringLiteral("data")); }

    void Set(const char* name, const std::optional<QString>& value) {
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        if (value) {
            qputenv(name, value->toLocal8Bit());
        } else {
            qunsetenv(name);
        }
    }
    static void Write(const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(text);
    }

    QTemporaryDir m_dir;
    std::vector<std::pair<const char*, QByteArray>> m_saved;
    QStringList m_handlers;
};

}  // namespace vemora::test
