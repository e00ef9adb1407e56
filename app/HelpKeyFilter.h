// SPDX-License-Identifier: MIT
#pragma once
// Watches the program's windows for F1 (without Shift, Ctrl or Alt) and runs
// the help command instead of handing the key on.

#include <QObject>
#include <functional>

namespace vemora {

class CHelpKeyFilter : public QObject {
    Q_OBJECT
public:
    explicit CHelpKeyFilter(std::function<void()> onHelp, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onHelp;
};

}  // namespace vemora
