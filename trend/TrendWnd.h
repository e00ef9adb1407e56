// SPDX-License-Identifier: MIT
#pragma once
// The trend window "趋势图": the current test's temperature and pulse against test
// minutes, the pulse alarm limits as lines and alarm points in red. It looks at a
// CTrendStore, which keeps the test's readings whether or not the window is open; a
// reading only marks a plot changed, and the plots take what came on a short timer, so
// a fast stream costs one plot update per frame of the screen, not one per reading.
// "导出CSV..." writes on a thread of its own behind a progress box that can cancel it.

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "measure/PulseLimits.h"
#include "measure/Reading.h"
#include "trend/TrendStore.h"

class QChart;
class QChartView;
class QLabel;
class QProgressDialog;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace vemora {

class CTrendWnd final : public QWidget, private ITrendView {
    Q_OBJECT
public:
    // Asks for a file to write: (parent, caption, suggested path, filter); empty: cancelled.
    using FileNameChooser =
        std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

    // The limits of the pulse alarm, drawn as lines on the pulse plot.
    static constexpr double kPulseLow = kPulseAlarmLow;
    static constexpr double kPulseHigh = kPulseAlarmHigh;
    // How long readings wait before the plots take them: 10 plot updates a second at
    // most, smooth for a plot of minutes; an update costs a millisecond or two of the
    // window thread (bench_trend), which a fast stream would otherwise miss.
    static constexpr int kFrameMs = 100;
    // An update of more than 2 ms, with the paint it brought, puts the next off to this
    // many times its cost (so about 2% of the thread), up to a second: a flood of
    // readings, or a slow display, slows the plots rather than the window.
    static constexpr qint64 kCostShare = 50;
    static constexpr int kMaxFrameMs = 1000;
    // Readings faster than this (about 87 times the 57600-baud line's rate) are a flood no
    // sensor sends, a test or a line gone wrong: the plots then take them twice a second
    // at most, and the main window keeps the stream's pace.
    static constexpr qint64 kFloodPerSecond = 100000;
    static constexpr int kFloodFrameMs = 500;
    // The wait before the next update after one that cost updateCostNs, when `readings`
    // came in the `sinceLastMs` before it.
    static int NextFrameMs(qint64 updateCostNs, qint64 readings = 0, qint64 sinceLastMs = 0);
    // The wait the plots' timer keeps now (for tests).
    int FrameIntervalMs() const { return m_frameTimer.interval(); }

    // Looks at store, which must outlive the window.
    explicit CTrendWnd(CTrendStore& store, QWidget* parent = nullptr);
    // With a store of its own (Store()).
    explicit CTrendWnd(QWidget* parent = nullptr);
    ~CTrendWnd() override;

    CTrendStore& Store() { return m_store; }
    // By default the desktop's save dialog; tests answer without a person.
    void SetFileNameChooser(FileNameChooser chooser) { m_chooseFileName = std::move(chooser); }

    // "保存图片..." and "导出CSV...": errors are told in a box. The export goes on after
    // this returns, one at a time.
    void OnButtonSavePicture();
    void OnButtonExportCsv();
    bool ExportRunning() const { return m_export != nullptr; }
    QProgressDialog* ExportProgress() const { return m_progress; }

    // Puts the readings taken so far on the plots now.
    void UpdatePlots();

    // For tests and the screenshot tool.
    const CTrendSeries& Series(SReading::EKind kind) const { return m_store.Series(kind); }
    QLineSeries* Line(SReading::EKind kind) const { return Plot(kind).line; }
    QScatterSeries* Alarms(SReading::EKind kind) const { return Plot(kind).alarms; }
    QChartView* View(SReading::EKind kind) const { return Plot(kind).view; }
    QWidget* PlotArea() const { return m_plotArea; }
    QLabel* Notice() const { return m_notice; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct SPlot {
        QChart* chart = nullptr;
        QChartView* view = nullptr;
        QLineSeries* line = nullptr;
        QScatterSeries* alarms = nullptr;
        QValueAxis* axisX = nullptr;
        QValueAxis* axisY = nullptr;
        bool dirty = false;
    };

    SPlot& Plot(SReading::EKind kind) { return m_plots[static_cast<std::size_t>(kind)]; }
    const SPlot& Plot(SReading::EKind kind) const {
        return m_plots[static_cast<std::size_t>(kind)];
    }
    // ITrendView
    void OnTrendReading(SReading::EKind kind) override;
    void OnTrendRestarted() override;

    void Init();
    void BuildPlot(SPlot& plot, const QString& title, const QString& unit);
    void UpdatePlot(SPlot& plot, SReading::EKind kind);
    void ScheduleUpdate();
    void OnFrame();
    QString ChooseFile(const QString& caption, const QString& name, const QString& filter);
    void OnExportDone();

    // An export under way: the worker's inputs and results, and what it has done.
    struct SExport {
        QString path;
        std::uint64_t total = 0;
        std::atomic<bool> cancel{false};
        std::atomic<std::uint64_t> done{0};
        bool ok = false;
        QString error;
        std::thread worker;
    };

    std::array<SPlot, 2> m_plots;  // by SReading::EKind
    QLineSeries* m_limitLow = nullptr;
    QLineSeries* m_limitHigh = nullptr;
    QWidget* m_plotArea = nullptr;
    QTimer m_frameTimer;
    QElapsedTimer m_sinceFrame;
    bool m_frameDue = false;  // the timer runs; asked of every reading, so kept here
    qint64 m_readingsSinceFrame = 0;
    qint64 m_paintNs = 0;                     // the window's repaints since the last update
    std::unique_ptr<CTrendStore> m_ownStore;  // when made without one
    CTrendStore& m_store;
    QLabel* m_notice = nullptr;  // the readings kept are thinned, or lost
    FileNameChooser m_chooseFileName;
    std::unique_ptr<SExport> m_export;
    QProgressDialog* m_progress = nullptr;  // parent-owned; while m_export runs
    QTimer m_progressTimer;
};

}  // namespace vemora
