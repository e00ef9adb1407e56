// SPDX-License-Identifier: MIT
#include "serial/DeviceInfo.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace vemora {

namespace {

namespace fs = std::filesystem;

// A descriptor string is whatever the device sent: control characters (C0, DEL, C1)
// and bytes that are no UTF-8 become '?', so none reaches a terminal or a label.
std::string Printable(const std::string& raw) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        // The lead byte gives the sequence length: 0x41 gives 1, 0xC2 gives 2, 0xE2 gives 3, 0xF0
        // gives 4. A stray continuation byte such as 0x82 gives 0, meaning invalid.
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        for (std::size_t k = 1; k < length; ++k) {
            // The bounds test comes first, so a sequence cut off by the end of the string counts
            // as invalid and is not read past.
            if (i + k >= raw.size() || (static_cast<unsigned char>(raw[i + k]) & 0xC0) != 0x80) {
                length = 0;
                break;
            }
        }
        const bool c0 = length == 1 && (byte < 0x20 || byte == 0x7F);
        // C1 controls are encoded as C2 80 to C2 9F. Reading the second byte is in range because
        // the loop above has confirmed it.
        const bool c1 =
            length == 2 && byte == 0xC2 && static_cast<unsigned char>(raw[i + 1]) < 0xA0;
        if (length == 0 || c0 || c1) {
            text.push_back('?');
            i += length == 0 ? 1 : length;
            continue;
        }
        text.append(raw, i, length);
        i += length;
    }
    return text;
}

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    // A file that cannot be opened leaves line empty, so a descriptor the device lacks reads as
    // empty text.
    std::getline(in, line);
    return Printable(line);
}

// Resolves links, so two names for one device compare equal; an empty path stands for failure.
fs::path Canonical(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? fs::path() : real;
}

}  // namespace

CDeviceInfo CDeviceInfo::Of(const std::string& devicePath, const SDeviceTree& tree) {
    CDeviceInfo info;
    const fs::path device = Canonical(devicePath);
    if (device.empty()) {
        return info;
    }
    std::error_code ec;
    std::vector<fs::path> links;
    // With ec given, a missing by-id folder makes an empty range instead of an exception.
    for (const auto& entry : fs::directory_iterator(fs::path(tree.dev) / "serial/by-id", ec)) {
        if (Canonical(entry.path()) == device) {
            links.push_back(entry.path());
        }
    }
    if (!links.empty()) {
        // Folder order is unspecified; taking the smallest name gives the same answer each time
        // when several links match.
        info.m_stableName = std::min_element(links.begin(), links.end())->string();
    }
    // The terminal's "device" is the USB interface or a port below it; the USB
    // device with its descriptor texts is one of the next folders up.
    fs::path dir = Canonical(fs::path(tree.sysClassTty) / device.filename() / "device");
    // Looks at the starting folder and up to three parents. From 1-2/1-2:1.0/ttyUSB0 the third
    // look reaches 1-2, the USB device.
    for (int up = 0; up < 4 && !dir.empty() && dir != dir.root_path();
         ++up, dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor", ec)) {
            info.m_vid = FirstLine(dir / "idVendor");
            info.m_pid = FirstLine(dir / "idProduct");
            info.m_manufacturer = FirstLine(dir / "manufacturer");
            info.m_product = FirstLine(dir / "product");
            info.m_serial = FirstLine(dir / "serial");
            // Stop at the nearest match: a hub further up has an idVendor too and would overwrite
            // these texts.
            break;
        }
    }
    return info;
}

std::string CDeviceInfo::UsbText() const {
    if (!IsUsb()) {
        return {};
    }
    // Separators are added only after earlier text, so missing parts leave no stray commas: with
    // just a serial A1, the result is "serial A1, 0403:6001".
    std::string text = m_manufacturer;
    if (!m_product.empty()) {
        text += (text.empty() ? "" : " ") + m_product;
    }
    if (!m_serial.empty()) {
        text += (text.empty() ? "serial " : ", serial ") + m_serial;
    }
    text += (text.empty() ? "" : ", ") + m_vid + ":" + m_pid;
    return text;
}

}  // namespace vemora
