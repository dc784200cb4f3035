// help_picture: makes the help file of the install disk from its source,
// with the picture of the scan dialog put in where the source says
// @SCAN_DIALOG_PNG@: the dialog as it first opens (the settings of a new
// user), shown offscreen and grabbed, so the help always shows the dialog
// as it looks now.
#include <CLI/CLI.hpp>

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/qt/backend.h"
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/twain/entry.h"
#include "source/ui/scan_dialog.h"

namespace {

constexpr const char* kPlaceholder = "@SCAN_DIALOG_PNG@";

int Fail(const std::string& text) {
    std::fprintf(stderr, "help_picture: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Makes the help file with a fresh picture of the scan dialog in place of " + std::string(kPlaceholder) + "."};
    std::string in, out, png;
    app.add_option("--source", in, "the help file's source (HTML)")->required()->check(CLI::ExistingFile);
    app.add_option("--out", out, "the help file to write")->required();
    app.add_option("--png", png, "also keep the picture in this PNG file");
    CLI11_PARSE(app, argc, argv);

    std::ifstream source(in, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(source)), {});
    const size_t at = text.find(kPlaceholder);
    if (at == std::string::npos) return Fail(in + " has no " + kPlaceholder);

    // A new user's dialog: settings from an empty Windows directory, offscreen, on a clock that stands still.
    namespace fs = std::filesystem;
    const fs::path windir = fs::temp_directory_path() / ("help_picture." + std::to_string(getpid()));
    fs::create_directories(windir);
    setenv("TREVOLUX_WINDIR", windir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    plat::EnsureGuiApplication();
    plat::UseManualClock(0, 0);
    ResetDataSegment();
    static int module;
    LibMain(reinterpret_cast<plat::HINSTANCE>(&module));
    plat::HWND dialog = CreateScanDialog(ds().Instance, nullptr);
    const std::string shot = (windir / "scan-dialog.png").string();
    const bool grabbed = dialog && plat::ShowWindow(dialog, plat::SW_SHOW) >= 0 && plat::GrabWindowToPng(dialog, shot.c_str());
    if (dialog) DestroyScanDialog(dialog);
    QFile file(QString::fromLocal8Bit(shot.c_str()));
    const QByteArray picture = grabbed && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    if (!png.empty() && !picture.isEmpty()) fs::copy_file(shot, png, fs::copy_options::overwrite_existing);
    fs::remove_all(windir);
    if (picture.isEmpty()) return Fail("the scan dialog could not be grabbed");

    text.replace(at, std::string(kPlaceholder).size(), "data:image/png;base64," + picture.toBase64().toStdString());
    // Written whole under another name first: a failed run leaves no half file.
    const std::string part = out + ".part";
    {
        std::ofstream o(part, std::ios::binary | std::ios::trunc);
        o << text;
        if (!o.flush()) return Fail("cannot write " + part);
    }
    std::error_code ec;
    fs::rename(part, out, ec);
    if (ec) return Fail("cannot write " + out + ": " + ec.message());
    return 0;
}
