// twacquire: a TWAIN application that scans with the Trevolux source.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "apps/twacquire/caps.h"
#include "apps/twacquire/session.h"

namespace {

int Identify(Session& s) {
    TW_IDENTITY id{};
    if (CallSource(s, DG_CONTROL, DAT_IDENTITY, MSG_GET, &id) != TWRC_SUCCESS) {
        std::fprintf(stderr, "twacquire: the source did not give its identity\n");
        return 1;
    }
    std::printf("Manufacturer:   %s\n", id.Manufacturer);
    std::printf("Product family: %s\n", id.ProductFamily);
    std::printf("Product name:   %s\n", id.ProductName);
    std::printf("Version:        %u.%u (%s)\n", id.Version.MajorNum, id.Version.MinorNum, id.Version.Info);
    std::printf("Protocol:       %u.%u\n", id.ProtocolMajor, id.ProtocolMinor);
    std::printf("Status:         condition code %u\n", SourceCondition(s));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"twacquire: scan with the Trevolux hand scanner through TWAIN"};
    bool identify = false;
    std::string dsmPath;
    app.add_flag("--identify", identify, "open the source, print its identity and status, and close it");
    app.add_option("--dsm", dsmPath, "the Source Manager to load (default: the install disk, else the Windows directory)");
    CapsOptions caps;
    AddCapsOptions(app, caps);
    CLI11_PARSE(app, argc, argv);

    Session session;
    if (dsmPath.empty()) dsmPath = DefaultDsmPath();
    int rc = 1;
    if (LoadSourceManager(session, dsmPath) && OpenSourceManager(session) && OpenSource(session, "TREVOLUX")) {
        rc = caps.show ? ShowCapabilities(session, caps) : Identify(session);
    } else {
        std::fprintf(stderr, "twacquire: %s\n", session.error.c_str());
    }
    CloseAll(session);
    return rc;
}
