// Draws the project's test chart: make_chart [samples/chart.png]
#include <QGuiApplication>

#include <cstdio>

#include "devices/test_chart.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const char* path = argc > 1 ? argv[1] : "samples/chart.png";
    if (!dev::WriteTestChart(path)) {
        std::fprintf(stderr, "make_chart: cannot write %s\n", path);
        return 1;
    }
    std::printf("%s\n", path);
    return 0;
}
