/*
 * Fills a dialog's list box with the entries of one folder and reads the chosen entry back. A
 * single remembered folder, shared by the whole process, ties the calls together: DlgDirList
 * resolves its argument against it and moves it once the new folder has been opened, and
 * ListedPath turns a picked name into a full path from the same place. A caller goes from
 * DlgDirList to DlgDirSelect, then to DlgDirList again for a folder or to ListedPath for a file.
 */
#include "platform/user/dir_list.h"

#include <strings.h>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/user/controls.h"
#include "platform/user/dialogs.h"

namespace plat {
namespace {

// The folder the dialogs list, as DOS kept a current directory: a listing
// moves it, the process's own current folder never changes (files the
// program writes by relative names stay where the user started it). When
// the program itself moves to another folder, the dialogs start there.
std::string& ListingFolder() {
    // `under` is the process's folder as last seen here. While it matches getcwd, `folder` keeps
    // what a listing assigned through the returned reference; once it differs, both restart at the
    // process's folder.
    static std::string folder, under;
    char cwd[4096];
    const std::string now = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    if (folder.empty() || under != now) folder = under = now;
    return folder;
}

// `path` taken in the listing folder, without "." and ".." steps.
std::string InListingFolder(const std::string& path) {
    std::filesystem::path p(path);
    // An empty path gives the listing folder itself: the join leaves a final '/', which is dropped
    // below. A lone "/" keeps its slash, being the root.
    if (p.is_relative()) p = std::filesystem::path(ListingFolder()) / p;
    std::string s = p.lexically_normal().string();
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool NameLess(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

}  // namespace

BOOL DlgDirList(HWND dialog, char* pathSpec, int size, int listBox, int pathStatic, UINT type) {
    if (!pathSpec || size <= 0) return FALSE;
    std::string wildcard(pathSpec);
    std::string folder, pattern;
    size_t slash = wildcard.rfind('/');
    if (slash != std::string::npos) {
        folder = wildcard.substr(0, slash + 1);
        pattern = wildcard.substr(slash + 1);
    } else {
        pattern = wildcard;
    }
    // A last part without wildcards may still be a folder: "art" becomes folder "art/" with
    // pattern "*.*" if such a folder exists, and otherwise stays the pattern.
    if (!pattern.empty() && !HasWildcard(pattern) && IsFolder(InListingFolder(folder + pattern))) {
        folder += pattern + "/";
        pattern.clear();
    }
    if (pattern.empty()) pattern = "*.*";
    const std::string listed = InListingFolder(folder.empty() ? "." : folder);
    if (!IsFolder(listed)) return FALSE;
    // These checks come before the first change, so a pattern too long for the buffer or a folder
    // that cannot be opened leaves `pathSpec` unwritten and the listing unmoved.
    if (static_cast<int>(pattern.size()) >= size) return FALSE;
    DIR* d = ::opendir(listed.c_str());
    if (!d) return FALSE;
    ListingFolder() = listed;
    std::snprintf(pathSpec, static_cast<size_t>(size), "%s", pattern.c_str());

    // "*.*" matches names without a dot as well, as it did under DOS.
    const bool any = pattern == "*.*";
    std::vector<std::string> folders, files;
    {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == ".") continue;
            // Folders are not held against the pattern, so with DDL_DIRECTORY a "*.bmp" listing
            // still offers them, ".." among them as "../".
            if (IsFolder(listed + "/" + name)) {
                if (type & DDL_DIRECTORY) folders.push_back(name + "/");
                continue;
            }
            if (name == "..") continue;
            // DDL_EXCLUSIVE | DDL_DIRECTORY gives folders and no files; a type of 0 gives files
            // and no folders.
            const bool wanted = (type & DDL_ARCHIVE) || !(type & DDL_EXCLUSIVE);
            if (wanted && (any || ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)) files.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(folders.begin(), folders.end(), NameLess);
    std::sort(files.begin(), files.end(), NameLess);
    if (listBox) {
        SendDlgItemMessage(dialog, listBox, LB_RESETCONTENT, 0, 0);
        for (const std::string& f : files)
            SendDlgItemMessage(dialog, listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
        for (const std::string& f : folders)
            SendDlgItemMessage(dialog, listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
    }
    if (pathStatic) SetDlgItemText(dialog, pathStatic, listed.c_str());
    return TRUE;
}

BOOL DlgDirSelect(HWND dialog, char* buffer, int size, int listBox) {
    if (!buffer || size <= 0) return FALSE;
    buffer[0] = '\0';
    const LRESULT i = SendDlgItemMessage(dialog, listBox, LB_GETCURSEL, 0, 0);
    if (i == LB_ERR) return FALSE;
    const LRESULT n = SendDlgItemMessage(dialog, listBox, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (n == LB_ERR) return FALSE;
    // LB_GETTEXTLEN does not count the terminator that LB_GETTEXT writes, hence the extra byte;
    // the resize below drops it again.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    SendDlgItemMessage(dialog, listBox, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::strlen(text.c_str()));
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
    // Judged on the whole text, because the copy in `buffer` may have been cut short and lost its
    // '/'.
    return !text.empty() && text.back() == '/' ? TRUE : FALSE;
}

std::string ListedPath(const char* name) { return InListingFolder(name ? name : ""); }

std::string ListedFolder() { return ListingFolder(); }

}  // namespace plat
