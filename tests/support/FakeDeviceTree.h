// SPDX-License-Identifier: MIT
#pragma once
// A temporary folder that stands in for /dev, /sys/class/tty and /proc/consoles,
// for the port map and what is shown about a device.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "serial/DeviceTree.h"

namespace vemora::test {

class CFakeDeviceTree {
public:
    CFakeDeviceTree() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vemora-tree-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_root = pattern;
        }
        m_tree.dev = (m_root / "dev").string();
        m_tree.sysClassTty = (m_root / "sys/class/tty").string();
        m_tree.consoles = (m_root / "proc/consoles").string();
        std::filesystem::create_directories(m_tree.dev);
        std::filesystem::create_directories(m_tree.sysClassTty);
        std::filesystem::create_directories(m_root / "proc");
        std::ofstream(m_tree.consoles).flush();
    }
    ~CFakeDeviceTree() {
        std::error_code ignored;
        if (!m_root.empty()) {
            std::filesystem::remove_all(m_root, ignored);
        }
    }
    CFakeDeviceTree(const CFakeDeviceTree&) = delete;
    CFakeDeviceTree& operator=(const CFakeDeviceTree&) = delete;

    const SDeviceTree& Tree() const { return m_tree; }
    std::string Dev(const std::string& name) const { return m_tree.dev + "/" + name; }

    // A device node and its terminal entry; a ttyS line gets the UART type given
    // (0: no hardware; negative: no type shown at all).
    void AddDevice(const std::string& name, int uartType = -1, bool node = true) {
        const auto entry = std::filesystem::path(m_tree.sysClassTty) / name;
        std::filesystem::create_directories(entry);
        if (uartType >= 0) {
            std::ofstream(entry / "type") << uartType << "\n";
        }
        if (node) {
            std::ofstream(Dev(name)).flush();
        }
    }
    void SetConsoles(const std::string& text) { std::ofstream(m_tree.consoles) << text; }
    // A stable name under dev/serial/by-id that leads to the device.
    void AddById(const std::string& link, const std::string& name) {
        const auto dir = std::filesystem::path(m_tree.dev) / "serial/by-id";
        std::filesystem::create_directories(dir);
        std::filesystem::create_symlink("../../" + name, dir / link);
    }
    // The USB device behind a terminal entry, as the kernel shows it: the entry's
    // "device" leads to the interface, whose parent holds the descriptor texts.
    void AddUsb(const std::string& name, const std::string& vid, const std::string& pid,
                const std::string& manufacturer, const std::string& product,
                const std::string& serial) {
        const auto usb = m_root / "sys/devices/usb1/1-1";
        const auto interface = usb / ("1-1:1.0-" + name);
        std::filesystem::create_directories(interface);
        std::ofstream(usb / "idVendor") << vid << "\n";
        std::ofstream(usb / "idProduct") << pid << "\n";
        if (!manufacturer.empty()) {
            std::ofstream(usb / "manufacturer") << manufacturer << "\n";
        }
        if (!product.empty()) {
            std::ofstream(usb / "product") << product << "\n";
        }
        if (!serial.empty()) {
            std::ofstream(usb / "serial") << serial << "\n";
        }
        std::filesystem::create_symlink(
            interface, std::filesystem::path(m_tree.sysClassTty) / name / "device");
    }

private:
    std::filesystem::path m_root;
    SDeviceTree m_tree;
};

}  // namespace vemora::test
