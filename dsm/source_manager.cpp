// TWAIN.DLL: the Source Manager. It finds data sources (*.DS) in the TWAIN
// folder of the Windows directory, beside itself (the install disk) and
// below the twain folder beside itself (an installed prefix's
// lib/twain/<source>/), hands each triplet to the open source, and passes
// the source's call-backs to the application through the TWMessage of its
// next MSG_PROCESSEVENT, as 1.x applications expect.
#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dsm/triplet_log.h"
#include "platform/kernel/windir.h"
#include "source/twain/twain.h"

namespace {

struct SourceFile {
    std::string path;
    TW_IDENTITY identity;
};

struct OpenSource {
    std::string path;
    void* library = nullptr;
    DSENTRYPROC entry = nullptr;
    TW_IDENTITY identity{};
    TW_UINT16 pendingMessage = MSG_NULL;  // a call-back not yet delivered to the application
};

struct Manager {
    bool open = false;
    TW_IDENTITY app{};
    TW_UINT16 condition = TWCC_SUCCESS;
    TW_UINT32 nextId = 1;
    std::vector<SourceFile> found;
    size_t nextIndex = 0;
    OpenSource source;
};

Manager& M() {
    static Manager manager;
    return manager;
}

TW_UINT16 Refuse(TW_UINT16 code) {
    M().condition = code;
    return TWRC_FAILURE;
}

std::string OwnFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        size_t slash = path.rfind('/');
        if (slash != std::string::npos) return path.substr(0, slash);
    }
    return ".";
}

// The *.DS files of a folder, by name; with depth > 0 also those of its
// sub-folders (not through symbolic links, so no loop), that many levels down.
void ListSources(const std::string& folder, std::vector<std::string>* out, int depth = 0) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names, folders;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (lstat((folder + "/" + name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) folders.push_back(name);
        else if (name.size() > 3 && strcasecmp(name.c_str() + name.size() - 3, ".DS") == 0) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : names) out->push_back(folder + "/" + name);
    if (depth > 0)
        for (const std::string& sub : folders) ListSources(folder + "/" + sub, out, depth - 1);
}

// The identity of the source in the file. The open source is not probed:
// it would refuse a caller that is not its application, and the refusal
// would overwrite its condition code. Its connection has the identity.
bool ReadIdentity(const std::string& path, TW_IDENTITY* identity) {
    const OpenSource& open = M().source;
    if (open.library) {
        void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (loaded) dlclose(loaded);  // drops only the reference NOLOAD added
        if (loaded == open.library) {
            *identity = open.identity;
            return true;
        }
    }
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    auto entry = reinterpret_cast<DSENTRYPROC>(dlsym(lib, "DS_Entry"));
    bool ok = entry && entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, identity) == TWRC_SUCCESS;
    dlclose(lib);
    return ok;
}

// The open source comes first, then the sources of the Windows directory,
// beside this library and below its twain folder; the same product found
// twice (installed and on the disk) is listed once.
void FindSources() {
    Manager& m = M();
    m.found.clear();
    std::vector<std::string> paths;
    if (m.source.library) paths.push_back(m.source.path);
    ListSources(plat::TwainDirectory(), &paths);
    ListSources(OwnFolder(), &paths);
    ListSources(OwnFolder() + "/twain", &paths, 2);
    for (const std::string& path : paths) {
        SourceFile file{path, {}};
        if (!ReadIdentity(path, &file.identity)) continue;
        bool dup = false;
        for (const SourceFile& f : m.found)
            dup |= std::strncmp(f.identity.ProductName, file.identity.ProductName, sizeof(TW_STR32)) == 0;
        if (!dup) m.found.push_back(file);
    }
    // Closed sources have no Id yet; the open one keeps the one it was given.
    for (SourceFile& f : m.found)
        if (!m.source.library || f.path != m.source.path) f.identity.Id = 0;
}

