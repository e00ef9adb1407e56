// SPDX-License-Identifier: MIT
#include "trend/TrendWnd.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/qt/WinApp.h"
#include "record/CsvFields.h"

namespace vemora {

namespace {

QString U(const char* text) {
    return QString::fromUtf8(text);
}

// The smallest of 1, 2, 5 times a power of ten that reaches value: the time axis
// grows in steps instead of moving with every reading.
double NiceCeiling(double value) {
    double step = 0.01;
    while (true) {
        for (const double m : {1.0, 2.0, 5.0}) {
            if (m * step >= value) {
                return m * step;
            }
        }
        step *= 10;
    }
}

const QColor kAlarmRed(255, 0, 0);

// A top-level QWidget is a "filler" to a screen reader; the trend window is a window of
// its own, and Orca announces windows by their role.
QAccessibleInterface* TrendAccessible(const QString& /*className*/, QObject* object) {
    if (auto* wnd = qobject_cast<CTrendWnd*>(object)) {
        return new QAccessibleWidget(wnd, QAccessible::Window);
    }
    return nullptr;
}

// Each change of an axis lays its labels out anew, so the wider tick interval goes
// first: a range that grows is never laid out with the old, dense ticks.
void SetAxis(QValueAxis* axis, double lo, double hi, double interval) {
    if (interval > axis->tickInterval()) {
        axis->setTickInterval(interval);
        axis->setRange(lo, hi);
    } else {
        axis->setRange(lo, hi);
        axis->setTickInterval(interval);
    }
}

}  // namespace

CTrendWnd::CTrendWnd(CTrendStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), m_store(store) {
    Init();
}

CTrendWnd::CTrendWnd(QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_ownStore(std::make_unique<CTrendStore>()),
      m_store(*m_ownStore) {
    Init();
}

void CTrendWnd::Init() {
    QAccessible::installFactory(TrendAccessible);  // once: a factory installed is kept
    setWindowTitle(tr("趋势图"));
    setAttribute(Qt::WA_DeleteOnClose, false);  // closing hides; the owner keeps it

    m_plotArea = new QWidget(this);
    auto* plots = new QVBoxLayout(m_plotArea);
    plots->setContentsMargins(0, 0, 0, 0);
    BuildPlot(Plot(SReading::EKind::Temperature), tr("体温"), U("°C"));
    BuildPlot(Plot(SReading::EKind::Pulse), tr("脉率"), U("/min"));
    for (const SPlot& plot : m_plots) {
        plots->addWidget(plot.view);
    }

    // The alarm limits on the pulse plot, across the whole time axis.
    SPlot& pulse = Plot(SReading::EKind::Pulse);
    auto limit = [&](double y, const QString& name) {
        auto* series = new QLineSeries(pulse.chart);
        series->setName(name);
        QPen pen(QColor(255, 140, 0));
        pen.setStyle(Qt::DashLine);
        pen.setWidth(1);
        series->setPen(pen);
        pulse.chart->addSeries(series);
        series->attachAxis(pulse.axisX);
        series->attachAxis(pulse.axisY);
        series->append(0, y);
        series->append(1, y);
        return series;
    };
    m_limitLow = limit(kPulseLow, tr("报警限 60 / 100"));
    m_limitHigh = limit(kPulseHigh, QString());
    pulse.chart->legend()->markers(m_limitHigh).first()->setVisible(false);  // one entry for both
    // Temperature has no alarm: its legend would only name an empty series.
    Plot(SReading::EKind::Temperature).chart->legend()->hide();

    auto* savePicture = new QPushButton(tr("保存图片..."), this);
    auto* exportCsv = new QPushButton(tr("导出CSV..."), this);
    connect(savePicture, &QPushButton::clicked, this, [this] { OnButtonSavePicture(); });
    connect(exportCsv, &QPushButton::clicked, this, [this] { OnButtonExportCsv(); });
    m_notice = new QLabel(this);
    m_notice->setWordWrap(true);
    m_notice->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_notice, 1);
    buttons->addWidget(savePicture);
    buttons->addWidget(exportCsv);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_plotArea, 1);
    layout->addLayout(buttons);
    resize(720, 600);

    m_sinceFrame.start();
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(kFrameMs);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { OnFrame(); });

    m_chooseFileName = [](QWidget* parent, const QString& caption, const QString& path,
                          const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, path, filter);
    };
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        if (m_export && m_export->total > 0) {
            m_progress->setValue(static_cast<int>(m_export->done.load() * 1000 / m_export->total));
        }
    });
    m_store.SetView(this);
    UpdatePlots();
}

CTrendWnd::~CTrendWnd() {
    m_store.SetView(nullptr);
    if (m_export) {
        m_export->cancel = true;
        m_export->worker.join();  // its call back to the window goes with the window
    }
}

