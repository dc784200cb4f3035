#include "apps/twacquire/session.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/user.h"
#include "platform/windir.h"

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

std::string DefaultDsmPath() {
    const std::string program = plat::ProgramFolder();
    std::string disk = (program.empty() ? std::string(".") : program) + "/../disk/TWAIN.DLL";
    if (Exists(disk)) return disk;
    return plat::WindowsDirectory() + "/TWAIN.DLL";
}

bool LoadSourceManager(Session& s, const std::string& path) {
    s.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!s.library) {
        s.error = "cannot load the Source Manager " + path + ": " + dlerror();
        return false;
    }
    s.dsm = reinterpret_cast<DSMENTRYPROC>(dlsym(s.library, "DSM_Entry"));
    if (!s.dsm) {
        s.error = path + " is no Source Manager (no DSM_Entry)";
        return false;
    }
    return true;
}

bool OpenSourceManager(Session& s) {
    s.app = TW_IDENTITY{};
    s.app.Version.MajorNum = 1;
    s.app.Version.Language = TWLG_USA;
    s.app.Version.Country = TWCY_USA;
    std::snprintf(s.app.Version.Info, sizeof s.app.Version.Info, "twacquire 1.0");
    s.app.ProtocolMajor = 1;
    s.app.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::snprintf(s.app.Manufacturer, sizeof s.app.Manufacturer, "Trevolux project");
    std::snprintf(s.app.ProductFamily, sizeof s.app.ProductFamily, "Tools");
    std::snprintf(s.app.ProductName, sizeof s.app.ProductName, "twacquire");
    void* parent = nullptr;
    if (s.dsm(&s.app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) != TWRC_SUCCESS) {
        s.error = "the Source Manager would not open";
        return false;
    }
    s.dsmOpen = true;
    return true;
}

bool OpenSource(Session& s, const char* productName) {
    s.source = TW_IDENTITY{};
    if (productName) std::snprintf(s.source.ProductName, sizeof s.source.ProductName, "%s", productName);
    if (s.dsm(&s.app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &s.source) != TWRC_SUCCESS) {
        TW_STATUS status{};
        s.dsm(&s.app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        s.error = status.ConditionCode == TWCC_NODS ? "no data source found (is the source installed?)"
                                                    : "the data source would not open (condition " +
                                                          std::to_string(status.ConditionCode) + ")";
        return false;
    }
    s.sourceOpen = true;
    return true;
}

TW_UINT16 CallSource(Session& s, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return s.dsm(&s.app, &s.source, dg, dat, msg, data);
}

TW_UINT16 SourceCondition(Session& s) {
    TW_STATUS status{};
    CallSource(s, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

void CloseAll(Session& s) {
    if (s.sourceOpen) {
        s.dsm(&s.app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &s.source);
        s.sourceOpen = false;
    }
    if (s.dsmOpen) {
        void* parent = nullptr;
        s.dsm(&s.app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
        s.dsmOpen = false;
    }
    if (s.library) {
        dlclose(s.library);
        s.library = nullptr;
    }
}

bool SetTransferCount(Session& s, int count) {
    auto* one = static_cast<TW_ONEVALUE*>(std::calloc(1, sizeof(TW_ONEVALUE)));
    if (!one) return false;
    one->ItemType = TWTY_INT16;
    one->Item = static_cast<TW_UINT32>(static_cast<int32_t>(static_cast<int16_t>(count)));
    TW_CAPABILITY set{CAP_XFERCOUNT, TWON_ONEVALUE, one};
    const bool ok = CallSource(s, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &set) == TWRC_SUCCESS;
    std::free(one);
    return ok;
}

bool WaitForTransferReady(Session& s) {
    TW_USERINTERFACE ui{0, 0, nullptr};
    if (CallSource(s, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
        s.error = "the source would not enable";
        return false;
    }
    for (int turn = 0; turn < 100; ++turn) {
        plat::MSG msg{};
        TW_EVENT event{&msg, MSG_NULL};
        CallSource(s, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        if (event.TWMessage == MSG_XFERREADY) return true;
    }
    s.error = "the source announced no transfer";
    return false;
}