TW_UINT16 OpenDsm(pTW_IDENTITY origin) {
    Manager& m = M();
    if (!origin) return Refuse(TWCC_BADVALUE);
    if (m.open) return Refuse(TWCC_SEQERROR);
    origin->Id = m.nextId++;
    m.app = *origin;
    m.open = true;
    m.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 CloseDsm() {
    Manager& m = M();
    if (!m.open) return Refuse(TWCC_SEQERROR);
    if (m.source.library) return Refuse(TWCC_SEQERROR);  // a source is still open
    m.open = false;
    m.app = TW_IDENTITY{};
    m.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 GetSource(TW_UINT16 msg, pTW_IDENTITY out) {
    Manager& m = M();
    if (!out) return Refuse(TWCC_BADVALUE);
    if (msg != MSG_GETNEXT || m.found.empty()) {
        FindSources();
        m.nextIndex = 0;
    }
    if (m.found.empty()) return msg == MSG_GETNEXT ? TWRC_ENDOFLIST : Refuse(TWCC_NODS);
    if (msg == MSG_GETNEXT && m.nextIndex >= m.found.size()) return TWRC_ENDOFLIST;
    *out = m.found[msg == MSG_GETNEXT ? m.nextIndex : 0].identity;
    m.nextIndex = (msg == MSG_GETNEXT ? m.nextIndex : 0) + 1;
    m.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 OpenDs(pTW_IDENTITY origin, pTW_IDENTITY wanted) {
    Manager& m = M();
    if (!wanted) return Refuse(TWCC_BADVALUE);
    if (m.source.library) return Refuse(TWCC_MAXCONNECTIONS);
    FindSources();
    const SourceFile* chosen = nullptr;
    for (const SourceFile& f : m.found)
        if (!wanted->ProductName[0] ||
            strncasecmp(f.identity.ProductName, wanted->ProductName, sizeof(TW_STR32)) == 0) {
            chosen = &f;
            break;
        }
    if (!chosen) return Refuse(TWCC_NODS);
    void* lib = dlopen(chosen->path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return Refuse(TWCC_NODS);
    auto entry = reinterpret_cast<DSENTRYPROC>(dlsym(lib, "DS_Entry"));
    if (!entry) {
        dlclose(lib);
        return Refuse(TWCC_NODS);
    }
    TW_IDENTITY identity = chosen->identity;
    identity.Id = m.nextId++;
    TW_UINT16 rc = entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity);
    if (rc != TWRC_SUCCESS) {
        dlclose(lib);
        return Refuse(TWCC_OPERATIONERROR);
    }
    m.source = OpenSource{chosen->path, lib, entry, identity, MSG_NULL};
    *wanted = identity;
    m.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 CloseDs(pTW_IDENTITY origin, pTW_IDENTITY dest) {
    Manager& m = M();
    if (!m.source.library || (dest && dest->Id != m.source.identity.Id)) return Refuse(TWCC_NODS);
    TW_UINT16 rc = m.source.entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, dest);
    if (rc != TWRC_SUCCESS) return rc;
    dlclose(m.source.library);
    m.source = OpenSource{};
    m.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

// A call-back from the source: origin the source, destination the application.
TW_UINT16 CallBack(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT16 msg) {
    Manager& m = M();
    if (!m.source.library || !origin || origin->Id != m.source.identity.Id) return Refuse(TWCC_BADDEST);
    if (!dest || dest->Id != m.app.Id) return Refuse(TWCC_BADDEST);
    if (msg != MSG_XFERREADY && msg != MSG_CLOSEDSREQ) return Refuse(TWCC_BADPROTOCOL);
    m.source.pendingMessage = msg;
    return TWRC_SUCCESS;
}

TW_UINT16 Forward(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                  TW_MEMREF data) {
    Manager& m = M();
    if (!m.source.library || dest->Id != m.source.identity.Id) return Refuse(TWCC_BADDEST);
    TW_UINT16 rc = m.source.entry(origin, dg, dat, msg, data);
    if (msg == MSG_PROCESSEVENT && data && m.source.pendingMessage != MSG_NULL &&
        (rc == TWRC_NOTDSEVENT || rc == TWRC_DSEVENT)) {
        static_cast<TW_EVENT*>(data)->TWMessage = m.source.pendingMessage;
        m.source.pendingMessage = MSG_NULL;
        if (rc == TWRC_NOTDSEVENT) rc = TWRC_DSEVENT;
    }
    return rc;
}

TW_UINT16 Dispatch(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                   TW_MEMREF data) {
    Manager& m = M();
    // Call-backs from the open source come first: its origin is no application.
    if (dg == DG_CONTROL && dat == DAT_NULL) return CallBack(origin, dest, msg);

    if (dest == nullptr) {
        if (dg != DG_CONTROL) return Refuse(TWCC_BADPROTOCOL);
        if (dat == DAT_PARENT) {
            if (msg == MSG_OPENDSM) return OpenDsm(origin);
            if (msg == MSG_CLOSEDSM) return CloseDsm();
            return Refuse(TWCC_BADPROTOCOL);
        }
        if (dat == DAT_STATUS && msg == MSG_GET) {
            if (!data) return Refuse(TWCC_BADVALUE);
            static_cast<TW_STATUS*>(data)->ConditionCode = m.condition;
            static_cast<TW_STATUS*>(data)->Reserved = 0;
            m.condition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        if (!m.open) return Refuse(TWCC_SEQERROR);
        if (!origin || origin->Id != m.app.Id) return Refuse(TWCC_BADDEST);
        if (dat == DAT_IDENTITY) {
            auto* id = static_cast<pTW_IDENTITY>(data);
            switch (msg) {
                case MSG_GETFIRST:
                case MSG_GETNEXT:
                case MSG_GETDEFAULT: return GetSource(msg, id);
                case MSG_OPENDS: return OpenDs(origin, id);
                case MSG_CLOSEDS: return CloseDs(origin, id);
                case MSG_USERSELECT: return GetSource(MSG_GETDEFAULT, id);
                default: return Refuse(TWCC_BADPROTOCOL);
            }
        }
        return Refuse(TWCC_BADPROTOCOL);
    }

    if (!m.open) return Refuse(TWCC_SEQERROR);
    if (!origin || origin->Id != m.app.Id) return Refuse(TWCC_BADDEST);
    if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_CLOSEDS) return CloseDs(origin, dest);
    return Forward(origin, dest, dg, dat, msg, data);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(pTW_IDENTITY origin, pTW_IDENTITY dest,
                                                                       TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                                                       TW_MEMREF data) {
    LogTripletEntered(dg, dat, msg);
    const TW_UINT16 rc = Dispatch(origin, dest, dg, dat, msg, data);
    LogTripletReturned(dg, dat, msg, rc);
    return rc;
}
