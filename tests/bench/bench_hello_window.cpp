// The yardstick for the client's whole-process figures: the smallest Qt Quick window (one
// line of text) in the same renderer and platform, started, shown for a moment and closed.
//   bench_hello_window [milliseconds shown after the first frame]
// Prints the time from process start to the first frame; run it under /usr/bin/time -v next
// to the client for resident memory.

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickView>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// Milliseconds since the process started, from the kernel's record of the start time.
double msSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string field;
    for (int i = 0; i < 22 && stat >> field; ++i) {
    }
    const double startTicks = std::atof(field.c_str());
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    return (uptime - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const int shownMs = argc > 1 ? std::atoi(argv[1]) : 1000;
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(400, 647);
    QQmlComponent component(view.engine());
    component.setData(
        "import QtQuick\nRectangle { color: \"#f2f1f6\"; Text { anchors.centerIn: parent; text: \"Hello\" } }", QUrl());
    view.setContent(QUrl(), &component, component.create());
    bool first = true;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
        if (!first)
            return;
        first = false;
        std::printf("first frame: %.0f ms after process start\n", msSinceProcessStart());
        QTimer::singleShot(shownMs, &app, &QCoreApplication::quit);
    });
    view.show();
    return app.exec();
}
