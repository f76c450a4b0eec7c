// The yardstick for the client's whole-process figures: the smallest Qt Quick window (one
// line of text) in the same renderer and platform, started, shown for a moment and closed.
//   bench_hello_window [milliseconds shown after the first frame] [--animate]
// Prints the time from process start to the first frame and, at the end of the shown time,
// the resident memory. With --animate a small rectangle turns the whole time (the way the
// client's busy rings turn during a speed test) and the longest gap between two frames is
// printed: the renderer's own floor for the client's frame-gap figure.

#include "bench_process.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace corvana::bench;

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    int shownMs = 1000;
    bool animate = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--animate") == 0)
            animate = true;
        else
            shownMs = std::atoi(argv[i]);
    }
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(400, 647);
    QQmlComponent component(view.engine());
    component.setData(animate ? "import QtQuick\nRectangle { color: \"#f2f1f6\"; Text { anchors.centerIn: parent; "
                                "text: \"Hello\" }\n  Rectangle { width: 20; height: 20; color: \"#3478f6\"\n"
                                "    RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: "
                                "Animation.Infinite } } }"
                              : "import QtQuick\nRectangle { color: \"#f2f1f6\"; Text { anchors.centerIn: parent; "
                                "text: \"Hello\" } }",
        QUrl());
    view.setContent(QUrl(), &component, component.create());
    FrameGapMeter gaps(&view);
    bool first = true;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
        if (!first)
            return;
        first = false;
        std::printf("first_frame_ms: %.0f\n", msSinceProcessStart());
        std::fflush(stdout);
        gaps.start();
        QTimer::singleShot(shownMs, &app, [&] {
            gaps.stop();
            if (animate)
                std::printf("longest_frame_gap_ms: %lld over %d frames\n", static_cast<long long>(gaps.longestGapMs()),
                    gaps.frames());
            printResident();
            QCoreApplication::quit();
        });
    });
    view.show();
    return app.exec();
}