void CTrendWnd::BuildPlot(SPlot& plot, const QString& title, const QString& unit) {
    plot.chart = new QChart;
    plot.chart->setTitle(title + QStringLiteral(" (") + unit + QStringLiteral(")"));
    plot.chart->setMargins(QMargins(4, 4, 4, 4));
    plot.axisX = new QValueAxis(plot.chart);
    plot.axisX->setTitleText(tr("测试时间（分）"));
    plot.axisX->setLabelFormat(QStringLiteral("%g"));
    plot.axisY = new QValueAxis(plot.chart);
    plot.axisY->setTitleText(unit);
    plot.axisY->setLabelFormat(QStringLiteral("%g"));
    for (QValueAxis* axis : {plot.axisX, plot.axisY}) {
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0.0);
    }
    plot.chart->addAxis(plot.axisX, Qt::AlignBottom);
    plot.chart->addAxis(plot.axisY, Qt::AlignLeft);

    plot.line = new QLineSeries(plot.chart);
    plot.line->setPen(QPen(QColor(0, 96, 192), 1));  // a thin line draws much faster
    plot.alarms = new QScatterSeries(plot.chart);
    plot.alarms->setName(tr("报警"));
    plot.alarms->setColor(kAlarmRed);
    // Squares without a border: a round, outlined mark costs a curve and a stroke for
    // every alarm point at every update, the larger part of painting the plot.
    plot.alarms->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    plot.alarms->setPen(Qt::NoPen);
    plot.alarms->setMarkerSize(7);
    for (QXYSeries* series :
         {static_cast<QXYSeries*>(plot.line), static_cast<QXYSeries*>(plot.alarms)}) {
        plot.chart->addSeries(series);
        series->attachAxis(plot.axisX);
        series->attachAxis(plot.axisY);
    }
    plot.chart->legend()->markers(plot.line).first()->setVisible(false);
    plot.chart->legend()->setAlignment(Qt::AlignTop);

    // The view owns the chart; the window owns the view.
    plot.view = new QChartView(plot.chart, this);
    // No antialiasing: with thin lines it looks much the same and paints faster.
    plot.view->setAccessibleName(title);
    // A wider or narrower plot changes how many points it may keep.
    connect(plot.chart, &QChart::plotAreaChanged, this, [this] { ScheduleUpdate(); });
}

void CTrendWnd::OnTrendRestarted() {
    for (SPlot& plot : m_plots) {
        plot.dirty = true;
    }
    ScheduleUpdate();
}

void CTrendWnd::OnTrendReading(SReading::EKind kind) {
    ++m_readingsSinceFrame;
    Plot(kind).dirty = true;
    ScheduleUpdate();
}

void CTrendWnd::ScheduleUpdate() {
    if (!m_frameDue) {
        m_frameDue = true;
        m_frameTimer.start();
    }
}

void CTrendWnd::OnFrame() {
    m_frameDue = false;
    m_store.Readings().Flush();
    const qint64 readings = std::exchange(m_readingsSinceFrame, 0);
    const qint64 sinceLastMs = m_sinceFrame.restart();
    if (isVisible()) {
        QElapsedTimer cost;
        cost.start();
        UpdatePlots();
        // The last update's paint came after it: counted with this one, the pair is a frame.
        m_frameTimer.setInterval(
            NextFrameMs(cost.nsecsElapsed() + std::exchange(m_paintNs, 0), readings, sinceLastMs));
    }  // else the plots catch up when shown
}

bool CTrendWnd::event(QEvent* event) {
    if (event->type() != QEvent::UpdateRequest) {
        return QWidget::event(event);
    }
    // The window and its plots are painted and put on the screen within this request.
    QElapsedTimer paint;
    paint.start();
    const bool handled = QWidget::event(event);
    m_paintNs += paint.nsecsElapsed();
    return handled;
}

int CTrendWnd::NextFrameMs(qint64 updateCostNs, qint64 readings, qint64 sinceLastMs) {
    // A heavy update (a flood of readings, the axes laid out anew) puts the next one
    // off, so the plots keep to a small share of the window's thread.
    const qint64 ms = updateCostNs * kCostShare / 1000000;
    const qint64 floor = sinceLastMs > 0 && readings * 1000 > kFloodPerSecond * sinceLastMs
                             ? kFloodFrameMs
                             : kFrameMs;
    return static_cast<int>(std::clamp<qint64>(ms, floor, kMaxFrameMs));
}

void CTrendWnd::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdatePlots();
}

void CTrendWnd::UpdatePlots() {
    for (std::size_t i = 0; i < m_plots.size(); ++i) {
        UpdatePlot(m_plots[i], static_cast<SReading::EKind>(i));
    }
    const QString notice = m_store.Readings().Notice();
    if (notice != m_notice->text()) {
        m_notice->setText(notice);
        m_notice->setVisible(!notice.isEmpty());
    }
}

