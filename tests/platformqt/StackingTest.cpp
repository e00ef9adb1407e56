// SPDX-License-Identifier: MIT
// RaiseInTurn: widgets stacked as raising each in turn would, with no raise that
// changes nothing.
#include <gtest/gtest.h>

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <array>
#include <string>
#include <vector>

#include "platform/qt/Stacking.h"

namespace vemora::test {
namespace {

// Four siblings named a to d, stacked in that order (d on top), optionally with a
// child that is no widget created after them; counts the raises that reorder.
class CSiblings : public QObject {
public:
    explicit CSiblings(bool nonWidgetLast) {
        for (int i = 0; i < 4; ++i) {
            m_widgets[i] = new QWidget(&m_parent);
            m_widgets[i]->setObjectName(QString(QChar('a' + i)));
            m_widgets[i]->installEventFilter(this);
        }
        if (nonWidgetLast) {
            new QTimer(&m_parent);
        }
    }
    std::vector<QWidget*> Named(const std::string& names) const {
        std::vector<QWidget*> widgets;
        for (const char name : names) {
            widgets.push_back(m_widgets[name - 'a']);
        }
        return widgets;
    }
    std::string Order() const {
        std::string order;
        for (const QObject* child : m_parent.children()) {
            if (const auto* widget = qobject_cast<const QWidget*>(child); widget != nullptr) {
                order += widget->objectName().toStdString();
            }
        }
        return order;
    }
    int m_raises = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        m_raises += event->type() == QEvent::ZOrderChange ? 1 : 0;
        return false;
    }

private:
    QWidget m_parent;
    std::array<QWidget*, 4> m_widgets{};
};

TEST(Stacking, RaiseInTurnStacksAsRaisingEachWouldAndLeavesWhatIsInPlace) {
    struct Case {
        const char* before;  // raised first, in that order
        const char* raised;
        int raises;
    };
    const Case cases[] = {
        {"", "cd", 0},   {"", "dc", 1},   {"", "bd", 2},   {"", "d", 0},
        {"", "c", 1},    {"", "abcd", 0}, {"", "", 0},     {"dc", "cd", 1},
        {"dc", "dc", 0}, {"ba", "ab", 1}, {"ba", "ba", 0}, {"ca", "db", 2},
    };
    for (const bool nonWidgetLast : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.before) + " then " + c.raised +
                         (nonWidgetLast ? ", a timer last" : ""));
            CSiblings ours(nonWidgetLast);
            CSiblings plain(nonWidgetLast);
            for (CSiblings* each : {&ours, &plain}) {
                for (QWidget* widget : each->Named(c.before)) {
                    widget->raise();
                }
                each->m_raises = 0;
            }
            RaiseInTurn(ours.Named(c.raised));
            for (QWidget* widget : plain.Named(c.raised)) {
                widget->raise();
            }
            EXPECT_EQ(ours.Order(), plain.Order());
            EXPECT_EQ(ours.m_raises, c.raises);
        }
    }
}

}  // namespace
}  // namespace vemora::test
