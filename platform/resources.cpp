/*
 * Maps each module instance to its string table and copies single strings out by id; one lock
 * covers registering, removal and the whole copy, so a table is not unregistered while a string is
 * being read from it.
 */
#include "platform/resources.h"

#include <cstring>
#include <map>
#include <mutex>

namespace plat {
namespace {

std::mutex g_lock;
std::map<HINSTANCE, const StringResource*>& Tables() {
    static std::map<HINSTANCE, const StringResource*> tables;
    return tables;
}

}  // namespace

void RegisterStringTable(HINSTANCE instance, const StringResource* table) {
    std::lock_guard<std::mutex> guard(g_lock);
    Tables()[instance] = table;
}

void UnregisterResources(HINSTANCE instance) {
    std::lock_guard<std::mutex> guard(g_lock);
    Tables().erase(instance);
}

int LoadString(HINSTANCE instance, UINT id, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Tables().find(instance);
    if (it == Tables().end()) return 0;
    // The table ends at the entry whose text is null; the first entry with the id wins.
    for (const StringResource* s = it->second; s->text; ++s) {
        if (s->id != id) continue;
        // With size 4, the text "Scan" gives n = 3: "Sca" and a zero are stored and 3 is returned.
        size_t n = std::min<size_t>(std::strlen(s->text), static_cast<size_t>(size - 1));
        std::memcpy(buffer, s->text, n);
        buffer[n] = '\0';
        return static_cast<int>(n);
    }
    return 0;
}

}  // namespace plat
