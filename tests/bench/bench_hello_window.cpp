// The yardstick for the client's whole-process figures: a plain hello-world Qt Quick program
// (a QQmlApplicationEngine loading a Window with one line of text) the size of the client's
// window, in the same renderer and platform.
//   bench_hello_window [milliseconds shown after the first frame] [--animate] [--hidden MS]
// Prints the time from the execve() of the process to its first frame and, at the end of the
// shown time, the resident memory and the CPU time and wake-ups over that time (the window
// idle). With --animate a small rectangle turns the whole time (the way the client's busy
// rings turn during a speed test) and the longest gap between two frames is printed: the
// renderer's own floor for the client's frame-gap figure. With --hidden the window is then
// hidden for that long and the same idle figures and resident memory are printed for it.

#include "bench_process.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace corvana::bench;

int main(int argc, char *argv[])
{
    execAgainWithClock(argv);
    QGuiApplication app(argc, argv);
    int shownMs = 1000;
    int hiddenMs = 0;
    bool animate = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--animate") == 0)
            animate = true;
        else if (std::strcmp(argv[i], "--hidden") == 0 && i + 1 < argc)
            hiddenMs = std::atoi(argv[++i]);
        else
            shownMs = std::atoi(argv[i]);
    }
    // The client's window size (DesktopWindow::kSize).
    const QByteArray spinner = animate ? "  Rectangle { width: 20; height: 20; color: \"#3478f6\"\n"
                                         "    RotationAnimation on rotation { from: 0; to: 360; duration: 1000; "
                                         "loops: Animation.Infinite } }\n"
                                       : "";
    const QByteArray qml = "import QtQuick\n"
                           "Window {\n  width: 400; height: 647; visible: true; color: \"#f2f1f6\"; title: \"Hello\"\n"
                           "  Text { anchors.centerIn: parent; text: \"Hello\" }\n"
        + spinner + "}\n";
    QQmlApplicationEngine engine;
    engine.loadData(qml);
    auto *window
        = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    FrameGapMeter gaps(window);
    CpuSample shownFrom;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&] {
            std::printf("first_frame_ms: %.1f\n", msSinceExec());
            std::fflush(stdout);
            gaps.start();
            shownFrom = cpuSample();
            QTimer::singleShot(shownMs, &app, [&] {
                gaps.stop();
                printIdle("shown_", shownFrom, cpuSample(), double(gaps.elapsedMs()));
                if (animate)
                    std::printf("longest_frame_gap_ms: %lld over %d frames\n",
                        static_cast<long long>(gaps.longestGapMs()), gaps.frames());
                printResident();
                if (hiddenMs <= 0)
                    return QCoreApplication::quit();
                window->hide();
                const CpuSample hiddenFrom = cpuSample();
                QTimer::singleShot(hiddenMs, &app, [&, hiddenFrom] {
                    printIdle("hidden_", hiddenFrom, cpuSample(), double(hiddenMs));
                    printResident("hidden_");
                    QCoreApplication::quit();
                });
            });
        },
        Qt::SingleShotConnection);
    return app.exec();
}
