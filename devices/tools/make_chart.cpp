// Draws the project's test chart as a PNG: make_chart [PATH]
#include <CLI/CLI.hpp>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "devices/test_chart.h"

int main(int argc, char** argv) {
    CLI::App cli{"make_chart: draw the test chart that the simulated scanner reads by default"};
    std::string path = "samples/chart.png";
    cli.add_option("path", path, "where to write the PNG")->capture_default_str();
    CLI11_PARSE(cli, argc, argv);

    // The chart is only painted into an image: no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (!dev::WriteTestChart(path.c_str())) {
        std::fprintf(stderr, "make_chart: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
