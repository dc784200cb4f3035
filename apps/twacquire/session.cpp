/*
 * Holds the application's side of a TWAIN session: the Source Manager library is loaded and
 * opened, then a source, and every later operation goes through the library's one entry point. The
 * order is LoadSourceManager, OpenSourceManager, OpenSource, then calls to the source, all sharing
 * one Session. Its flags record how far the session got, and CloseAll uses them to undo just those
 * steps. Loading, opening and waiting leave their reason in s.error when they fail.
 */
#include "apps/twacquire/session.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/windir.h"
#include "platform/user/user.h"
#include "source/twain/dsm_link.h"

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

std::string DefaultDsmPath() {
    const std::string program = plat::ProgramFolder();
    // Without a known program folder the search is made relative to the current directory.
    const std::string here = program.empty() ? std::string(".") : program;
    for (const std::string& path : {here + "/../disk/TWAIN.DLL", here + "/../lib/" + kInstalledDsmName})
        if (Exists(path)) return path;
    // Returned without a test that it exists; if it does not, LoadSourceManager reports the
    // failure.
    return plat::WindowsDirectory() + "/TWAIN.DLL";
}

bool LoadSourceManager(Session& s, const std::string& path) {
    s.path = path;
    // RTLD_NOW resolves the library's symbols at once, so a missing one fails here and not in the
    // middle of a scan; RTLD_LOCAL keeps its names out of later symbol lookups.
    s.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!s.library) {
        s.error = "cannot load the Source Manager " + path + ": " + dlerror();
        return false;
    }
    s.dsm = reinterpret_cast<DSMENTRYPROC>(dlsym(s.library, "DSM_Entry"));
    // The handle stays in s.library on this failure too, and CloseAll unloads it.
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
    // There is no window to act as parent, so a null handle is passed.
    void* parent = nullptr;
    if (s.dsm(&s.app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) != TWRC_SUCCESS) {
        s.error = "the Source Manager would not open";
        return false;
    }
    s.dsmOpen = true;
    return true;
}

namespace {

struct ConditionName {
    TW_UINT16 code;
    const char* name;
};

const ConditionName kConditionNames[] = {
    {TWCC_SUCCESS, "TWCC_SUCCESS"},         {TWCC_BUMMER, "TWCC_BUMMER"},
    {TWCC_LOWMEMORY, "TWCC_LOWMEMORY"},     {TWCC_NODS, "TWCC_NODS"},
    {TWCC_MAXCONNECTIONS, "TWCC_MAXCONNECTIONS"}, {TWCC_OPERATIONERROR, "TWCC_OPERATIONERROR"},
    {TWCC_BADCAP, "TWCC_BADCAP"},           {TWCC_BADPROTOCOL, "TWCC_BADPROTOCOL"},
    {TWCC_BADVALUE, "TWCC_BADVALUE"},       {TWCC_SEQERROR, "TWCC_SEQERROR"},
    {TWCC_BADDEST, "TWCC_BADDEST"},
};

// A code outside the table is still reported, by its number alone.
std::string Condition(TW_UINT16 code) {
    for (const ConditionName& c : kConditionNames)
        if (c.code == code) return "condition code " + std::to_string(code) + ", " + c.name;
    return "condition code " + std::to_string(code);
}

TW_UINT16 ManagerCondition(Session& s) {
    TW_STATUS status{};
    // The null destination addresses the Source Manager itself; SourceCondition asks the source
    // instead.
    s.dsm(&s.app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

// The product names of the sources the Source Manager lists; false with
// *condition when it lists none.
bool ListSources(Session& s, std::vector<std::string>* names, TW_UINT16* condition) {
    TW_IDENTITY id{};
    TW_UINT16 rc = s.dsm(&s.app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
    // The guard ends the loop after 256 names, in case a manager never reports the end of its
    // list.
    for (int guard = 0; rc == TWRC_SUCCESS && guard < 256; ++guard) {
        // The name may fill its field without a terminator, so strnlen bounds the read.
        names->push_back(std::string(id.ProductName, strnlen(id.ProductName, sizeof id.ProductName)));
        id = TW_IDENTITY{};
        rc = s.dsm(&s.app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id);
    }
    // The end of the list is not a failure: *condition then keeps the value the caller put in.
    if (rc == TWRC_FAILURE) *condition = ManagerCondition(s);
    return !names->empty();
}

}  // namespace

bool OpenSource(Session& s, const char* productName) {
    s.source = TW_IDENTITY{};
    // With a null productName the name stays empty, which in TWAIN asks for the default source.
    if (productName) std::snprintf(s.source.ProductName, sizeof s.source.ProductName, "%s", productName);
    if (s.dsm(&s.app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &s.source) == TWRC_SUCCESS) {
        s.sourceOpen = true;
        return true;
    }
    // Must be read before ListSources, whose own calls to the manager would replace the condition.
    const TW_UINT16 refusal = ManagerCondition(s);
    // What the Source Manager sees tells a missing install from a refusal.
    std::vector<std::string> names;
    // Stands when the list is empty but ended without a failure.
    TW_UINT16 listing = TWCC_NODS;
    const std::string wanted = productName ? productName : "a data source";
    if (!ListSources(s, &names, &listing)) {
        s.error = "the Source Manager " + s.path + " found no data source (" + Condition(listing) +
                  "); install the source where it looks (cmake --install, see README)";
        return false;
    }
    bool listed = false;
    std::string all;
    for (const std::string& name : names) {
        listed |= productName && strcasecmp(name.c_str(), productName) == 0;
        all += (all.empty() ? "" : ", ") + name;
    }
    if (!listed) {
        s.error = "the Source Manager " + s.path + " lists no " + wanted + " (it lists: " + all + ")";
        return false;
    }
    s.error = "the Source Manager " + s.path + " refused to open " + wanted + " (" + Condition(refusal) + ")";
    return false;
}

// Needs a loaded manager: s.dsm is called without a test for null.
TW_UINT16 CallSource(Session& s, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return s.dsm(&s.app, &s.source, dg, dat, msg, data);
}

TW_UINT16 SourceCondition(Session& s) {
    TW_STATUS status{};
    CallSource(s, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

void CloseAll(Session& s) {
    // Closed in the reverse order of opening. The library goes last because the closing calls run
    // code inside it, and the cleared flags and handle make a second CloseAll do nothing.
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
    // The count is cut to 16 bits and sign-extended into the 32-bit item: 1 stays 1 and -1 becomes
    // 0xFFFFFFFF.
    one->Item = static_cast<TW_UINT32>(static_cast<int32_t>(static_cast<int16_t>(count)));
    TW_CAPABILITY set{CAP_XFERCOUNT, TWON_ONEVALUE, one};
    const bool ok = CallSource(s, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &set) == TWRC_SUCCESS;
    // The container stays the application's own and is freed whether or not the source took the
    // value.
    std::free(one);
    return ok;
}

bool WaitForTransferReady(Session& s) {
    // The first field, ShowUI, is 0, so the source is enabled without its dialog.
    TW_USERINTERFACE ui{0, 0, nullptr};
    if (CallSource(s, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
        s.error = "the source would not enable";
        return false;
    }
    for (int turn = 0; turn < 100; ++turn) {
        // Message and event are made anew each turn, so an answer from an earlier turn cannot be
        // taken for this one's.
        plat::MSG msg{};
        TW_EVENT event{&msg, MSG_NULL};
        CallSource(s, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        if (event.TWMessage == MSG_XFERREADY) return true;
    }
    // The source is still enabled at this point; disabling it is left to the caller, as StreamRows
    // does on both outcomes.
    s.error = "the source announced no transfer";
    return false;
}