void CTrendWnd::UpdatePlot(SPlot& plot, SReading::EKind kind) {
    // One point per pixel column of the plot at most.
    CTrendSeries& series = m_store.Series(kind);
    const int width = static_cast<int>(plot.chart->plotArea().width());
    if (width > 0 && static_cast<std::size_t>(width) != series.Budget()) {
        const std::size_t before = series.Points().size();
        series.SetBudget(static_cast<std::size_t>(width));
        plot.dirty = plot.dirty || series.Points().size() != before;
    }
    if (!plot.dirty && !plot.line->points().isEmpty()) {
        return;
    }
    plot.dirty = false;
    const std::vector<STrendPoint>& points = series.Points();
    QList<QPointF> line;
    QList<QPointF> alarms;
    line.reserve(static_cast<qsizetype>(points.size()));
    double lo = points.empty() ? 0.0 : points.front().y;
    double hi = lo;
    for (const STrendPoint& p : points) {
        line.append(QPointF(p.x, p.y));
        if (p.alarm) {
            alarms.append(QPointF(p.x, p.y));
        }
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    plot.line->replace(line);
    // Each alarm mark is an item of its own: unchanged marks are left alone.
    if (alarms != plot.alarms->points()) {
        plot.alarms->replace(alarms);
    }

    const double xMax = NiceCeiling(points.empty() ? 1.0 : std::max(points.back().x, 0.01));
    SetAxis(plot.axisX, 0.0, xMax, xMax / 4);
    if (kind == SReading::EKind::Temperature) {
        if (points.empty()) {
            lo = 36.0;
            hi = 37.0;
        }
        // Half degrees around the readings; ticks a half, one or two degrees apart.
        lo = std::floor((lo - 0.3) * 2) / 2;
        hi = std::ceil((hi + 0.3) * 2) / 2;
        SetAxis(plot.axisY, lo, hi, hi - lo <= 3 ? 0.5 : hi - lo <= 6 ? 1.0 : 2.0);
    } else {
        lo = std::floor((std::min(points.empty() ? kPulseLow : lo, kPulseLow) - 10.0) / 10.0) * 10;
        hi = std::ceil((std::max(points.empty() ? kPulseHigh : hi, kPulseHigh) + 10.0) / 10.0) * 10;
        SetAxis(plot.axisY, lo, hi, hi - lo <= 150 ? 20.0 : 50.0);
        for (QLineSeries* limit : {m_limitLow, m_limitHigh}) {
            const double y = limit->at(0).y();
            if (limit->at(1).x() != xMax) {
                limit->replace({QPointF(0.0, y), QPointF(xMax, y)});
            }
        }
    }
}

QString CTrendWnd::ChooseFile(const QString& caption, const QString& name, const QString& filter) {
    return m_chooseFileName(this, caption, QDir::home().filePath(name), filter);
}

void CTrendWnd::OnButtonSavePicture() {
    const QString path = ChooseFile(tr("保存图片"), QStringLiteral("vemora-trend.png"),
                                    QStringLiteral("PNG (*.png)"));
    if (path.isEmpty()) {
        return;
    }
    UpdatePlots();  // the picture shows every reading taken so far
    const QImage image = m_plotArea->grab().toImage();
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
    } else if (!image.save(&file, "PNG")) {
        error = tr("PNG 编码失败");
        file.cancelWriting();
    } else if (!file.commit()) {
        error = file.errorString();
    }
    if (!error.isEmpty()) {
        AfxMessageBox(tr("图片没有保存：") + path + QStringLiteral("\n\n") + error);
    }
}

void CTrendWnd::OnButtonExportCsv() {
    if (m_export) {
        m_progress->show();  // one export at a time
        m_progress->raise();
        return;
    }
    const QString path =
        ChooseFile(tr("导出CSV"), QStringLiteral("vemora-trend.csv"), QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) {
        return;
    }
    // The readings up to now; those that come meanwhile are kept as usual.
    CTrendReadings::SSnapshot snapshot = m_store.Readings().Snapshot();
    auto job = std::make_unique<SExport>();
    job->path = path;
    job->total = snapshot.records;
    m_progress = new QProgressDialog(tr("正在导出CSV：") + path, tr("取消"), 0, 1000, this);
    m_progress->setWindowTitle(tr("导出CSV"));
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setAutoReset(false);
    m_progress->setAutoClose(false);
    m_progress->setMinimumDuration(300);  // a short export flashes no box
    SExport* running = job.get();
    connect(m_progress, &QProgressDialog::canceled, this, [running] { running->cancel = true; });
    m_progress->setValue(0);
    job->worker = std::thread([this, running, snapshot = std::move(snapshot)] {
        running->ok = CTrendReadings::Export(snapshot, running->path, running->cancel,
                                             running->done, &running->error);
        QMetaObject::invokeMethod(
            this, [this] { OnExportDone(); }, Qt::QueuedConnection);
    });
    m_export = std::move(job);
    m_progressTimer.start();
}

void CTrendWnd::OnExportDone() {
    m_progressTimer.stop();
    m_export->worker.join();
    const std::unique_ptr<SExport> job = std::move(m_export);
    QProgressDialog* progress = std::exchange(m_progress, nullptr);
    progress->hide();
    progress->deleteLater();
    if (!job->ok && !job->error.isEmpty()) {
        AfxMessageBox(tr("CSV没有导出：") + job->path + QStringLiteral("\n\n") + job->error);
    }
}

}  // namespace vemora
