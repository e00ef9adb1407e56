// SPDX-License-Identifier: MIT
// Renders the real main window with live readings from the sensor model
// offscreen to PNG files (docs/vemora.png, the About box and the trend window).
// Usage: vemora-screenshot OUTDIR

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <cstdio>

#include "app/VemoraApp.h"
#include "dialog/VemoraDlg.h"
#include "res/resource.h"
#include "serial/PortMap.h"
#include "sensor/SensorThread.h"

#include "dialog/AboutDlg.h"
#include "platform/qt/EventLoopWait.h"
#include "trend/TrendWnd.h"

namespace {

QString LabelText(const vemora::CVemoraDlg& dlg, int id) {
    return qobject_cast<QLabel*>(dlg.GetDlgItem(id))->text();
}

// Switches the window to COM2, opens the trend window from the menu, starts a test
// and saves the trend window once its plots hold a few seconds of readings.
bool SaveTrendWindow(vemora::CVemoraDlg& dlg, const QString& png) {
    auto* port = qobject_cast<QComboBox*>(dlg.GetDlgItem(vemora::IDC_COMBO_PORT));
    port->setCurrentIndex(1);
    emit port->activated(1);
    dlg.SendSysCommand(vemora::IDM_TREND);
    vemora::CTrendWnd* trend = dlg.TrendWindow();
    qobject_cast<QPushButton*>(dlg.GetDlgItem(vemora::IDC_BUTTON_TESTSTART))->click();
    const bool live = vemora::ProcessEventsUntil(
        [&] { return trend->Series(vemora::SReading::EKind::Pulse).Points().size() >= 400; },
        20000);
    if (!live) {
        std::fputs("no trend readings arrived\n", stderr);
        return false;
    }
    trend->UpdatePlots();
    QCoreApplication::processEvents();
    const bool saved = trend->grab().save(png);
    std::printf("%s\n", png.toLocal8Bit().constData());
    return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: vemora-screenshot OUTDIR\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    vemora::CVemoraApp app;  // this program's one application object
    app.SetAppTitle(QStringLiteral("vemora"));
    app.SetDialogBkAndTextColor(vemora::RGB(255, 255, 255), vemora::RGB(0, 0, 0));
    app.SetMessageBoxPresenter([](const vemora::MessageBoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", r.text.toUtf8().constData());
        return vemora::IDOK;
    });

    vemora::SSensorOptions options;
    options.frameRate = 20;
    options.alarmEvery = 1;
    options.pulse = 120;
    vemora::CSensorThread sensor(options);
    if (!sensor.IsOk()) {
        std::fprintf(stderr, "sensor model: %s\n", sensor.Error().c_str());
        return 1;
    }
    // The trend window's readings come from a livelier sensor on COM2: drifting
    // values and now and then a pulse alarm, fast enough to fill the plots in seconds.
    vemora::SSensorOptions trendOptions;
    trendOptions.frameRate = 100;
    trendOptions.drift = 0.6;
    trendOptions.alarmEvery = 45;
    trendOptions.seed = 11;
    vemora::CSensorThread trendSensor(trendOptions);
    if (!trendSensor.IsOk()) {
        std::fprintf(stderr, "sensor model: %s\n", trendSensor.Error().c_str());
        return 1;
    }
    vemora::CPortMap portMap;
    portMap.Assign(1, sensor.SlavePath());
    portMap.Assign(2, trendSensor.SlavePath());

    int status = 0;
    {
        vemora::CVemoraDlg dlg(nullptr);
        dlg.SetPortMap(&portMap);
        app.m_pMainWnd = &dlg;
        dlg.Create();
        qobject_cast<QPushButton*>(dlg.GetDlgItem(vemora::IDC_BUTTON_TESTSTART))->click();
        const bool live = vemora::ProcessEventsUntil(
            [&] {
                return !LabelText(dlg, vemora::IDC_STATIC_RESULT1).isEmpty() &&
                       !LabelText(dlg, vemora::IDC_STATIC_RESULT2).isEmpty() &&
                       !LabelText(dlg, vemora::IDC_STATIC_ALARM).isEmpty();
            },
            10000);
        if (!live) {
            std::fputs("no readings arrived\n", stderr);
            status = 1;
        }
        dlg.FlushDisplay();
        QCoreApplication::processEvents();
        const QString mainPng = outDir + QStringLiteral("/vemora.png");
        if (!dlg.grab().save(mainPng)) {
            status = 1;
        }
        std::printf("%s\n", mainPng.toLocal8Bit().constData());
        {
            vemora::CAboutDlg about(&dlg);
            about.Create();
            QCoreApplication::processEvents();
            const QString aboutPng = outDir + QStringLiteral("/about.png");
            if (!about.grab().save(aboutPng)) {
                status = 1;
            }
            std::printf("%s\n", aboutPng.toLocal8Bit().constData());
            about.DestroyWindow();
        }
        if (!SaveTrendWindow(dlg, outDir + QStringLiteral("/trend.png"))) {
            status = 1;
        }
        dlg.DestroyWindow();
        app.m_pMainWnd = nullptr;
    }
    return status;
}
